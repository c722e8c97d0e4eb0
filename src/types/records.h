// The records the commands, the stores and the database operations share, with
// their JSON forms. Plain value types; safe to copy between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "types/json.h"
#include "types/result.h"

namespace vdb {

struct ConnectionConfig {
  std::string name;
  std::string host;
  uint16_t port = 3306;
  std::string user;
  std::string password;
  std::string defaultDb;
};

struct StoredConnection {
  std::string name;
  std::string host;
  uint16_t port = 3306;
  std::string user;
  std::string passwordEnc;
  std::string defaultDb;
};

struct AppSettings {
  std::string lang = "en";
  std::string theme = "dark";
  bool showSidebar = true;
  bool showRightPanel = true;
  double sidebarWidth = 270.0;
  double rightPanelWidth = 250.0;
  std::string aiBaseUrl;  // default comes from default_ai_base_url()
  std::string aiApiKey;
  std::string aiModel = "qwen-plus";
};

struct QueryResult {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  std::optional<uint64_t> rowsAffected;
  uint64_t elapsedMs = 0;
  std::string message;
};

struct ColumnInfo {
  std::string name;
  std::string dataType;
  std::string collation;
  bool nullable = false;
  std::string key;
  std::optional<std::string> defaultValue;  // JSON member "default"
  std::string extra;
  std::string comment;
};

struct TableMeta {
  std::string name;
  std::string comment;
  std::string engine;
  std::optional<int64_t> rows;
  std::optional<int64_t> dataLength;
  std::string createTime;
  std::string updateTime;
  std::optional<int64_t> autoIncrement;
  bool locked = false;
};

struct IndexInfo {
  std::string name;
  std::vector<std::string> columns;
  std::string kind;
  std::string using_;  // JSON member "using"
};

struct ForeignKeyInfo {
  std::string name;
  std::vector<std::string> columns;
  std::string refSchema;
  std::string refTable;
  std::vector<std::string> refColumns;
  std::string onUpdate;
  std::string onDelete;
};

struct Routine {
  std::string name;
  std::string kind;
};

struct TriggerInfo {
  std::string name;
  std::string table;
  std::string timing;
  std::string event;
};

struct CharsetInfo {
  std::string charset;
  std::string defaultCollation;
};

struct CollationInfo {
  std::string collation;
  std::string charset;
};

struct ObjectList {
  std::vector<std::string> views;
  std::vector<Routine> routines;
  std::vector<TriggerInfo> triggers;
  std::vector<std::string> events;
};

struct TableOptions {
  std::string engine;
  std::string charset;
  std::string collation;
  std::string comment;
  std::optional<int64_t> autoIncrement;
};

struct DatabaseInfo {
  std::string charset;
  std::string collation;
};

struct CharsetCatalog {
  std::vector<CharsetInfo> charsets;
  std::vector<CollationInfo> collations;
};

}  // namespace vdb
