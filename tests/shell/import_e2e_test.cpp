// The import dialog end to end: the real program connects to the test server,
// the user opens "Import SQL…" from the top bar, picks a script, watches it
// run and reads the failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tests/shell/e2e_steps.h"

namespace vdb::test {
namespace {

// Imports a script with two statements that must fail and checks the totals, the failure list and
// the log file. The failures come before the last statement, so the totals also show that the
// import carries on after an error.
TEST(ImportEndToEnd, ImportsAScriptWithProgressAndShowsItsFailures) {
  const Json server = test_server_config("e2e-import");
  // The process id lets several runs share one server without dropping each other's database.
  const std::string db = "imp_e2e_" + std::to_string(getpid());
  Harness h;
  ASSERT_TRUE(h.wait_for("document.querySelector('.welcome') !== null"));

  save_and_connect(h, server);
  ASSERT_TRUE(h.wait_for("document.querySelector('[data-test=\"tab-strip\"]') !== null")) << page_text(h);
  ASSERT_TRUE(h.invoke("execute_raw", {{"sql", "DROP DATABASE IF EXISTS " + db}}).ok());
  ASSERT_TRUE(h.invoke("execute_raw", {{"sql", "CREATE DATABASE " + db}}).ok());
  // The database tree selects the target; until it is drawn, select it in the store.
  expect_step(h, "document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('app').currentDb = " +
              Json(db).dump());

  std::string script = "CREATE TABLE people (id INT PRIMARY KEY, name VARCHAR(40));\n";
  // One INSERT per row, with ids 0 to 399, gives the progress display many statements to count.
  for (int i = 0; i < 400; ++i) {
    script += "INSERT INTO people VALUES (" + std::to_string(i) + ",'person " + std::to_string(i) + "');\n";
  }
  // Id 7 is already in the table and "nowhere" does not exist, so those two fail; the view works.
  // That makes 1 + 400 + 1 = 402 good statements and 404 in total.
  script += "INSERT INTO people VALUES (7,'again');\nSELECT * FROM nowhere;\nCREATE VIEW grown AS SELECT COUNT(*) n FROM people;\n";
  // Inside the harness's data directory, so the script is removed together with it.
  const std::string path = (h.data_dir() / "people.sql").string();
  // The unnamed stream is closed at the end of this statement, so the whole script is on disk
  // before the dialog reads it.
  std::ofstream(path) << script;

  expect_step(h, "buttonWith('Database').click()");
  ASSERT_TRUE(h.wait_for("document.querySelector('.n-dropdown-option-body') !== null"));
  expect_step(h, "pickMenuItem('Import SQL')");
  ASSERT_TRUE(h.wait_for("document.querySelector('[data-test=\"import-dialog\"]') !== null"));
  // Must be queued before the click, since a dialog that finds no answer is treated as cancelled
  // and the path would stay empty.
  h.answer_next_dialog(path);
  expect_step(h, "click('[data-test=\"import-browse\"]')");
  ASSERT_TRUE(h.wait_for("document.querySelector('[data-test=\"import-path\"] input').value.endsWith('people.sql')"));
  expect_step(h, "click('[data-test=\"import-start\"]')");
  ASSERT_TRUE(h.wait_for("document.querySelector('[data-test=\"import-log\"]').innerText.includes('Import finished')"))
      << page_text(h);
  const std::string log = h.eval_js("return document.querySelector('[data-test=\"import-log\"]').innerText")
                              .value()
                              .get<std::string>();
  EXPECT_NE(log.find("Import finished · 402 ok, 2 failed, 404 total"), std::string::npos) << log;
  EXPECT_NE(log.find("Failure log saved: "), std::string::npos) << log;
  settle(h);
  ASSERT_TRUE(h.screenshot("import-dialog-dark").ok());

  expect_step(h, "click('[data-test=\"import-failed\"]')");
  ASSERT_TRUE(h.wait_for("document.querySelector('[data-test=\"import-failures\"]') !== null"));
  const std::string failures = h.eval_js("return document.querySelector('[data-test=\"import-failures\"]').innerText")
                                   .value()
                                   .get<std::string>();
  // This is the server's own message for the repeated key; the next check looks for the text of
  // the failing statement itself.
  EXPECT_NE(failures.find("Duplicate entry '7'"), std::string::npos) << failures;
  EXPECT_NE(failures.find("SELECT * FROM nowhere"), std::string::npos) << failures;
  settle(h);
  ASSERT_TRUE(h.screenshot("import-failures-dark").ok());
  expect_step(h, "click('[data-test=\"import-open-log\"]')");
  ASSERT_TRUE(h.pump_until([&] { return !h.desktop_requests().empty(); }));
  // The prefix test pins the folder, logs under the data directory, and leaves the log's file name
  // open.
  EXPECT_EQ(h.desktop_requests().front().rfind("reveal_item_in_dir " + (h.data_dir() / "logs").string(), 0), 0u)
      << h.desktop_requests().front();

  // The theme is switched with the failure list still open, so the list is pictured in light first
  // and the dialog behind it after the list is closed.
  expect_step(h, "click('[data-test=\"theme\"]')");
  ASSERT_TRUE(h.wait_for("document.querySelector('.theme-light') !== null"));
  settle(h);
  ASSERT_TRUE(h.screenshot("import-failures-light").ok());
  expect_step(h, "document.querySelector('[data-test=\"import-failures\"] .n-base-close').click()");
  ASSERT_TRUE(h.wait_for("document.querySelector('[data-test=\"import-failures\"]') === null"));
  settle(h);
  ASSERT_TRUE(h.screenshot("import-dialog-light").ok());
  // Runs while the harness is still alive, because the command goes through the page's connection.
  EXPECT_TRUE(h.invoke("execute_raw", {{"sql", "DROP DATABASE " + db}}).ok());
}

}  // namespace
}  // namespace vdb::test
