/*
 * Turns the shared record structs into JSON and back. Each struct is written by its own to_json
 * overload, with nested lists of records going through the header's list template. Reading goes
 * through one static RecordReader table per readable record, which pairs a member name with a
 * value reader such as read_port_value. The two text readers parse while noting repeated keys,
 * check those notes against the table, and only then read the records, because the parsed value
 * has already lost the earlier copy of a repeated key.
 */
#include "types/records.h"

#include <limits>

#include "types/record_reader.h"

#ifndef VDB_AI_PROVIDER_HOST
// A bare host name: default_ai_base_url puts the scheme before it and the path after it, so a
// build that defines its own value must leave both out.
#define VDB_AI_PROVIDER_HOST "dashscope.aliyuncs.com"
#endif

namespace vdb {

std::string default_ai_base_url() { return std::string("https://") + VDB_AI_PROVIDER_HOST + "/compatible-mode/v1"; }

namespace {

// An absent value becomes an explicit null, so the member is still written. The signed and
// unsigned overloads keep the number's kind, so a uint64_t above the int64_t range is written
// without wrapping.
Json opt(const std::optional<std::string>& v) { return v ? Json(*v) : Json(); }
Json opt(const std::optional<int64_t>& v) { return v ? Json(*v) : Json(); }
Json opt(const std::optional<uint64_t>& v) { return v ? Json(*v) : Json(); }

}  // namespace

Json to_json(const ConnectionConfig& r) {
  return Json{{"name", r.name},         {"host", r.host},         {"port", r.port},
              {"user", r.user},         {"password", r.password}, {"defaultDb", r.defaultDb}};
}

// Renaming a member here alone breaks reading back: without `host` the read fails, while without
// `passwordEnc` the reader quietly keeps an empty string, since unknown names are skipped and that
// member has a default.
Json to_json(const StoredConnection& r) {
  return Json{{"name", r.name}, {"host", r.host},
              {"port", r.port}, {"user", r.user},
              {"passwordEnc", r.passwordEnc}, {"defaultDb", r.defaultDb}};
}

Json to_json(const AppSettings& r) {
  return Json{{"lang", r.lang},
              {"theme", r.theme},
              {"showSidebar", r.showSidebar},
              {"showRightPanel", r.showRightPanel},
              {"sidebarWidth", r.sidebarWidth},
              {"rightPanelWidth", r.rightPanelWidth},
              {"aiBaseUrl", r.aiBaseUrl},
              {"aiApiKey", r.aiApiKey},
              {"aiModel", r.aiModel}};
}

Json to_json(const QueryResult& r) {
  // Starts as an array, not a null value, so a result without rows is written as [].
  Json rows = Json::array();
  for (const auto& row : r.rows) rows.push_back(Json(row));
  return Json{{"columns", Json(r.columns)},
              {"rows", std::move(rows)},
              {"rowsAffected", opt(r.rowsAffected)},
              {"elapsedMs", r.elapsedMs},
              {"message", r.message}};
}

Json to_json(const ColumnInfo& r) {
  // `default` is null when defaultValue is absent and "" when it holds an empty string, so the two
  // stay distinct.
  return Json{{"name", r.name},         {"dataType", r.dataType}, {"collation", r.collation},
              {"nullable", r.nullable}, {"key", r.key},           {"default", opt(r.defaultValue)},
              {"extra", r.extra},       {"comment", r.comment}};
}

Json to_json(const TableMeta& r) {
  return Json{{"name", r.name},
              {"comment", r.comment},
              {"engine", r.engine},
              {"rows", opt(r.rows)},
              {"dataLength", opt(r.dataLength)},
              {"createTime", r.createTime},
              {"updateTime", r.updateTime},
              {"autoIncrement", opt(r.autoIncrement)},
              {"locked", r.locked}};
}

Json to_json(const IndexInfo& r) {
  return Json{{"name", r.name}, {"columns", Json(r.columns)}, {"kind", r.kind}, {"using", r.using_}};
}

Json to_json(const ForeignKeyInfo& r) {
  return Json{{"name", r.name},
              {"columns", Json(r.columns)},
              {"refSchema", r.refSchema},
              {"refTable", r.refTable},
              {"refColumns", Json(r.refColumns)},
              {"onUpdate", r.onUpdate},
              {"onDelete", r.onDelete}};
}

Json to_json(const Routine& r) { return Json{{"name", r.name}, {"kind", r.kind}}; }

Json to_json(const TriggerInfo& r) {
  return Json{{"name", r.name}, {"table", r.table}, {"timing", r.timing}, {"event", r.event}};
}

Json to_json(const CharsetInfo& r) {
  return Json{{"charset", r.charset}, {"defaultCollation", r.defaultCollation}};
}

Json to_json(const CollationInfo& r) { return Json{{"collation", r.collation}, {"charset", r.charset}}; }

Json to_json(const ObjectList& r) {
  return Json{{"views", Json(r.views)},
              {"routines", to_json(r.routines)},
              {"triggers", to_json(r.triggers)},
              {"events", Json(r.events)}};
}

Json to_json(const TableOptions& r) {
  return Json{{"engine", r.engine},
              {"charset", r.charset},
              {"collation", r.collation},
              {"comment", r.comment},
              {"autoIncrement", opt(r.autoIncrement)}};
}

Json to_json(const DatabaseInfo& r) { return Json{{"charset", r.charset}, {"collation", r.collation}}; }

Json to_json(const CharsetCatalog& r) {
  return Json{{"charsets", to_json(r.charsets)}, {"collations", to_json(r.collations)}};
}

// ---- reading ----

Result<std::string> read_text_value(const Json& v) {
  // Nothing is converted: null and numbers are errors, so a member given as null fails even where
  // leaving it out would take a default.
  if (!v.is_string()) return Error{invalid_type(v, "a string")};
  return v.get<std::string>();
}

Result<uint16_t> read_port_value(const Json& v) {
  // Unsigned is tested first because the JSON library counts unsigned numbers as integers too, and
  // a huge one read as int64_t could wrap to a negative. 70000 ends here with "invalid value:
  // integer `70000`, expected u16".
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    if (u > std::numeric_limits<uint16_t>::max()) {
      return Error{"invalid value: integer `" + std::to_string(u) + "`, expected u16"};
    }
    return static_cast<uint16_t>(u);
  }
  // Reached by negative numbers and by values built in code from a signed int: Json(3306) passes,
  // -1 gives the range error.
  if (v.is_number_integer()) {
    int64_t i = v.get<int64_t>();
    if (i < 0 || i > std::numeric_limits<uint16_t>::max()) {
      return Error{"invalid value: integer `" + std::to_string(i) + "`, expected u16"};
    }
    return static_cast<uint16_t>(i);
  }
  return Error{invalid_type(v, "u16")};
}

