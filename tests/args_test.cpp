/*
 * Table-driven tests for the argument reader: each row pairs a small JSON payload with one kind of
 * getter and the exact text that should come out. run_case parses the payload, calls the getter
 * the row selects, and flattens success or failure into one string, so values of different types
 * can share a single table. The test body then compares that string with the row's expected text.
 * Rows share no state, because a fresh payload and Args are built for each, so they can be added
 * or reordered freely.
 */
#include <gtest/gtest.h>

#include "app/args.h"

namespace vdb {
namespace {

// One table row. The rows use positional aggregate initialization, so changing the order of these
// fields silently changes the meaning of every row, as all four have the same type.
struct ArgCase {
  // Used just as the failure message; it plays no part in the lookup or the comparison.
  const char* name;
  // JSON text of the whole argument object. The getters are asked for key "v", so a payload such
  // as {} or {"V":"a"} exercises the missing-key path.
  const char* payload;
  // Selects the branch in run_case. A new kind needs a branch there as well as an entry in this
  // list.
  const char* kind;  // text, opt_text, integer, opt_integer, flag, text_list, record, record_list
  // Compared in full, so spacing, member order and number formatting all count. The "ok:" prefix
  // keeps a successful string value from being mistaken for an error message.
  const char* want;  // "ok:<compact value>" or the error text
};

// Returns "ok:" plus compact JSON on success, or the getter's error text unchanged. For example,
// {"v":-7} with kind "integer" gives "ok:-7", while {} gives the text in kMissing.
std::string run_case(const ArgCase& c) {
  // A named local declared before the Args object, so it outlives it even if Args merely refers to
  // the payload.
  Json payload = Json::parse(c.payload);
  // The command name "cmd" is repeated inside the expected error texts, so changing it here means
  // changing those too.
  Args a("cmd", payload);
  std::string k = c.kind;
  // Generic over the result type, since each getter returns a different one. The to_json parameter
  // hides the free function of that name inside this body, so each caller supplies its own
  // conversion.
  auto show = [](auto r, auto to_json) -> std::string {
    // Must come before the dereference below, which needs a result that holds a value.
    if (!r.ok()) return r.error();
    return "ok:" + to_compact(to_json(*r));
  };
  if (k == "text") return show(a.text("v"), [](const std::string& s) { return Json(s); });
  // An empty optional becomes JSON null, so a missing key and an explicit null both show as
  // "ok:null". An empty string is still a value and shows as "ok:" followed by two quotes.
  if (k == "opt_text")
    return show(a.opt_text("v"), [](const std::optional<std::string>& s) { return s ? Json(*s) : Json(); });
  if (k == "integer") return show(a.integer("v"), [](int64_t i) { return Json(i); });
  if (k == "opt_integer")
    return show(a.opt_integer("v"), [](const std::optional<int64_t>& i) { return i ? Json(*i) : Json(); });
  if (k == "flag") return show(a.flag("v"), [](bool b) { return Json(b); });
  if (k == "text_list") return show(a.text_list("v"), [](const std::vector<std::string>& l) { return Json(l); });
  // The reader function is passed in to build the struct from the JSON value. The lambda's own c
  // is the parsed config, not the table row.
  if (k == "record")
    return show(a.record("v", &read_connection_config), [](const ConnectionConfig& c) { return to_json(c); });
  // Takes the reader for one element; the getter applies it across the array, and one bad element
  // makes the whole result an error.
  if (k == "record_list")
    return show(a.record_list("v", &read_routine), [](const std::vector<Routine>& l) { return to_json(l); });
  // Matches neither the "ok:" form nor an error text, so a mistyped kind in a row fails the
  // comparison instead of passing unnoticed.
  return "bad kind";
}

// Shared by the required kinds, whose missing-key message does not depend on the type. Optional
// kinds give "ok:null" instead.
const char* kMissing = "invalid args `v` for command `cmd`: command cmd missing required key v";

TEST(ArgsTest, EveryKindAgainstValidMissingNullWrongTypeFloatAndTwoToThe63) {
  // Integer limits take three paths: 9223372036854775807 is accepted, one more is still an integer
  // but an "invalid value" for i64, and one below the minimum is reported as a floating point
  // number. Whole floats such as 5.0 are rejected too. Records may be objects or positional
  // arrays, with absent trailing members such as defaultDb shown as empty strings. Errors inside a
  // list or record name the outer key `v`, not the element or member.
  const ArgCase cases[] = {
      {"text valid", R"({"v":"a"})", "text", "ok:\"a\""},
      {"text empty is present", R"({"v":""})", "text", "ok:\"\""},
      {"text missing", R"({})", "text", kMissing},
      {"text null", R"({"v":null})", "text", "invalid args `v` for command `cmd`: invalid type: null, expected a string"},
      {"text number", R"({"v":5})", "text",
       "invalid args `v` for command `cmd`: invalid type: integer `5`, expected a string"},
      {"opt_text missing", R"({})", "opt_text", "ok:null"},
      {"opt_text null", R"({"v":null})", "opt_text", "ok:null"},
      {"opt_text empty", R"({"v":""})", "opt_text", "ok:\"\""},
      {"opt_text bool", R"({"v":true})", "opt_text",
       "invalid args `v` for command `cmd`: invalid type: boolean `true`, expected a string"},
      {"integer valid", R"({"v":-7})", "integer", "ok:-7"},
      {"integer max", R"({"v":9223372036854775807})", "integer", "ok:9223372036854775807"},
      {"integer 2^63", R"({"v":9223372036854775808})", "integer",
       "invalid args `v` for command `cmd`: invalid value: integer `9223372036854775808`, expected i64"},
      {"integer float", R"({"v":1.5})", "integer",
       "invalid args `v` for command `cmd`: invalid type: floating point `1.5`, expected i64"},
      {"integer string", R"({"v":"5"})", "integer",
       "invalid args `v` for command `cmd`: invalid type: string \"5\", expected i64"},
      {"integer missing", R"({})", "integer", kMissing},
      {"integer null", R"({"v":null})", "integer", "invalid args `v` for command `cmd`: invalid type: null, expected i64"},
      {"opt_integer null", R"({"v":null})", "opt_integer", "ok:null"},
      {"opt_integer float", R"({"v":2.0})", "opt_integer",
       "invalid args `v` for command `cmd`: invalid type: floating point `2.0`, expected i64"},
      {"flag valid", R"({"v":false})", "flag", "ok:false"},
      {"flag string", R"({"v":"true"})", "flag",
       "invalid args `v` for command `cmd`: invalid type: string \"true\", expected a boolean"},
      {"flag missing", R"({})", "flag", kMissing},
      {"list valid", R"({"v":["a","b"]})", "text_list", "ok:[\"a\",\"b\"]"},
      {"list element wrong", R"({"v":["a",1]})", "text_list",
       "invalid args `v` for command `cmd`: invalid type: integer `1`, expected a string"},
      {"list object", R"({"v":{}})", "text_list", "invalid args `v` for command `cmd`: invalid type: map, expected a sequence"},
      {"key case matters", R"({"V":"a"})", "text", kMissing},

      {"text float", R"({"v":1.5})", "text", "invalid args `v` for command `cmd`: invalid type: floating point `1.5`, expected a string"},
      {"text 2^63", R"({"v":9223372036854775808})", "text",
       "invalid args `v` for command `cmd`: invalid type: integer `9223372036854775808`, expected a string"},
      {"opt_text valid", R"({"v":"a"})", "opt_text", "ok:\"a\""},
      {"opt_text float", R"({"v":0.5})", "opt_text",
       "invalid args `v` for command `cmd`: invalid type: floating point `0.5`, expected a string"},
      {"opt_text 2^63", R"({"v":9223372036854775808})", "opt_text",
       "invalid args `v` for command `cmd`: invalid type: integer `9223372036854775808`, expected a string"},
      {"integer min", R"({"v":-9223372036854775808})", "integer", "ok:-9223372036854775808"},
      {"integer below min", R"({"v":-9223372036854775809})", "integer",
       "invalid args `v` for command `cmd`: invalid type: floating point `-9223372036854776000.0`, expected i64"},
      {"integer bool", R"({"v":true})", "integer", "invalid args `v` for command `cmd`: invalid type: boolean `true`, expected i64"},
      {"integer whole float", R"({"v":5.0})", "integer",
       "invalid args `v` for command `cmd`: invalid type: floating point `5.0`, expected i64"},
      {"opt_integer valid", R"({"v":0})", "opt_integer", "ok:0"},
      {"opt_integer missing", R"({})", "opt_integer", "ok:null"},
      {"opt_integer string", R"({"v":"1"})", "opt_integer",
       "invalid args `v` for command `cmd`: invalid type: string \"1\", expected i64"},
      {"opt_integer 2^63", R"({"v":9223372036854775808})", "opt_integer",
       "invalid args `v` for command `cmd`: invalid value: integer `9223372036854775808`, expected i64"},
      {"flag null", R"({"v":null})", "flag", "invalid args `v` for command `cmd`: invalid type: null, expected a boolean"},
      {"flag number", R"({"v":1})", "flag", "invalid args `v` for command `cmd`: invalid type: integer `1`, expected a boolean"},
      {"flag float", R"({"v":1.0})", "flag",
       "invalid args `v` for command `cmd`: invalid type: floating point `1.0`, expected a boolean"},
      {"flag 2^63", R"({"v":9223372036854775808})", "flag",
       "invalid args `v` for command `cmd`: invalid type: integer `9223372036854775808`, expected a boolean"},
      {"list empty", R"({"v":[]})", "text_list", "ok:[]"},
      {"list missing", R"({})", "text_list", kMissing},
      {"list null", R"({"v":null})", "text_list", "invalid args `v` for command `cmd`: invalid type: null, expected a sequence"},
      {"list string", R"({"v":"a"})", "text_list",
       "invalid args `v` for command `cmd`: invalid type: string \"a\", expected a sequence"},
      {"list float", R"({"v":1.5})", "text_list",
       "invalid args `v` for command `cmd`: invalid type: floating point `1.5`, expected a sequence"},
      {"list 2^63", R"({"v":9223372036854775808})", "text_list",
       "invalid args `v` for command `cmd`: invalid type: integer `9223372036854775808`, expected a sequence"},
      {"list null element", R"({"v":["a",null]})", "text_list",
       "invalid args `v` for command `cmd`: invalid type: null, expected a string"},
      {"record object", R"({"v":{"name":"n","host":"h","port":1,"user":"u"}})", "record",
       R"(ok:{"name":"n","host":"h","port":1,"user":"u","password":"","defaultDb":""})"},
      {"record array", R"({"v":["n","h",1,"u","p"]})", "record",
       R"(ok:{"name":"n","host":"h","port":1,"user":"u","password":"p","defaultDb":""})"},
      {"record missing", R"({})", "record", kMissing},
      {"record null", R"({"v":null})", "record",
       "invalid args `v` for command `cmd`: invalid type: null, expected struct ConnectionConfig"},
      {"record text", R"({"v":"n"})", "record",
       "invalid args `v` for command `cmd`: invalid type: string \"n\", expected struct ConnectionConfig"},
      {"record float", R"({"v":2.5})", "record",
       "invalid args `v` for command `cmd`: invalid type: floating point `2.5`, expected struct ConnectionConfig"},
      {"record 2^63", R"({"v":9223372036854775808})", "record",
       "invalid args `v` for command `cmd`: invalid type: integer `9223372036854775808`, expected struct ConnectionConfig"},
      {"record bad member", R"({"v":{"name":"n","host":"h","port":1.0,"user":"u"}})", "record",
       "invalid args `v` for command `cmd`: invalid type: floating point `1.0`, expected u16"},
      {"routines valid", R"({"v":[["p","PROCEDURE"],{"name":"f","kind":"FUNCTION"}]})", "record_list",
       R"(ok:[{"name":"p","kind":"PROCEDURE"},{"name":"f","kind":"FUNCTION"}])"},
      {"routines missing", R"({})", "record_list", kMissing},
      {"routines null", R"({"v":null})", "record_list",
       "invalid args `v` for command `cmd`: invalid type: null, expected a sequence"},
      {"routines float", R"({"v":1.5})", "record_list",
       "invalid args `v` for command `cmd`: invalid type: floating point `1.5`, expected a sequence"},
      {"routines bad element", R"({"v":[{"name":"p","kind":"PROCEDURE"},2]})", "record_list",
       "invalid args `v` for command `cmd`: invalid type: integer `2`, expected struct Routine"},
  };
  for (const ArgCase& c : cases) {
    // A non-fatal check, so later rows still run after a mismatch. The left side is a std::string,
    // which makes this compare characters rather than pointers.
    EXPECT_EQ(run_case(c), c.want) << c.name;
  }
}

}  // namespace
}  // namespace vdb
