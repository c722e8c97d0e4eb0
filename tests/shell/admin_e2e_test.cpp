// End-to-end scenarios of the administrator's tools: the server monitor, the
// users tab and the table tools, in the real program against the test server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/shell/e2e_steps.h"

namespace vdb::test {
namespace {

// Sends `sql` with the program's own execute command and returns its first result.
Json run_sql(Harness& h, const std::string& sql) {
  Result<Json> r = h.invoke("execute", Json{{"sql", sql}, {"db", nullptr}});
  EXPECT_TRUE(r.ok()) << sql << ": " << (r.ok() ? "" : r.error());
  return r.ok() && !r.value().empty() ? r.value()[0] : Json();
}

// Saves the test server as a connection and connects through the welcome page.
void connect(Harness& h) {
  save_and_connect(h, test_server_config("e2e-admin"));
  ASSERT_TRUE(h.wait_for("document.querySelector('[data-test=\"tab-strip\"]') !== null")) << page_text(h);
}

void toggle_theme(Harness& h, const std::string& to) {
  expect_step(h, "click('[data-test=\"theme\"]')");
  ASSERT_TRUE(h.wait_for("document.querySelector('.theme-" + to + "') !== null"));
}

TEST(AdminEndToEnd, MonitorShowsOwnConnectionAndKillsAnotherSession) {
  Harness h;
  connect(h);
  expect_step(h, "await palette('monitor')");
  const std::string user = test_server_config()["user"].get<std::string>();
  // The program's own session, the one that asked for the list.
  ASSERT_TRUE(wait_js(h, "monRow('SHOW FULL PROCESSLIST')?.innerText.includes('" + user + "')")) << page_text(h);
  settle_notices(h);
  ASSERT_TRUE(h.screenshot("admin-monitor-dark").ok());

  // A second session, busy for a minute; its end is recorded in the page.
  expect_step(h,
              "window.__sleep = null;"
              "window.__velmora.invoke('execute', { sql: 'SELECT SLEEP(60)', db: null })"
              ".then(() => (window.__sleep = 'returned'), (e) => (window.__sleep = String(e)));");
  Json listed;
  ASSERT_TRUE(h.pump_until([&] {
    listed = run_sql(h, "SELECT ID FROM information_schema.PROCESSLIST WHERE INFO = 'SELECT SLEEP(60)'");
    return listed.is_object() && !listed["rows"].empty();
  }));
  const std::string id = listed["rows"][0][0].get<std::string>();
  expect_step(h, "click('[data-test=\"mon-refresh\"]')");
  ASSERT_TRUE(wait_js(h, "monRow('SELECT SLEEP(60)') !== undefined")) << page_text(h);

  // No: nothing is sent, the session lives on.
  h.answer_next_dialog(false);
  expect_step(h, "monRow('SELECT SLEEP(60)').querySelector('[data-test=\"mon-kill\"]').click()");
  h.pump_until([] { return false; }, std::chrono::milliseconds(500));
  EXPECT_EQ(step(h, "return window.__sleep").value(), Json(nullptr));

  h.answer_next_dialog(true);
  expect_step(h, "monRow('SELECT SLEEP(60)').querySelector('[data-test=\"mon-kill\"]').click()");
  ASSERT_TRUE(h.wait_for("window.__sleep !== null", "main", std::chrono::seconds(20)))
      << "the killed session's statement never ended";
  ASSERT_TRUE(wait_js(h, "monRow('SELECT SLEEP(60)') === undefined")) << page_text(h);
  Json after = run_sql(h, "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + id);
  EXPECT_EQ(after["rows"][0][0], "0");
  EXPECT_TRUE(h.unanswered_dialogs().empty());

  // Only the shown section's rows that match the filter stay.
  expect_step(h, "click('[data-test=\"mon-variables\"]')");
  ASSERT_TRUE(wait_js(h, "monRow('aria_block_size') !== undefined")) << page_text(h);
  expect_step(h, "typeAndLeave('[data-test=\"mon-filter\"]', 'MAX_CONNECTIONS')");
  ASSERT_TRUE(wait_js(h, "q('[data-test=\"mon-count\"]').innerText === '2 row(s)'")) << page_text(h);
  EXPECT_TRUE(wait_js(h, "monRow('extra_max_connections') !== undefined")) << page_text(h);

  expect_step(h, "click('[data-test=\"mon-processes\"]')");
  toggle_theme(h, "light");
  settle_notices(h);
  ASSERT_TRUE(h.screenshot("admin-monitor-light").ok());
}

TEST(AdminEndToEnd, CreatesAnAccountWithAGrantShowsItAndDropsItAfterConfirming) {
  Harness h;
  connect(h);
  // A role lives in mysql.user too, but is not an account to list.
  run_sql(h, "DROP ROLE IF EXISTS e2e_admin_role");
  run_sql(h, "CREATE ROLE e2e_admin_role");
  // A quote and a backslash in the name.
  run_sql(h, "DROP USER IF EXISTS 'e2e_o''ad\\\\min'@'localhost'");

  expect_step(h, "await palette('users')");
  ASSERT_TRUE(wait_js(h, "account('root') !== undefined")) << page_text(h);
  EXPECT_EQ(step(h, "return account('e2e_admin_role') === undefined").value(), Json(true));

  expect_step(h, "click('[data-test=\"usr-new\"]')");
  ASSERT_TRUE(h.wait_for("document.querySelector('[data-test=\"usr-new-name\"]') !== null"));
  expect_step(h, "typeAndLeave('[data-test=\"usr-new-name\"]', " + Json("e2e_o'ad\\min").dump() +
                     ");"
                     "typeAndLeave('[data-test=\"usr-new-host\"]', 'localhost');"
                     "typeAndLeave('[data-test=\"usr-new-password\"]', " + Json("p'w\\d;x").dump() + ");"
                     "click('[data-test=\"usr-new-grant\"]')");
  settle_notices(h);
  ASSERT_TRUE(h.screenshot("admin-users-new-dark").ok());
  expect_step(h, "click('[data-test=\"usr-new-create\"]')");
  ASSERT_TRUE(wait_js(h, "account(" + Json("e2e_o'ad\\min").dump() + ") !== undefined")) << page_text(h);
  EXPECT_EQ(step(h, "return document.querySelector('.n-alert') === null").value(), Json(true)) << page_text(h);

  expect_step(h, "account(" + Json("e2e_o'ad\\min").dump() + ").click()");
  ASSERT_TRUE(wait_js(h, "qa('[data-test=\"usr-grant\"]').some((g) => g.innerText.includes('GRANT ALL PRIVILEGES ON *.*'))"))
      << page_text(h);
  EXPECT_NE(page_text(h).find("WITH GRANT OPTION"), std::string::npos);
  settle_notices(h);
  ASSERT_TRUE(h.screenshot("admin-users-dark").ok());
  toggle_theme(h, "light");
  settle_notices(h);
  ASSERT_TRUE(h.screenshot("admin-users-light").ok());

  // The password typed with a quote, a backslash and a semicolon logs in.
  Json check = run_sql(h, "SELECT COUNT(*) FROM mysql.user WHERE User = 'e2e_o''ad\\\\min' AND Host = 'localhost'"
                          " AND authentication_string = PASSWORD('p''w\\\\d;x')");
  EXPECT_EQ(check["rows"][0][0], "1") << check.dump();

  h.answer_next_dialog(false);
  expect_step(h, "account(" + Json("e2e_o'ad\\min").dump() + ").querySelector('[data-test=\"usr-drop\"]').click()");
  h.pump_until([] { return false; }, std::chrono::milliseconds(500));
  EXPECT_EQ(step(h, "return account(" + Json("e2e_o'ad\\min").dump() + ") !== undefined").value(), Json(true));

  h.answer_next_dialog(true);
  expect_step(h, "account(" + Json("e2e_o'ad\\min").dump() + ").querySelector('[data-test=\"usr-drop\"]').click()");
  ASSERT_TRUE(wait_js(h, "account(" + Json("e2e_o'ad\\min").dump() + ") === undefined")) << page_text(h);
  EXPECT_TRUE(wait_js(h, "q('[data-test=\"usr-grant\"]') === null"));
  Json gone = run_sql(h, "SELECT COUNT(*) FROM mysql.user WHERE User = 'e2e_o''ad\\\\min'");
  EXPECT_EQ(gone["rows"][0][0], "0");
  EXPECT_TRUE(h.unanswered_dialogs().empty());
  run_sql(h, "DROP ROLE IF EXISTS e2e_admin_role");
}

TEST(AdminEndToEnd, MaintainsAndTruncatesATableAndReloadsItsDataTab) {
  Harness h;
  connect(h);
  const std::string db = "e2e_admin_" + std::to_string(getpid());
  const std::string table = "or`ders";  // a backtick in the name is doubled in every statement
  (void)h.invoke("drop_database", Json{{"name", db}});
  ASSERT_TRUE(h.invoke("create_database", Json{{"name", db}, {"charset", "utf8mb4"}, {"collation", ""}}).ok());
  ASSERT_TRUE(h.invoke("execute_write", Json{{"sql", "CREATE TABLE `or``ders` (id INT PRIMARY KEY, note VARCHAR(20))"
                                                     " ENGINE=InnoDB; INSERT INTO `or``ders` VALUES (1,'a'),(2,'b'),(3,'c')"},
                                             {"db", db}})
                  .ok());

  // Each operation opens its own query tab and shows the server's report rows.
  for (const std::string op : {"CHECK", "ANALYZE", "OPTIMIZE"}) {
    expect_step(h, "store().maintainTable(" + Json(db).dump() + ", " + Json(table).dump() + ", '" + op + "')");
    ASSERT_TRUE(wait_js(h, "store().activeTab().title === " + Json(op + " " + table).dump() +
                               " && gridRows('[data-test=\"result-grid\"]').length > 0"))
        << op << "\n" << page_text(h);
    Json rows = step(h, "return rowTexts('[data-test=\"result-grid\"]')").value();
    const std::string text = rows.dump();
    EXPECT_NE(text.find(db + ".or`ders"), std::string::npos) << op << ": " << text;
    EXPECT_NE(text.find("\"status\""), std::string::npos) << op << ": " << text;
    EXPECT_NE(text.find("\"OK\""), std::string::npos) << op << ": " << text;
    if (op == "OPTIMIZE") EXPECT_NE(text.find("doing recreate + analyze instead"), std::string::npos) << text;
    if (op == "CHECK") {
      settle_notices(h);
      ASSERT_TRUE(h.screenshot("admin-maintain-check-dark").ok());
    }
  }
  EXPECT_EQ(step(h, "return store().tabs.filter((t) => t.kind === 'query').length").value(), Json(4));

  // A data tab with a row marked for deletion: truncating asks, and No keeps everything.
  expect_step(h, "store().openTable(" + Json(db).dump() + ", " + Json(table).dump() + ")");
  ASSERT_TRUE(wait_js(h, "gridRows('[data-test=\"data-grid\"]').length === 3 && q('[data-test=\"total\"]')"))
      << page_text(h);
  expect_step(h, "gridRows('[data-test=\"data-grid\"]')[0].querySelector('[data-test=\"row-delete\"]').click()");
  ASSERT_TRUE(wait_js(h, "q('[data-test=\"pending\"]') !== null"));
  h.answer_next_dialog(false);
  expect_step(h, "await store().truncateTable(" + Json(db).dump() + ", " + Json(table).dump() + ")");
  EXPECT_TRUE(h.unanswered_dialogs().empty());
  Result<Json> still = h.invoke("execute", Json{{"sql", "SELECT COUNT(*) FROM `or``ders`"}, {"db", db}});
  ASSERT_TRUE(still.ok()) << still.error();
  EXPECT_EQ(still.value()[0]["rows"][0][0], "3");
  EXPECT_EQ(step(h, "return q('[data-test=\"pending\"]') !== null").value(), Json(true));

  // Yes: the table is emptied, the stale deletion is gone and the tab shows no rows and a total of 0.
  h.answer_next_dialog(true);
  expect_step(h, "await store().truncateTable(" + Json(db).dump() + ", " + Json(table).dump() + ")");
  ASSERT_TRUE(wait_js(h, "gridRows('[data-test=\"data-grid\"]').length === 0 && q('[data-test=\"total\"]')"
                         " && q('[data-test=\"total\"]').innerText.trim() === '0 rows'"))
      << page_text(h);
  EXPECT_EQ(step(h, "return q('[data-test=\"pending\"]') === null").value(), Json(true));
  EXPECT_TRUE(h.unanswered_dialogs().empty());
  (void)h.invoke("drop_database", Json{{"name", db}});
}

}  // namespace
}  // namespace vdb::test
