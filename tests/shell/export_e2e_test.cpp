// End to end: a database exported from the real program through the export
// dialog, with its progress bar, log and failures, in both looks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/shell/e2e_steps.h"

namespace vdb::test {
namespace {

// Binary mode keeps the bytes as written, so the byte order mark and line ends can be compared
// exactly. A file that cannot be opened gives an empty string, which then fails the check on the
// dump's first lines.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Builds a database of six real objects, adds a seventh name that does not exist, and exports all
// of them through the dialog. The one sure failure lets a single run cover the success count, the
// failure count, the failure list and the log file. Screenshots are taken along the way, so each
// theme or dialog change has to settle first.
TEST(ExportEndToEnd, ExportsThroughTheDialogWithProgressLogAndFailures) {
  const Json server = test_server_config("e2e-export");
  ASSERT_FALSE(server["host"].get<std::string>().empty()) << "VDB_TEST_MYSQL_* not set";
  // The process id in the folder name keeps runs at the same time apart.
  const std::filesystem::path out =
      std::filesystem::temp_directory_path() / ("vdb-e2e-export-" + std::to_string(::getpid()));
  std::filesystem::create_directories(out);

  Harness h;
  ASSERT_TRUE(h.wait_for("document.querySelector('.welcome') !== null"));
  // Three tables, a view, a function and a procedure make the six real objects. The seq_1_to_N
  // tables come from MariaDB's Sequence engine and supply the rows without a loop. The expression
  // seq % 5000 + 1 stays within 1 to 5000, so each order belongs to an existing customer and the
  // view's join finds rows.
  std::string fixture =
      "DROP DATABASE IF EXISTS vdb_e2e_export; CREATE DATABASE vdb_e2e_export; USE vdb_e2e_export;"
      "CREATE TABLE customers (id INT PRIMARY KEY, name VARCHAR(40));"
      "INSERT INTO customers SELECT seq, CONCAT('customer ', seq) FROM seq_1_to_5000;"
      "CREATE TABLE orders (id INT PRIMARY KEY, customer_id INT, total DECIMAL(10,2));"
      "INSERT INTO orders SELECT seq, seq % 5000 + 1, seq / 7 FROM seq_1_to_20000;"
      "CREATE TABLE audit_log (id INT PRIMARY KEY, msg TEXT);"
      "CREATE VIEW big_customers AS SELECT c.id, c.name FROM customers c JOIN orders o ON o.customer_id = c.id "
      "WHERE o.total > 100;"
      "CREATE FUNCTION order_count(c INT) RETURNS INT READS SQL DATA RETURN (SELECT COUNT(*) FROM orders "
      "WHERE customer_id = c);"
      "CREATE PROCEDURE purge_log() DELETE FROM audit_log;";
  // Made before the page connects, so the database is in the list it loads.
  ASSERT_TRUE(h.invoke("connect", Json{{"cfg", server}}).ok());
  // No database is passed because the script creates its own and selects it with USE.
  ASSERT_TRUE(h.invoke("execute_raw", Json{{"sql", fixture}, {"db", nullptr}}).ok());

  save_and_connect(h, server);
  ASSERT_TRUE(h.wait_for("document.querySelector('[data-test=\"tab-strip\"]') !== null"));

  // The tree is not there yet to choose the database and load its lists; the
  // store gets what choosing it would give, and the top bar's menu does the rest.
  expect_step(h, R"JS(
    const s = store();
    const node = s.node('vdb_e2e_export');
    node.tables = ['customers', 'orders', 'audit_log', 'dropped_meanwhile'];
    node.views = ['big_customers'];
    node.routines = [{ name: 'order_count', kind: 'FUNCTION' }, { name: 'purge_log', kind: 'PROCEDURE' }];
    s.currentDb = 'vdb_e2e_export';
  )JS");
  // The button is found by its text, and its menu is drawn only after the click, hence the wait
  // that follows.
  expect_step(h, "[...document.querySelectorAll('.topbar button')].find((b) => b.textContent.includes('Database')).click()");
  ASSERT_TRUE(h.wait_for("document.querySelector('.n-dropdown-option-body') !== null"));
  expect_step(h, "pickMenuItem('Export database')");
  ASSERT_TRUE(h.wait_for("document.querySelector('[data-test=\"exp-start\"]') !== null"));
  // The field must have its own starting value before the test types over it; a value arriving
  // later could replace the test's folder.
  ASSERT_TRUE(h.wait_for("document.querySelector('[data-test=\"exp-location\"] input').value !== ''"));
  // Dumping the path as JSON turns it into a quoted and escaped JS string. The name is typed
  // without an extension, and the file read back below is shop.sql.
  expect_step(h, "typeAndLeave('[data-test=\"exp-location\"]', " + Json(out.string()).dump() + ");"
                 "typeAndLeave('[data-test=\"exp-filename\"]', 'shop');");
  settle(h);
  ASSERT_TRUE(h.screenshot("export-dialog-ready-dark").ok());

  expect_step(h, "click('[data-test=\"exp-start\"]')");
  ASSERT_TRUE(h.wait_for("document.querySelector('[data-test=\"exp-log\"]').innerText.includes('Export finished')"));
  const std::string log =
      h.eval_js("return document.querySelector('[data-test=\"exp-log\"]').innerText").value().get<std::string>();
  // The count is what the store listed, not what the server has: 4 tables, 1 view and 2 routines
  // make 7, the missing table included.
  EXPECT_NE(log.find("Exporting database vdb_e2e_export, 7 object(s)"), std::string::npos) << log;
  // "done" messages within 80 ms of the last one never reach the page; errors always do.
  EXPECT_NE(log.find("✗ dropped_meanwhile: error returned from database: 1146"), std::string::npos) << log;
  EXPECT_NE(log.find("1 failed"), std::string::npos) << log;
  EXPECT_NE(log.find("Failure log saved:"), std::string::npos) << log;
  // Only successes move the bar: 6 of 7 is 85.7, shown as 86%. It is waited for separately because
  // the bar may be redrawn after the log line appears.
  ASSERT_TRUE(h.wait_for("document.querySelector('[data-test=\"exp-progress\"]').innerText.includes('86%')"));
  const std::string stats =
      h.eval_js("return document.querySelector('[data-test=\"exp-progress\"]').innerText").value().get<std::string>();
  EXPECT_NE(stats.find("✓ 6"), std::string::npos) << stats;
  EXPECT_NE(stats.find("✗ 1"), std::string::npos) << stats;
  settle(h);
  ASSERT_TRUE(h.screenshot("export-dialog-finished-dark").ok());

  expect_step(h, "click('[data-test=\"exp-view-failures\"]')");
  ASSERT_TRUE(h.wait_for("document.querySelector('[data-test=\"exp-failures\"]') !== null"));
  settle(h);
  ASSERT_TRUE(h.screenshot("export-failures-dark").ok());
  expect_step(h, "click('[data-test=\"exp-open-log\"]')");
  // The click returns before the request has reached the harness, so the loop is pumped until one
  // is recorded.
  ASSERT_TRUE(h.pump_until([&] { return !h.desktop_requests().empty(); }));
  // Searching backwards from position 0 can match only at the start, which makes this a "starts
  // with" test.
  EXPECT_EQ(h.desktop_requests().back().rfind("reveal_item_in_dir ", 0), 0u);
  expect_step(h, "click('[data-test=\"exp-failures\"] .n-card-header__close')");
  ASSERT_TRUE(h.wait_for("document.querySelector('[data-test=\"exp-failures\"]') === null"));

  expect_step(h, "store().settings.theme = 'light'");
  ASSERT_TRUE(h.wait_for("document.body.classList.contains('theme-light')"));
  settle(h);
  ASSERT_TRUE(h.screenshot("export-dialog-finished-light").ok());

  const std::string dump = slurp(out / "shop.sql");
  // The dump opens with the UTF-8 byte order mark, and its header counts 7 objects even though one
  // of them failed.
  EXPECT_EQ(dump.rfind("\xEF\xBB\xBF-- VelmoraDB dump of database `vdb_e2e_export`\n-- Objects: 7\n", 0), 0u);
  EXPECT_NE(dump.find("CREATE TABLE `orders`"), std::string::npos);
  // A view may call a function, so functions have to come earlier in the dump. A missing function
  // would give npos, the largest value, and fail the comparison.
  EXPECT_LT(dump.find("DROP FUNCTION IF EXISTS `order_count`"), dump.find("DROP VIEW IF EXISTS `big_customers`"));
  // The failed table must leave nothing behind, not even a DROP statement for a table the dump
  // cannot recreate.
  EXPECT_EQ(dump.find("dropped_meanwhile"), std::string::npos);
  // An ASSERT that fails earlier returns before this line; the DROP DATABASE IF EXISTS at the head
  // of the fixture then clears the leftover on the next run.
  ASSERT_TRUE(h.invoke("execute_raw", Json{{"sql", "DROP DATABASE vdb_e2e_export"}, {"db", nullptr}}).ok());
  std::filesystem::remove_all(out);
}

}  // namespace
}  // namespace vdb::test
