// Reading the sync request from the call's JSON: both forms and the reader's
// exact rejection texts.
#include <gtest/gtest.h>

#include "db/sync/sync_request.h"

namespace vdb {
namespace {

// The text stops before its closing brace so that with() can add members and close it. One routine
// comes as an object and one as an array, and a table name carries a backtick. `rowLimit` is left
// out, for a case to supply.
const char* const kFull =
    R"({"sourceDb":"s","targetConn":"c","targetDb":"t","createTarget":true,"tables":["a","B`x"],)"
    R"("views":["v"],"routines":[{"name":"f","kind":"FUNCTION"},["p","PROCEDURE"]],"structureOnly":false)";

// `tail` is empty or starts with a comma: `,"rowLimit":1.5` makes the object end in
// `"structureOnly":false,"rowLimit":1.5}`.
std::string with(const std::string& tail) { return std::string(kFull) + tail + "}"; }

TEST(SyncRequestReader, ReadsBothForms) {
  // An explicit null limit and a member the request has no field for are both accepted.
  auto r = read_sync_request(Json::parse(with(R"(,"rowLimit":null,"extra":{"x":[1]})")));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->sourceDb, "s");
  EXPECT_EQ(r->targetConn, "c");
  EXPECT_EQ(r->targetDb, "t");
  EXPECT_TRUE(r->createTarget);
  EXPECT_EQ(r->tables, (std::vector<std::string>{"a", "B`x"}));
  EXPECT_EQ(r->views, (std::vector<std::string>{"v"}));
  ASSERT_EQ(r->routines.size(), 2u);
  // Given as `["p","PROCEDURE"]`, so the first element is the name and the second the kind.
  EXPECT_EQ(r->routines[1].name, "p");
  EXPECT_EQ(r->routines[1].kind, "PROCEDURE");
  EXPECT_FALSE(r->rowLimit.has_value());

  // Leaving `rowLimit` out reads the same as null, whereas a missing `targetDb` is an error below.
  auto missing_limit = read_sync_request(Json::parse(with("")));
  ASSERT_TRUE(missing_limit.ok()) << missing_limit.error();
  EXPECT_FALSE(missing_limit->rowLimit.has_value());

  // The positional form takes nine values in the order sourceDb, targetConn, targetDb,
  // createTarget, tables, views, routines, structureOnly, rowLimit. A negative limit passes the
  // reader as it stands.
  auto arr = read_sync_request(Json::parse(R"(["s","c","t",false,[],["v"],[],true,-1])"));
  ASSERT_TRUE(arr.ok()) << arr.error();
  EXPECT_EQ(arr->rowLimit, std::optional<int64_t>(-1));
  EXPECT_TRUE(arr->structureOnly);
}

TEST(SyncRequestReader, RejectionTexts) {
  struct Case {
    std::string json;
    // 9223372036854775808 is one more than the largest int64_t, so it is refused as a value and
    // not as a type. Where `tables` and `views` are both wrong, only the error for `tables` comes
    // back, and an empty routine reports `name` ahead of `kind`. An array that is too short gets a
    // text naming the struct; one that is too long gets a different text.
    std::string want;
  } cases[] = {
      {"null", "invalid type: null, expected struct SyncRequest"},
      {"5", "invalid type: integer `5`, expected struct SyncRequest"},
      {with(R"(,"rowLimit":1.5)"), "invalid type: floating point `1.5`, expected i64"},
      {with(R"(,"rowLimit":9223372036854775808)"), "invalid value: integer `9223372036854775808`, expected i64"},
      {with(R"(,"rowLimit":"5")"), "invalid type: string \"5\", expected i64"},
      {R"({"sourceDb":"s","targetConn":"c","tables":[],"views":[],"routines":[],"structureOnly":false})",
       "missing field `targetDb`"},
      {R"({"sourceDb":"s","targetConn":"c","targetDb":"t","createTarget":1,"tables":[],"views":[],"routines":[],)"
       R"("structureOnly":false})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"sourceDb":"s","targetConn":"c","targetDb":"t","createTarget":false,"tables":"a","views":7,"routines":[],)"
       R"("structureOnly":false})",
       "invalid type: string \"a\", expected a sequence"},
      {R"({"sourceDb":"s","targetConn":"c","targetDb":"t","createTarget":false,"tables":[1],"views":[],"routines":[],)"
       R"("structureOnly":false})",
       "invalid type: integer `1`, expected a string"},
      {R"({"sourceDb":"s","targetConn":"c","targetDb":"t","createTarget":false,"tables":[],"views":[],)"
       R"("routines":[{"name":"f"}],"structureOnly":false})",
       "missing field `kind`"},
      {R"({"sourceDb":"s","targetConn":"c","targetDb":"t","createTarget":false,"tables":[],"views":[],)"
       R"("routines":[{}],"structureOnly":false})",
       "missing field `name`"},
      {R"({"sourceDb":"s","targetConn":"c","targetDb":"t","createTarget":false,"tables":[],"views":[],)"
       R"("routines":[["f"]],"structureOnly":false})",
       "invalid length 1, expected struct Routine with 2 elements"},
      {R"({"sourceDb":"s","targetConn":"c","targetDb":"t","createTarget":false,"tables":[],"views":[],)"
       R"("routines":[["f","g","h"]],"structureOnly":false})",
       "invalid length 3, expected fewer elements in array"},
      {R"({"sourceDb":"s","targetConn":"c","targetDb":"t","createTarget":false,"tables":[],"views":[],)"
       R"("routines":["f"],"structureOnly":false})",
       "invalid type: string \"f\", expected struct Routine"},
      {R"(["s","c","t",false,[],[],[],true])", "invalid length 8, expected struct SyncRequest with 9 elements"},
      {R"(["s","c","t",false,[],[],[],true,null,1])", "invalid length 10, expected fewer elements in array"},
  };
  for (const Case& c : cases) {
    auto r = read_sync_request(Json::parse(c.json));
    // An accepted case ends the test here, since there would be no error to read; a wrong text
    // below lets the remaining cases run.
    ASSERT_FALSE(r.ok()) << c.json;
    EXPECT_EQ(r.error(), c.want) << c.json;
  }
}

}  // namespace
}  // namespace vdb