Result<double> read_width_value(const Json& v) {
  if (v.is_number_float()) return v.get<double>();
  // Whole numbers are accepted, so 270 reads as 270.0; above 2^53 the conversion can round.
  if (v.is_number_unsigned()) return static_cast<double>(v.get<uint64_t>());
  if (v.is_number_integer()) return static_cast<double>(v.get<int64_t>());
  return Error{invalid_type(v, "f64")};
}

Result<bool> read_flag_value(const Json& v) {
  if (!v.is_boolean()) return Error{invalid_type(v, "a boolean")};
  return v.get<bool>();
}

Result<int64_t> read_i64(const Json& v) {
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    // The cast below would turn 9223372036854775808 into a negative number, so it is refused; one
    // less is the largest value let through.
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return Error{"invalid value: integer `" + std::to_string(u) + "`, expected i64"};
    }
    return static_cast<int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  return Error{invalid_type(v, "i64")};
}

Result<std::vector<std::string>> read_text_list_value(const Json& v) {
  return read_list_value<std::string>(v, &read_text_value);
}

// The parser calls `note` for each bracket and key as it goes. Notes are appended to `duplicates`,
// which is not cleared first, and those made before a syntax error stay there.
Result<Json> parse_json_noting_duplicates(std::string_view text, std::vector<DuplicateKey>& duplicates) {
  // One set of seen keys per open container; arrays get an unused entry so the
  // depth of the stack is the nesting depth.
  std::vector<std::vector<std::string>> open;
  std::string top;  // the top-level object's member being read
  bool top_is_object = false;
  Json::parser_callback_t note = [&](int, Json::parse_event_t event, Json& parsed) {
    using E = Json::parse_event_t;
    switch (event) {
      case E::object_start:
      case E::array_start:
        if (open.empty()) top_is_object = event == E::object_start;
        open.emplace_back();
        break;
      case E::object_end:
      case E::array_end:
        if (!open.empty()) open.pop_back();
        break;
      // Traced on {"s":{"a":1,"a":2}}: `s` comes at depth 1 and sets `top`, the first `a` is
      // remembered at depth 2, and the second adds {2, "a", "s"}. A key given three times adds two
      // entries.
      case E::key: {
        if (open.empty()) break;
        auto& seen = open.back();
        const std::string& key = parsed.get_ref<const std::string&>();
        const int depth = static_cast<int>(open.size());
        if (depth == 1 && top_is_object) top = key;
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
          duplicates.push_back(DuplicateKey{depth, key, depth > 1 && top_is_object ? top : std::string()});
        } else {
          seen.push_back(key);
        }
        break;
      }
      case E::value:
        break;
    }
    // Returning false would drop the element from the parsed value.
    return true;
  };
  try {
    return Json::parse(text.begin(), text.end(), note);
  } catch (const Json::exception& e) {
    return Error{e.what()};
  }
}

