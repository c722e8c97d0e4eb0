// show_create_object against the real test server, over a pool of one
// connection so that what an earlier command left on it is what the next call meets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "db/execute.h"
#include "db/pool.h"
#include "db/show_create.h"
#include "test_support.h"

namespace vdb {
namespace {

// Named by process: several worktrees run these tests on the one shared server.
const std::string kDb = "show_create_t_" + std::to_string(getpid());
const std::string kOther = kDb + "_other";

// A view's text named its tables `db`.`t` or `t` depending on the database an
// earlier execute had selected on the same pooled connection.
TEST(ShowCreate, AViewReadsTheSameWhateverDatabaseTheConnectionHasSelected) {
  test::admin_sql("DROP DATABASE IF EXISTS `" + kDb + "`; CREATE DATABASE `" + kDb + "`; CREATE TABLE `" + kDb +
                  "`.`t` (`id` INT); CREATE VIEW `" + kDb + "`.`v` AS SELECT `id` FROM `" + kDb +
                  "`.`t`; DROP DATABASE IF EXISTS `" + kOther + "`; CREATE DATABASE `" + kOther + "`");
  PoolOptions one;
  one.max_connections = 1;
  Pool pool = test::open_test_pool(one);

  for (const char* kind : {"VIEW", "TABLE"}) {
    std::optional<std::string> first;
    for (const std::optional<std::string>& selected : {std::optional<std::string>(), std::optional<std::string>(kDb),
                                                       std::optional<std::string>(kOther)}) {
      if (selected) ASSERT_TRUE(execute(pool, "SELECT 1", selected).ok());
      Result<std::string> text = show_create_object(pool, kDb, kind, "v");
      ASSERT_TRUE(text.ok()) << text.error();
      EXPECT_EQ(text->find("`" + kDb + "`."), std::string::npos) << kind << " after selecting "
                                                                 << selected.value_or("nothing") << ": " << *text;
      if (!first) first = *text;
      EXPECT_EQ(*text, *first) << kind << " after selecting " << selected.value_or("nothing");
    }
  }
  // A missing database still falls back as before, rather than failing.
  Result<std::string> missing = show_create_object(pool, kDb + "_missing", "VIEW", "v");
  ASSERT_TRUE(missing.ok()) << missing.error();
  EXPECT_EQ(*missing, "CREATE OR REPLACE VIEW `v` AS ");
  pool.close();
  test::admin_sql("DROP DATABASE IF EXISTS `" + kDb + "`; DROP DATABASE IF EXISTS `" + kOther + "`");
}

}  // namespace
}  // namespace vdb
