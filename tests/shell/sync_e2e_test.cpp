// End-to-end scenario of the sync dialog: opened from the sidebar's database
// menu in the real program, copying a table and a view from the test server to
// the plain test server through a saved connection.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "test_support.h"
#include "tests/shell/e2e_support.h"
#include "tests/shell/harness.h"

namespace vdb::test {
namespace {

const char* const kSteps = R"JS(
  const q = (sel) => document.querySelector(sel);
  const all = (sel) => [...document.querySelectorAll(sel)];
  const click = (sel) => {
    const el = typeof sel === 'string' ? q(sel) : sel;
    if (!el) throw 'no element ' + sel;
    el.click();
  };
  const type = (sel, value) => {
    const root = q(sel);
    if (!root) throw 'no element ' + sel;
    const el = root.matches('input,textarea') ? root : root.querySelector('input,textarea');
    el.focus();
    const proto = el.tagName === 'TEXTAREA' ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, String(value));
    el.dispatchEvent(new Event('input', { bubbles: true }));
  };
  const rightClick = (el) => {
    if (!el) throw 'no element to right-click';
    const r = el.getBoundingClientRect();
    el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2,
      clientX: r.left + 12, clientY: r.top + 6 }));
  };
  const pickMenuItem = (label) => {
    const item = all('.n-dropdown-option-body').find((e) => e.textContent.trim().endsWith(label));
    if (!item) throw 'no menu item ' + label;
    item.click();
  };
  const dbRow = (name) => all('[data-test="side-db"]').find((e) => e.dataset.db === name);
  const store = () => q('#app').__vue_app__.config.globalProperties.$pinia._s.get('app');
)JS";

void step(Harness& h, const std::string& body) {
  Result<Json> r = h.eval_js(std::string(kSteps) + body);
  ASSERT_TRUE(r.ok()) << r.error() << "\n  in step: " << body;
}

bool wait_js(Harness& h, const std::string& cond) {
  return h.wait_for("(() => {" + std::string(kSteps) + " return " + cond + "; })()");
}

std::string page_text(Harness& h) {
  Result<Json> r = h.eval_js("return document.body.innerText");
  return r.ok() && r.value().is_string() ? r.value().get<std::string>() : std::string();
}

TEST(SyncEndToEnd, CopiesObjectsToAnotherServerFromTheSidebarMenu) {
  const Json server = test_server_config("e2e-sync");
  ASSERT_FALSE(server["host"].get<std::string>().empty()) << "VDB_TEST_MYSQL_* not set";
  const std::string db = "e2e_sync_" + std::to_string(getpid());
  admin_sql("DROP DATABASE IF EXISTS " + db + "; CREATE DATABASE " + db + "; CREATE TABLE " + db +
            ".t (id INT PRIMARY KEY, v VARCHAR(20)); INSERT INTO " + db + ".t VALUES (1,'a'),(2,'b'),(3,'c');"
            "CREATE VIEW " + db + ".vt AS SELECT id FROM " + db + ".t");
  const ConnectionConfig plain = plain_test_server();
  admin_sql("DROP DATABASE IF EXISTS " + db + "; CREATE DATABASE " + db, plain);

  Harness h;
  ASSERT_TRUE(h.wait_for("document.querySelector('[data-test=\"new-conn\"]') !== null"));
  step(h, "click('[data-test=\"new-conn\"]')");
  ASSERT_TRUE(h.wait_for("document.querySelector('[data-test=\"conn-host\"]') !== null"));
  step(h, "type('[data-test=\"conn-name\"]', " + Json(server["name"]).dump() + ");"
          "type('[data-test=\"conn-host\"]', " + Json(server["host"]).dump() + ");"
          "type('[data-test=\"conn-port\"]', " + Json(server["port"]).dump() + ");"
          "type('[data-test=\"conn-user\"]', " + Json(server["user"]).dump() + ");"
          "type('[data-test=\"conn-password\"]', " + Json(server["password"]).dump() + ");"
          "click('[data-test=\"conn-save-connect\"]')");
  ASSERT_TRUE(wait_js(h, "dbRow(" + Json(db).dump() + ") !== undefined")) << page_text(h);
  Json target = server;
  target["name"] = "e2e-plain";
  target["port"] = plain.port;
  ASSERT_TRUE(h.invoke("save_connection", Json{{"cfg", target}}).ok());
  step(h, "await store().refreshConnections()");
  // The dialog lists what the tree has loaded: open the database first.
  step(h, "click(dbRow(" + Json(db).dump() + ").querySelector('[data-test=\"side-db-name\"]') || dbRow(" +
              Json(db).dump() + "))");
  ASSERT_TRUE(wait_js(h, "(store().node(" + Json(db).dump() + ") || {}).tables?.length === 1"));

  step(h, "rightClick(dbRow(" + Json(db).dump() + "))");
  ASSERT_TRUE(h.wait_for("document.querySelector('.n-dropdown-option-body') !== null"));
  step(h, "pickMenuItem('Sync to server…')");
  ASSERT_TRUE(wait_js(h, "q('[data-test=\"sync-start\"]') !== null"));
  ASSERT_TRUE(wait_js(h, "q('[data-test=\"sync-target-db\"]').innerText.includes(" + Json(db).dump() + ")"))
      << page_text(h);
  step(h, "click('[data-test=\"sync-start\"]')");
  ASSERT_TRUE(wait_js(h, "q('[data-test=\"sync-log\"]').innerText.includes('Sync finished')")) << page_text(h);
  const std::string log = h.eval_js("return document.querySelector('[data-test=\"sync-log\"]').innerText").value();
  EXPECT_NE(log.find("Importing into target database"), std::string::npos) << log;
  EXPECT_NE(log.find("0 failed"), std::string::npos) << log;
  EXPECT_EQ(admin_value("SELECT GROUP_CONCAT(v ORDER BY id) FROM " + db + ".t", plain), "a,b,c");
  EXPECT_EQ(admin_value("SELECT COUNT(*) FROM " + db + ".vt", plain), "3");
  ASSERT_TRUE(h.settle());
  ASSERT_TRUE(h.screenshot("sync-dialog-finished-dark").ok());
  step(h, "click('[data-test=\"theme\"]')");
  ASSERT_TRUE(h.wait_for("document.body.classList.contains('theme-light')"));
  ASSERT_TRUE(h.settle());
  ASSERT_TRUE(h.screenshot("sync-dialog-finished-light").ok());

  admin_sql("DROP DATABASE IF EXISTS " + db);
  admin_sql("DROP DATABASE IF EXISTS " + db, plain);
}

}  // namespace
}  // namespace vdb::test