const RecordReader<ConnectionConfig>& connection_config_reader() {
  // Built on the first call; initialising a local static is thread-safe. The order of the fields
  // is the order of the array form: ["n","h",3307,"u"] reads with the last two at their defaults,
  // while three elements give "invalid length 3, expected struct ConnectionConfig with 6
  // elements". A new member put anywhere but at the end shifts the positions after it.
  static const RecordReader<ConnectionConfig> reader = RecordReader<ConnectionConfig>("struct ConnectionConfig")
      .field("name", Need::Required, &ConnectionConfig::name, &read_text_value)
      .field("host", Need::Required, &ConnectionConfig::host, &read_text_value)
      .field("port", Need::Required, &ConnectionConfig::port, &read_port_value)
      .field("user", Need::Required, &ConnectionConfig::user, &read_text_value)
      .field("password", Need::Default, &ConnectionConfig::password, &read_text_value)
      .field("defaultDb", Need::Default, &ConnectionConfig::defaultDb, &read_text_value);
  return reader;
}

const RecordReader<StoredConnection>& stored_connection_reader() {
  static const RecordReader<StoredConnection> reader = RecordReader<StoredConnection>("struct StoredConnection")
      .field("name", Need::Required, &StoredConnection::name, &read_text_value)
      .field("host", Need::Required, &StoredConnection::host, &read_text_value)
      .field("port", Need::Required, &StoredConnection::port, &read_port_value)
      .field("user", Need::Required, &StoredConnection::user, &read_text_value)
      .field("passwordEnc", Need::Default, &StoredConnection::passwordEnc, &read_text_value)
      .field("defaultDb", Need::Default, &StoredConnection::defaultDb, &read_text_value);
  return reader;
}

const RecordReader<AppSettings>& app_settings_reader() {
  // Every member has a default, so both {} and [] read as the default settings, and a file that
  // lacks some members still loads.
  static const RecordReader<AppSettings> reader = RecordReader<AppSettings>("struct AppSettings")
      .field("lang", Need::Default, &AppSettings::lang, &read_text_value)
      .field("theme", Need::Default, &AppSettings::theme, &read_text_value)
      .field("showSidebar", Need::Default, &AppSettings::showSidebar, &read_flag_value)
      .field("showRightPanel", Need::Default, &AppSettings::showRightPanel, &read_flag_value)
      .field("sidebarWidth", Need::Default, &AppSettings::sidebarWidth, &read_width_value)
      .field("rightPanelWidth", Need::Default, &AppSettings::rightPanelWidth, &read_width_value)
      .field("aiBaseUrl", Need::Default, &AppSettings::aiBaseUrl, &read_text_value)
      .field("aiApiKey", Need::Default, &AppSettings::aiApiKey, &read_text_value)
      .field("aiModel", Need::Default, &AppSettings::aiModel, &read_text_value);
  return reader;
}

const RecordReader<Routine>& routine_reader() {
  static const RecordReader<Routine> reader = RecordReader<Routine>("struct Routine")
      .field("name", Need::Required, &Routine::name, &read_text_value)
      .field("kind", Need::Required, &Routine::kind, &read_text_value);
  return reader;
}

Result<ConnectionConfig> read_connection_config(const Json& v) { return connection_config_reader().read(v); }
Result<StoredConnection> read_stored_connection(const Json& v) { return stored_connection_reader().read(v); }
Result<AppSettings> read_app_settings(const Json& v) { return app_settings_reader().read(v); }
Result<Routine> read_routine(const Json& v) { return routine_reader().read(v); }

Result<std::vector<StoredConnection>> read_stored_connections_text(std::string_view text) {
  std::vector<DuplicateKey> dups;
  Result<Json> parsed = parse_json_noting_duplicates(text, dups);
  if (!parsed.ok()) return parsed.take_error();
  // The records are the objects directly inside the top-level array.
  if (Status s = stored_connection_reader().check_duplicates(dups, 2); !s.ok()) return s.take_error();
  // Duplicates are reported before shape errors: {"x":{"name":"a","name":"b"}} gives the duplicate
  // error, and without the repeat it fails here as not a sequence.
  return read_list_value<StoredConnection>(*parsed, &read_stored_connection);
}

Result<AppSettings> read_app_settings_text(std::string_view text) {
  std::vector<DuplicateKey> dups;
  Result<Json> parsed = parse_json_noting_duplicates(text, dups);
  if (!parsed.ok()) return parsed.take_error();
  // Depth 1 is the settings object itself, so {"lang":"en","lang":"ja"} fails; a repeat inside a
  // nested unknown member is deeper and passes.
  if (Status s = app_settings_reader().check_duplicates(dups, 1); !s.ok()) return s.take_error();
  return read_app_settings(*parsed);
}

}  // namespace vdb
