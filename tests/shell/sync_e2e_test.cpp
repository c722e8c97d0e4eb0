// End-to-end scenario of the sync dialog: opened from the sidebar's database
// menu in the real program, copying a table and a view from the test server to
// the plain test server through a saved connection.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "test_support.h"
#include "tests/shell/e2e_steps.h"

namespace vdb::test {
namespace {

TEST(SyncEndToEnd, CopiesObjectsToAnotherServerFromTheSidebarMenu) {
  const Json server = test_server_config("e2e-sync");
  ASSERT_FALSE(server["host"].get<std::string>().empty()) << "VDB_TEST_MYSQL_* not set";
  // The process number keeps runs that share a test server out of each other's databases.
  const std::string db = "e2e_sync_" + std::to_string(getpid());
  admin_sql("DROP DATABASE IF EXISTS " + db + "; CREATE DATABASE " + db + "; CREATE TABLE " + db +
            ".t (id INT PRIMARY KEY, v VARCHAR(20)); INSERT INTO " + db + ".t VALUES (1,'a'),(2,'b'),(3,'c');"
            "CREATE VIEW " + db + ".vt AS SELECT id FROM " + db + ".t");
  const ConnectionConfig plain = plain_test_server();
  // The target database starts out empty on the second server, so whatever is found there at the
  // end was brought by the sync.
  admin_sql("DROP DATABASE IF EXISTS " + db + "; CREATE DATABASE " + db, plain);

  Harness h;
  save_and_connect(h, server, "new-conn");
  ASSERT_TRUE(wait_js(h, "dbRow(" + Json(db).dump() + ") !== undefined")) << page_text(h);
  // The target differs from the source in name and port alone, so host, user and password have to
  // be valid on both servers.
  Json target = server;
  target["name"] = "e2e-plain";
  target["port"] = plain.port;
  ASSERT_TRUE(h.invoke("save_connection", Json{{"cfg", target}}).ok());
  // The connection was saved by a direct command, behind the page's back. The store has to reload
  // its list before the dialog can offer the new target.
  expect_step(h, "await store().refreshConnections()");
  // The dialog lists what the tree has loaded: open the database first.
  expect_step(h, "click(dbRow(" + Json(db).dump() + ").querySelector('[data-test=\"side-db-name\"]') || dbRow(" +
              Json(db).dump() + "))");
  // The database holds a table and a view, and the expected length of 1 counts the table alone.
  ASSERT_TRUE(wait_js(h, "(store().node(" + Json(db).dump() + ") || {}).tables?.length === 1"));

  expect_step(h, "rightClick(dbRow(" + Json(db).dump() + "))");
  ASSERT_TRUE(h.wait_for("document.querySelector('.n-dropdown-option-body') !== null"));
  expect_step(h, "pickMenuItem('Sync to server…')");
  ASSERT_TRUE(wait_js(h, "q('[data-test=\"sync-start\"]') !== null"));
  // The test never picks a target database: the dialog has to propose the source's own name by
  // itself.
  ASSERT_TRUE(wait_js(h, "q('[data-test=\"sync-target-db\"]').innerText.includes(" + Json(db).dump() + ")"))
      << page_text(h);
  expect_step(h, "click('[data-test=\"sync-start\"]')");
  ASSERT_TRUE(wait_js(h, "q('[data-test=\"sync-log\"]').innerText.includes('Sync finished')")) << page_text(h);
  const std::string log = h.eval_js("return document.querySelector('[data-test=\"sync-log\"]').innerText").value();
  EXPECT_NE(log.find("Importing into target database"), std::string::npos) << log;
  EXPECT_NE(log.find("0 failed"), std::string::npos) << log;
  // The values are joined in id order, so a missing or altered row changes the text. The count
  // below then reads through the copied view, which works only if its table arrived on this server
  // too.
  EXPECT_EQ(admin_value("SELECT GROUP_CONCAT(v ORDER BY id) FROM " + db + ".t", plain), "a,b,c");
  EXPECT_EQ(admin_value("SELECT COUNT(*) FROM " + db + ".vt", plain), "3");
  ASSERT_TRUE(h.settle());
  ASSERT_TRUE(h.screenshot("sync-dialog-finished-dark").ok());
  expect_step(h, "click('[data-test=\"theme\"]')");
  ASSERT_TRUE(h.wait_for("document.body.classList.contains('theme-light')"));
  ASSERT_TRUE(h.settle());
  ASSERT_TRUE(h.screenshot("sync-dialog-finished-light").ok());

  admin_sql("DROP DATABASE IF EXISTS " + db);
  admin_sql("DROP DATABASE IF EXISTS " + db, plain);
}

}  // namespace
}  // namespace vdb::test
