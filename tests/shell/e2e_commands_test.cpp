// End-to-end: the query runner's and the catalog's commands answer through the
// page's own channel in the real program, as they do through the library entry.
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/shell/e2e_support.h"
#include "tests/shell/harness.h"

namespace vdb::test {
namespace {

TEST(EndToEnd, QueryAndCatalogCommandsAnswerThroughTheChannel) {
  Harness h;
  const std::string db = "e2e_cmds_" + std::to_string(getpid());
  Result<Json> r = h.invoke("connect", Json{{"cfg", test_server_config()}});
  ASSERT_TRUE(r.ok()) << r.error();

  r = h.invoke("drop_database", Json{{"name", db}});  // a leftover of an aborted run, if any
  r = h.invoke("create_database", Json{{"name", db}, {"charset", "utf8mb4"}, {"collation", "utf8mb4_unicode_ci"}});
  ASSERT_TRUE(r.ok()) << r.error();
  r = h.invoke("execute_write",
               Json{{"sql",
                     "CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(20) NOT NULL, KEY by_name (name));"
                     "INSERT INTO t VALUES (1, 'ä\\'one'), (2, '二'), (3, NULL IS NULL)"},
                    {"db", db}});
  ASSERT_TRUE(r.ok()) << r.error();

  struct Case {
    const char* command;
    Json args;
    const char* want;  // compact JSON of the answer, or of the part named by `pick`
    const char* pick;  // JSON pointer into the answer; "" for the whole answer
  };
  const Case cases[] = {
      {"execute", {{"sql", "SELECT id, name FROM t ORDER BY id"}, {"db", db}},
       R"([["1","ä'one"],["2","二"],["3","1"]])", "/0/rows"},
      {"execute", {{"sql", "SELECT id, name FROM t ORDER BY id"}, {"db", db}}, R"(["id","name"])", "/0/columns"},
      {"browse",
       {{"db", db}, {"table", "t"}, {"whereClause", "id > 1"}, {"orderBy", "id DESC"}, {"limit", 1}, {"offset", 0}},
       R"([["3","1"]])", "/rows"},
      {"count_rows", {{"db", db}, {"table", "t"}, {"whereClause", nullptr}}, "3", ""},
      {"write_checked",
       {{"db", db},
        {"steps", Json::array({Json{{"sql", "UPDATE t SET name = 'x' WHERE id = 9"},
                                    {"checks", Json::array({"SELECT COUNT(*) FROM t WHERE id = 9 FOR UPDATE"})}}})}},
       R"({"committed":false,"counts":[[0]]})", ""},
      {"list_tables", {{"db", db}}, R"(["t"])", ""},
      {"primary_key", {{"db", db}, {"table", "t"}}, R"(["id"])", ""},
      {"table_structure", {{"db", db}, {"table", "t"}}, R"x("varchar(20)")x", "/1/dataType"},
      {"table_indexes", {{"db", db}, {"table", "t"}}, R"(["name"])", "/0/columns"},
      {"database_info", {{"db", db}}, R"({"charset":"utf8mb4","collation":"utf8mb4_unicode_ci"})", ""},
      {"list_objects", {{"db", db}}, R"({"views":[],"routines":[],"triggers":[],"events":[]})", ""},
  };
  for (const Case& c : cases) {
    r = h.invoke(c.command, c.args);
    ASSERT_TRUE(r.ok()) << c.command << ": " << r.error();
    const Json& got = c.pick[0] == '\0' ? r.value() : r.value().at(Json::json_pointer(c.pick));
    EXPECT_EQ(to_compact(got), c.want) << c.command << " " << to_compact(c.args);
  }

  r = h.invoke("show_create", Json{{"db", db}, {"kind", "table"}, {"name", "t"}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value().get<std::string>().rfind("CREATE TABLE `t`", 0), 0u) << r.value();
  r = h.invoke("server_version");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_NE(r.value().get<std::string>().find("MariaDB"), std::string::npos) << r.value();

  // A failure arrives as the server's one error text; an unknown kind never reaches SQL.
  r = h.invoke("execute", Json{{"sql", "SELECT * FROM missing_table"}, {"db", db}});
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("doesn't exist"), std::string::npos) << r.error();
  r = h.invoke("show_create", Json{{"db", db}, {"kind", "USER"}, {"name", "t"}});
  ASSERT_FALSE(r.ok());

  r = h.invoke("drop_database", Json{{"name", db}});
  ASSERT_TRUE(r.ok()) << r.error();
  r = h.invoke("disconnect");
  ASSERT_TRUE(r.ok()) << r.error();
  r = h.invoke("list_tables", Json{{"db", db}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "not connected");
}

}  // namespace
}  // namespace vdb::test
