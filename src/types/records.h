// The records the commands, the stores and the database operations share, with
// their JSON forms. Plain value types; safe to copy between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "types/json.h"
#include "types/record_reader.h"
#include "types/result.h"

namespace vdb {

// The default AI service base URL: https, the provider host chosen at build
// time, then "/compatible-mode/v1".
std::string default_ai_base_url();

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
  std::string aiBaseUrl = default_ai_base_url();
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

// Writers: every member in declared order, absent optional values as null.
// Serialize with to_compact (results, events) or to_pretty (data files).
Json to_json(const ConnectionConfig& r);
Json to_json(const StoredConnection& r);
Json to_json(const AppSettings& r);
Json to_json(const QueryResult& r);
Json to_json(const ColumnInfo& r);
Json to_json(const TableMeta& r);
Json to_json(const IndexInfo& r);
Json to_json(const ForeignKeyInfo& r);
Json to_json(const Routine& r);
Json to_json(const TriggerInfo& r);
Json to_json(const CharsetInfo& r);
Json to_json(const CollationInfo& r);
Json to_json(const ObjectList& r);
Json to_json(const TableOptions& r);
Json to_json(const DatabaseInfo& r);
Json to_json(const CharsetCatalog& r);

// A list of records as a JSON array, in order.
template <typename T>
Json to_json(const std::vector<T>& list) {
  Json out = Json::array();
  for (const T& r : list) out.push_back(to_json(r));
  return out;
}

// Readers from a parsed value (object or array form). Each gives the whole
// record or the reader's one error text; a failed read yields no part of one.
Result<ConnectionConfig> read_connection_config(const Json& v);
Result<StoredConnection> read_stored_connection(const Json& v);
Result<AppSettings> read_app_settings(const Json& v);
Result<Routine> read_routine(const Json& v);

// The readers behind them, for callers that also check for members given twice.
const RecordReader<ConnectionConfig>& connection_config_reader();
const RecordReader<StoredConnection>& stored_connection_reader();
const RecordReader<AppSettings>& app_settings_reader();
const RecordReader<Routine>& routine_reader();

// Readers of the data files' text: the whole text must be one JSON value
// (whitespace around it allowed). Fail on text that is not JSON, on a member
// given twice, and on any record that does not read.
Result<std::vector<StoredConnection>> read_stored_connections_text(std::string_view text);
Result<AppSettings> read_app_settings_text(std::string_view text);

}  // namespace vdb
