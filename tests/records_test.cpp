/*
 * Pins the exact text that records become as JSON and the exact values or error messages that come
 * back when JSON is read into records. Most tests are tables: each row holds a label, an input and
 * the wanted string, and a loop compares them with non-fatal checks so one bad row does not hide
 * the rest. The reader tables pass through read_show, which writes a successfully read record back
 * out, so those rows rely on the writer's format too. Later tests follow the same readers through
 * command arguments, whole-file text and a custom record type. No state is shared between tests,
 * so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/args.h"
#include "types/record_reader.h"
#include "types/records.h"

namespace vdb {
namespace {

// ---- writer ----

struct WriteCase {
  const char* name;
  Json value;
  // For the reader tables this text is an exact message; here it is the whole compact output, so a
  // change in number formatting or escaping shows up at once.
  const char* want;
};

// Floats have to stay recognisable as floats: 270.0 keeps its ".0", while an exponent form such as
// 1e20 needs none. Plain notation still holds at 1e15 and 0.00001, and exponents are in use at
// 1.2345678901234568e17 and 1.5e-7. JSON has no NaN or infinity, so both become null.
TEST(JsonWriterTest, CompactFormGoldens) {
  // The control-character row passes an explicit length of 4 because its last byte is NUL, which
  // would otherwise end the string. In the invalid UTF-8 row the literal is split after \xff,
  // since the following b is a hex digit and would be taken into the escape. The lone \xff and the
  // cut-off pair \xe6\xbc each become one U+FFFD.
  const WriteCase cases[] = {
      {"whole float keeps .0", Json(270.0), "270.0"},
      {"fraction shortest", Json(0.1), "0.1"},
      {"shortest round trip", Json(0.30000000000000004), "0.30000000000000004"},
      {"negative float", Json(-2.5), "-2.5"},
      {"zero float", Json(0.0), "0.0"},
      {"negative zero", Json(-0.0), "-0.0"},
      {"16 integer digits stay plain", Json(1e15), "1000000000000000.0"},
      {"large whole float uses exponent", Json(1e20), "1e20"},
      {"large float with digits", Json(1.2345678901234568e17), "1.2345678901234568e17"},
      {"small float plain", Json(0.00001), "0.00001"},
      {"tiny float exponent", Json(1.5e-7), "1.5e-7"},
      {"max double", Json(std::numeric_limits<double>::max()), "1.7976931348623157e308"},
      {"NaN is null", Json(std::nan("")), "null"},
      {"infinity is null", Json(std::numeric_limits<double>::infinity()), "null"},
      {"u64 max", Json(std::numeric_limits<uint64_t>::max()), "18446744073709551615"},
      {"i64 min", Json(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
      {"i64 max", Json(std::numeric_limits<int64_t>::max()), "9223372036854775807"},
      {"named escapes", Json("\b\t\n\f\r\"\\"), R"("\b\t\n\f\r\"\\")"},
      {"other controls lower-case hex", Json(std::string("\x01\x0b\x1f\x00", 4)), R"("\u0001\u000b\u001f\u0000")"},
      {"slash and DEL unescaped", Json("a/b\x7f"), "\"a/b\x7f\""},
      {"non-ASCII raw", Json("héllo 漢字 🐬"), "\"héllo 漢字 🐬\""},
      {"invalid UTF-8 replaced", Json(std::string("a\xff" "b\xe6\xbc")), "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\""},
      {"no whitespace anywhere", Json{{"a", Json::array({1, 2})}, {"b", Json::object()}}, R"({"a":[1,2],"b":{}})"},
      {"empty array", Json::array(), "[]"},
  };
  for (const WriteCase& c : cases) EXPECT_EQ(to_compact(c.value), c.want) << c.name;
}

// Empty containers stay on one line as [] even when nested, and the text ends at the closing
// bracket with no newline after it.
TEST(JsonWriterTest, PrettyFormIndentsTwoSpacesAndEndsAtTheBracket) {
  Json v = Json{{"a", Json::array({1, Json::array()})}, {"b", Json{{"c", 1.0}}}, {"d", Json::array()}};
  EXPECT_EQ(to_pretty(v),
            "{\n  \"a\": [\n    1,\n    []\n  ],\n  \"b\": {\n    \"c\": 1.0\n  },\n  \"d\": []\n}");
  // An empty vector has to give an array. A default-constructed nlohmann value that nothing is
  // pushed into would print null instead.
  EXPECT_EQ(to_pretty(to_json(std::vector<StoredConnection>{})), "[]");
}

// Error messages use a different float format from the compact writer: 1e20 is spelled out here as
// 100000000000000000000.0, whereas to_compact gives 1e20. Fractions and whole floats such as
// 3306.0 look the same in both.
TEST(JsonWriterTest, DescribeFoundShowsFloatsPlain) {
  EXPECT_EQ(describe_found(Json(3306.0)), "floating point `3306.0`");
  EXPECT_EQ(describe_found(Json(1e20)), "floating point `100000000000000000000.0`");
  EXPECT_EQ(describe_found(Json(0.5)), "floating point `0.5`");
}

// Member order is part of the format: dataType comes before collation, which sorting by name would
// reverse. An absent optional is written as null rather than left out, so the set of keys does not
// change with the data.
TEST(RecordWriterTest, EveryRecordInDeclaredOrderWithNullForAbsent) {
  QueryResult q;
  q.columns = {"a"};
  // The cell holding the text NULL must stay a quoted string, distinct from the bare null that
  // rowsAffected gives while it is unset.
  q.rows = {{"1"}, {"NULL"}};
  q.elapsedMs = 7;
  EXPECT_EQ(to_compact(to_json(q)), R"({"columns":["a"],"rows":[["1"],["NULL"]],"rowsAffected":null,"elapsedMs":7,"message":""})");
  // The largest unsigned value shows that the count is written as an integer. Through a double,
  // 18446744073709551615 would round up to 18446744073709551616.
  q.rowsAffected = std::numeric_limits<uint64_t>::max();
  EXPECT_EQ(to_compact(to_json(q)),
            R"({"columns":["a"],"rows":[["1"],["NULL"]],"rowsAffected":18446744073709551615,"elapsedMs":7,"message":""})");

  // The record is filled by position, so the arguments follow the declared order. The sixth one,
  // nullopt, is defaultValue, which is written under the key "default".
  ColumnInfo col{"id", "int", "", false, "PRI", std::nullopt, "auto_increment", ""};
  EXPECT_EQ(to_compact(to_json(col)),
            R"({"name":"id","dataType":"int","collation":"","nullable":false,"key":"PRI","default":null,"extra":"auto_increment","comment":""})");
  // A default of zero is text, so it is written as "0" in quotes. The rest of the record was
  // compared above, so a substring check is enough.
  col.defaultValue = "0";
  EXPECT_NE(to_compact(to_json(col)).find(R"("default":"0")"), std::string::npos);

  // Three states of the optional numbers meet here: rows is absent and gives null, dataLength is
  // negative and keeps its sign, and autoIncrement holds the lowest 64-bit value without loss.
  TableMeta tm{"t", "c", "InnoDB", std::nullopt, int64_t{-1}, "x", "", std::numeric_limits<int64_t>::min(), true};
  EXPECT_EQ(to_compact(to_json(tm)),
            R"({"name":"t","comment":"c","engine":"InnoDB","rows":null,"dataLength":-1,"createTime":"x","updateTime":"","autoIncrement":-9223372036854775808,"locked":true})");

  EXPECT_EQ(to_compact(to_json(IndexInfo{"PRIMARY", {"a", "b"}, "UNIQUE", "BTREE"})),
            R"({"name":"PRIMARY","columns":["a","b"],"kind":"UNIQUE","using":"BTREE"})");
  EXPECT_EQ(to_compact(to_json(ForeignKeyInfo{"fk", {"a"}, "s", "t", {"b"}, "CASCADE", "RESTRICT"})),
            R"({"name":"fk","columns":["a"],"refSchema":"s","refTable":"t","refColumns":["b"],"onUpdate":"CASCADE","onDelete":"RESTRICT"})");
  EXPECT_EQ(to_compact(to_json(Routine{"p", "PROCEDURE"})), R"({"name":"p","kind":"PROCEDURE"})");
  // The last list is empty and must still appear, as "events":[].
  ObjectList ol{{"v"}, {{"f", "FUNCTION"}}, {{"tr", "t", "BEFORE", "INSERT"}}, {}};
  EXPECT_EQ(to_compact(to_json(ol)),
            R"({"views":["v"],"routines":[{"name":"f","kind":"FUNCTION"}],"triggers":[{"name":"tr","table":"t","timing":"BEFORE","event":"INSERT"}],"events":[]})");
  EXPECT_EQ(to_compact(to_json(TableOptions{"InnoDB", "utf8mb4", "utf8mb4_bin", "", std::nullopt})),
            R"({"engine":"InnoDB","charset":"utf8mb4","collation":"utf8mb4_bin","comment":"","autoIncrement":null})");
  EXPECT_EQ(to_compact(to_json(DatabaseInfo{"latin1", "latin1_swedish_ci"})),
            R"({"charset":"latin1","collation":"latin1_swedish_ci"})");
  // The two inner records put their members in opposite orders: charset comes first in a charsets
  // entry and collation comes first in a collations entry.
  EXPECT_EQ(to_compact(to_json(CharsetCatalog{{{"utf8mb4", "utf8mb4_general_ci"}}, {{"utf8mb4_bin", "utf8mb4"}}})),
            R"({"charsets":[{"charset":"utf8mb4","defaultCollation":"utf8mb4_general_ci"}],"collations":[{"collation":"utf8mb4_bin","charset":"utf8mb4"}]})");
  // This record writes its password as it stands, and 65535 is the highest port that fits in 16
  // bits.
  EXPECT_EQ(to_compact(to_json(ConnectionConfig{"n", "h", 65535, "u", "p", "d"})),
            R"({"name":"n","host":"h","port":65535,"user":"u","password":"p","defaultDb":"d"})");
}

TEST(RecordWriterTest, DefaultSettingsPrettyForm) {
  AppSettings s;
  // The address is taken from default_ai_base_url() instead of being spelled out. The comparison
  // holds as long as it contains nothing that needs escaping; slashes are written plain.
  EXPECT_EQ(to_pretty(to_json(s)),
            "{\n  \"lang\": \"en\",\n  \"theme\": \"dark\",\n  \"showSidebar\": true,\n  \"showRightPanel\": true,\n"
            "  \"sidebarWidth\": 270.0,\n  \"rightPanelWidth\": 250.0,\n  \"aiBaseUrl\": \"" +
                default_ai_base_url() + "\",\n  \"aiApiKey\": \"\",\n  \"aiModel\": \"qwen-plus\"\n}");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  // With the suffix check below it fixes the two ends of the address and leaves the middle open.
  EXPECT_EQ(default_ai_base_url().rfind("https://", 0), 0u);
  EXPECT_TRUE(default_ai_base_url().ends_with("/compatible-mode/v1"));
}

// ---- reader ----

// Runs one reader on a JSON text and shows the record compactly or the error.
template <typename T>
std::string read_show(Result<T> (*read)(const Json&), const char* text) {
  // The input must be well-formed, because a syntax error makes parse throw and ends the test.
  // Repeated names are also merged by parse before the reader sees them, so duplicate checks go
  // through the text readers further down.
  Result<T> r = read(Json::parse(text));
  // The "ok:" prefix keeps a success from being mistaken for an error message. Writing the whole
  // record back also reveals the defaults that were filled in for members the input lacked.
  return r.ok() ? "ok:" + to_compact(to_json(*r)) : r.error();
}

struct ReadCase {
  const char* name;
  const char* input;
  // Either "ok:" followed by the record written back, or the full error message.
  const char* want;
};

// A record may come as an object or as an array in declared order. In both forms password and
// defaultDb may be left out, so arrays of four to six elements are accepted, while three or seven
// fail with the length in the message. Null does not count as left out: a null defaultDb is a type
// error.
TEST(RecordReaderTest, ConnectionConfig) {
  // Errors have a fixed precedence. A present member of the wrong type is reported before a
  // missing one, so {"host":false} complains about the boolean and not about name. Among missing
  // members the declared order decides: {"port":1} reports name, although host sorts earlier. The
  // port must be an integer from 0 to 65535, so 3306.0 is a type error and 65536 a value error.
  const ReadCase cases[] = {
      {"four required members", R"({"name":"a","host":"h","port":3306,"user":"u"})",
       R"(ok:{"name":"a","host":"h","port":3306,"user":"u","password":"","defaultDb":""})"},
      {"all members, unknown skipped", R"({"name":"a","host":"h","port":0,"user":"u","password":"p","defaultDb":"d","x":[1]})",
       R"(ok:{"name":"a","host":"h","port":0,"user":"u","password":"p","defaultDb":"d"})"},
      {"port 65535", R"({"name":"a","host":"h","port":65535,"user":"u"})",
       R"(ok:{"name":"a","host":"h","port":65535,"user":"u","password":"","defaultDb":""})"},
      {"port 65536", R"({"name":"a","host":"h","port":65536,"user":"u"})", "invalid value: integer `65536`, expected u16"},
      {"port -1", R"({"name":"a","host":"h","port":-1,"user":"u"})", "invalid value: integer `-1`, expected u16"},
      {"port 2^63", R"({"name":"a","host":"h","port":9223372036854775808,"user":"u"})",
       "invalid value: integer `9223372036854775808`, expected u16"},
      {"port float", R"({"name":"a","host":"h","port":3306.0,"user":"u"})",
       "invalid type: floating point `3306.0`, expected u16"},
      {"port string", R"({"name":"a","host":"h","port":"3306","user":"u"})",
       "invalid type: string \"3306\", expected u16"},
      {"port null", R"({"name":"a","host":"h","port":null,"user":"u"})", "invalid type: null, expected u16"},
      {"missing port", R"({"name":"a","host":"h","user":"u"})", "missing field `port`"},
      {"first missing in declared order", R"({"port":1})", "missing field `name`"},
      {"name with capital N skipped", R"({"Name":"a","host":"h","port":1,"user":"u"})", "missing field `name`"},
      {"null default member fails", R"({"name":"a","host":"h","port":1,"user":"u","defaultDb":null})",
       "invalid type: null, expected a string"},
      {"number as text", R"({"name":1,"host":"h","port":1,"user":"u"})", "invalid type: integer `1`, expected a string"},
      {"bad member before missing one", R"({"host":false})", "invalid type: boolean `false`, expected a string"},
      {"two bad members: name order decides", R"({"user":1,"host":2,"name":"a","port":1})",
       "invalid type: integer `2`, expected a string"},
      {"not a record", R"("x")", "invalid type: string \"x\", expected struct ConnectionConfig"},
      {"null record", "null", "invalid type: null, expected struct ConnectionConfig"},
      {"number record", "1.5", "invalid type: floating point `1.5`, expected struct ConnectionConfig"},
      {"array of three", R"(["a","h",3306])", "invalid length 3, expected struct ConnectionConfig with 6 elements"},
      {"array of four", R"(["a","h",3306,"u"])",
       R"(ok:{"name":"a","host":"h","port":3306,"user":"u","password":"","defaultDb":""})"},
      {"array of six", R"(["a","h",3306,"u","p","d"])",
       R"(ok:{"name":"a","host":"h","port":3306,"user":"u","password":"p","defaultDb":"d"})"},
      {"array of seven", R"(["a","h",3306,"u","p","d",1])", "invalid length 7, expected fewer elements in array"},
      {"array element wrong type", R"(["a","h","3306","u"])", "invalid type: string \"3306\", expected u16"},
      {"empty array", "[]", "invalid length 0, expected struct ConnectionConfig with 6 elements"},
  };
  for (const ReadCase& c : cases) EXPECT_EQ(read_show(&read_connection_config, c.input), c.want) << c.name;
}

// A stored connection has passwordEnc where the plain record has password. A password member is
// therefore unknown to this reader and is skipped, leaving passwordEnc empty.
TEST(RecordReaderTest, StoredConnectionAndRoutine) {
  const ReadCase stored[] = {
      {"without passwordEnc", R"({"name":"a","host":"h","port":1,"user":"u"})",
       R"(ok:{"name":"a","host":"h","port":1,"user":"u","passwordEnc":"","defaultDb":""})"},
      {"password is not passwordEnc", R"({"name":"a","host":"h","port":1,"user":"u","password":"x"})",
       R"(ok:{"name":"a","host":"h","port":1,"user":"u","passwordEnc":"","defaultDb":""})"},
      {"wrong type", R"({"name":"a","host":"h","port":1,"user":"u","passwordEnc":5})",
       "invalid type: integer `5`, expected a string"},
      {"bool record", "true", "invalid type: boolean `true`, expected struct StoredConnection"},
      {"short array", R"(["a"])", "invalid length 1, expected struct StoredConnection with 6 elements"},
  };
  for (const ReadCase& c : stored) EXPECT_EQ(read_show(&read_stored_connection, c.input), c.want) << c.name;

  // Both members are required, so unlike the connection records there is no shorter array form:
  // one element is too few and three are too many. Object members may come in any order and are
  // written back in the declared one.
  const ReadCase routines[] = {
      {"object", R"({"kind":"FUNCTION","name":"f"})", R"(ok:{"name":"f","kind":"FUNCTION"})"},
      {"array", R"(["p","PROCEDURE"])", R"(ok:{"name":"p","kind":"PROCEDURE"})"},
      {"missing kind", R"({"name":"f"})", "missing field `kind`"},
      {"null kind", R"({"name":"f","kind":null})", "invalid type: null, expected a string"},
      {"short array", R"(["p"])", "invalid length 1, expected struct Routine with 2 elements"},
      {"long array", R"(["p","q","r"])", "invalid length 3, expected fewer elements in array"},
      {"element not text", R"(["p",2])", "invalid type: integer `2`, expected a string"},
      {"text", R"("p")", "invalid type: string \"p\", expected struct Routine"},
  };
  for (const ReadCase& c : routines) EXPECT_EQ(read_show(&read_routine, c.input), c.want) << c.name;
}

TEST(RecordReaderTest, AppSettings) {
  const std::string url = default_ai_base_url();
  // The full record with every default in place except theme. Both inputs below must produce it:
  // the object naming just theme, and the array whose first two positions are lang and theme.
  const std::string only_theme = R"(ok:{"lang":"en","theme":"light","showSidebar":true,"showRightPanel":true,"sidebarWidth":270.0,"rightPanelWidth":250.0,"aiBaseUrl":")" +
                                 url + R"(","aiApiKey":"","aiModel":"qwen-plus"})";
  EXPECT_EQ(read_show(&read_app_settings, R"({"theme":"light"})"), only_theme);
  EXPECT_EQ(read_show(&read_app_settings, R"(["en","light"])"), only_theme);

  // Successful rows give just a fragment of the written record, because the other members hold
  // defaults already checked above. Widths accept integers and turn them into floats, so 300 comes
  // back as 300.0 and 2^63 as 9.223372036854776e18. Flags are strict: neither 1 nor "true" passes
  // for a boolean. No range is applied to widths, so -1.25 is kept.
  const ReadCase cases[] = {
      {"integer width", R"({"sidebarWidth":300})", "\"sidebarWidth\":300.0"},
      {"2^63 width", R"({"sidebarWidth":9223372036854775808})", "\"sidebarWidth\":9.223372036854776e18"},
      {"negative width stored as sent", R"({"rightPanelWidth":-1.25})", "\"rightPanelWidth\":-1.25"},
      {"width string", R"({"sidebarWidth":"300"})", "invalid type: string \"300\", expected f64"},
      {"width null", R"({"sidebarWidth":null})", "invalid type: null, expected f64"},
      {"flag as string", R"({"showSidebar":"true"})", "invalid type: string \"true\", expected a boolean"},
      {"flag as number", R"({"showRightPanel":1})", "invalid type: integer `1`, expected a boolean"},
      {"lang as number", R"({"lang":5})", "invalid type: integer `5`, expected a string"},
      {"key null", R"({"aiApiKey":null})", "invalid type: null, expected a string"},
      {"long array", R"(["a","b",true,true,1,2,"u","k","m","x"])",
       "invalid length 10, expected fewer elements in array"},
      {"array", "5", "invalid type: integer `5`, expected struct AppSettings"},
  };
  for (const ReadCase& c : cases) {
    std::string got = read_show(&read_app_settings, c.input);
    // The result itself picks the comparison: a record is searched for the wanted fragment, an
    // error must match in full. A row that succeeds when an error was wanted still fails, since
    // the message is not found in the record.
    if (got.rfind("ok:", 0) == 0) {
      EXPECT_NE(got.find(c.want), std::string::npos) << c.name << ": " << got;
    } else {
      EXPECT_EQ(got, c.want) << c.name;
    }
  }
}

// The argument layer puts the argument and command names in front and leaves the reader's own
// message as it was. Callers can rely on the text after the colon being the same as from a direct
// read.
TEST(RecordReaderTest, ErrorsReachCommandArgumentsUnchanged) {
  Json payload = Json::parse(R"({"cfg":["a","h",3306]})");
  Args a("save_connection", payload);
  Result<ConnectionConfig> r = a.record("cfg", &read_connection_config);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "invalid args `cfg` for command `save_connection`: invalid length 3, expected struct ConnectionConfig with 6 elements");
  // The first routine is valid and the second lacks kind, so one bad element fails the entire
  // list. The message names the argument but not the element's position.
  Json routines = Json::parse(R"({"routines":[{"name":"p","kind":"PROCEDURE"},{"name":"q"}]})");
  Args b("export_dump", routines);
  auto list = b.record_list("routines", &read_routine);
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error(), "invalid args `routines` for command `export_dump`: missing field `kind`");
}

// The text readers take raw file content, so syntax errors come back as failed results instead of
// exceptions. Working from the text also lets them notice repeated names, which a parsed value no
// longer shows.
TEST(RecordReaderTest, DataFileText) {
  struct FileCase {
    const char* name;
    const char* text;
    const char* want;  // "ok:<count>" or the error's start
  };
  // A repeated member is an error when the record knows its name and is ignored when it does not.
  // Object and array records may be mixed in one list. Invalid UTF-8 is refused here, although the
  // writer replaces it on output.
  const FileCase cases[] = {
      {"empty list", " [] \n", "ok:0"},
      {"two records", R"([{"name":"a","host":"h","port":1,"user":"u"},["b","h",2,"u","",""]])", "ok:2"},
      {"one bad record spoils the list", R"([{"name":"a","host":"h","port":1,"user":"u"},{"name":"b"}])",
       "missing field `host`"},
      {"duplicate member", R"([{"name":"a","name":"b","host":"h","port":1,"user":"u"}])", "duplicate field `name`"},
      {"duplicate unknown member skipped", R"([{"x":1,"x":2,"name":"a","host":"h","port":1,"user":"u"}])", "ok:1"},
      {"not JSON", "{", "[json.exception.parse_error"},
      {"trailing text", "[] x", "[json.exception.parse_error"},
      {"empty text", "", "[json.exception.parse_error"},
      {"object instead of list", "{}", "invalid type: map, expected a sequence"},
      {"invalid UTF-8", "[\"\xff\"]", "[json.exception.parse_error"},
  };
  for (const FileCase& c : cases) {
    auto r = read_stored_connections_text(c.text);
    std::string got = r.ok() ? "ok:" + std::to_string(r->size()) : r.error();
    // Just the start is compared, because the rest of a parse error is worded by the JSON library.
    EXPECT_EQ(got.rfind(c.want, 0), 0u) << c.name << ": got " << got;
  }

  auto dup = read_app_settings_text(R"({"lang":"en","lang":"ja"})");
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.error(), "duplicate field `lang`");
  // The repeated "a" sits inside an unknown member, so it is skipped with that member and lang is
  // still read.
  auto nested = read_app_settings_text(R"({"other":{"a":1,"a":2},"lang":"ko"})");
  ASSERT_TRUE(nested.ok()) << nested.error();
  EXPECT_EQ(nested->lang, "ko");
}

TEST(RecordReaderTest, WrittenFilesReadBack) {
  // The quote and newline in the first name test that escaping survives the round trip, and the
  // second entry combines the highest port with empty texts.
  std::vector<StoredConnection> list = {{"a\"\n", "h", 1, "u", "enc", ""}, {"b", "h2", 65535, "", "", "db"}};
  auto back = read_stored_connections_text(to_pretty(to_json(list)));
  ASSERT_TRUE(back.ok()) << back.error();
  // Comparing the written forms covers every member the writer emits without needing an equality
  // operator on the record.
  EXPECT_EQ(to_compact(to_json(*back)), to_compact(to_json(list)));

  AppSettings s;
  // A whole number is chosen on purpose: it must be written as 300.0 and read back as the same
  // float.
  s.sidebarWidth = 300;
  s.lang = "zh-CN";
  auto sb = read_app_settings_text(to_pretty(to_json(s)));
  ASSERT_TRUE(sb.ok()) << sb.error();
  EXPECT_EQ(to_pretty(to_json(*sb)), to_pretty(to_json(s)));
}

}  // namespace
}  // namespace vdb

namespace vdb {
namespace {

// A record of another subsystem built on the same reader: an optional member
// that only the object form may leave out, with its own reading rule.
struct Probe {
  std::string name;
  // Unset when the member is null or, in the object form, left out; the two cases cannot be told
  // apart afterwards.
  std::optional<int64_t> limit;
};

// The reader is a static local, so its member table is built on the first call and reused after
// that. The order of the field and custom calls is also the order of array elements: ["a",7] gives
// name "a" and limit 7. The text "struct Probe" is what error messages show as the expected type.
Result<Probe> read_probe(const Json& v) {
  static const RecordReader<Probe> reader =
      RecordReader<Probe>("struct Probe")
          .field("name", Need::Required, &Probe::name, &read_text_value)
          .custom("limit", Need::DefaultInObject, [](const Json& j, Probe& p) -> Status {
            // Returning success without touching the record leaves limit unset, which is how this
            // member accepts null while the plain text members above reject it.
            if (j.is_null()) return {};
            Result<int64_t> n = read_i64(j);
            // The number reader's message is handed on unchanged, so 2^63, one above the highest
            // signed 64-bit value, is reported as expected i64.
            if (!n.ok()) return n.take_error();
            p.limit = *n;
            return {};
          });
  return reader.read(v);
}

TEST(RecordReaderTest, CustomMembersAndObjectOnlyDefaults) {
  // Shows an unset limit as "none", so absence cannot be confused with a limit of 0.
  auto show = [](const char* text) {
    Result<Probe> r = read_probe(Json::parse(text));
    if (!r.ok()) return r.error();
    return r->name + "/" + (r->limit ? std::to_string(*r->limit) : "none");
  };
  EXPECT_EQ(show(R"({"name":"a"})"), "a/none");
  EXPECT_EQ(show(R"({"name":"a","limit":null})"), "a/none");
  EXPECT_EQ(show(R"({"name":"a","limit":5})"), "a/5");
  EXPECT_EQ(show(R"({"name":"a","limit":9223372036854775808})"),
            "invalid value: integer `9223372036854775808`, expected i64");
  EXPECT_EQ(show(R"(["a",7])"), "a/7");
  // DefaultInObject covers a missing name in an object but not a missing position in an array, so
  // one element is too short here even though {"name":"a"} is accepted.
  EXPECT_EQ(show(R"(["a"])"), "invalid length 1, expected struct Probe with 2 elements");
}

}  // namespace
}  // namespace vdb
