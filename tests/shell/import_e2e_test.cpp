// The import dialog end to end: the real program connects to the test server,
// the user opens "Import SQL…" from the top bar, picks a script, watches it
// run and reads the failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tests/shell/e2e_support.h"
#include "tests/shell/harness.h"

namespace vdb::test {
namespace {

const char* const kHelpers = R"JS(
  const q = (sel) => document.querySelector(sel);
  const click = (sel) => {
    const el = q(sel);
    if (!el) throw 'no element ' + sel;
    el.click();
  };
  const type = (sel, value) => {
    const root = q(sel);
    if (!root) throw 'no element ' + sel;
    const el = root.matches('input,textarea') ? root : root.querySelector('input,textarea');
    el.focus();
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, String(value));
    el.dispatchEvent(new Event('input', { bubbles: true }));
    el.dispatchEvent(new Event('change', { bubbles: true }));
    el.blur();
  };
  const pickMenuItem = (label) => {
    const item = [...document.querySelectorAll('.n-dropdown-option-body')].find((e) => e.textContent.includes(label));
    if (!item) throw 'no menu item ' + label;
    item.click();
  };
  const buttonWith = (text) => [...document.querySelectorAll('button')].find((b) => b.textContent.includes(text));
)JS";

void step(Harness& h, const std::string& body) {
  Result<Json> r = h.eval_js(std::string(kHelpers) + body);
  ASSERT_TRUE(r.ok()) << r.error() << "\n  in step: " << body;
}

std::string page_text(Harness& h) {
  Result<Json> r = h.eval_js("return document.body.innerText");
  return r.ok() && r.value().is_string() ? r.value().get<std::string>() : std::string();
}

void settle(Harness& h) {
  ASSERT_TRUE(h.wait_for(
      "![...document.querySelectorAll('[class]')].some((e) => /-(enter|leave)-(from|active|to)\\b/.test(e.className))"
      " && document.getAnimations().every((a) => a.playState !== 'running' ||"
      " a.effect.getComputedTiming().iterations === Infinity)"));
}

TEST(ImportEndToEnd, ImportsAScriptWithProgressAndShowsItsFailures) {
  const Json server = test_server_config("e2e-import");
  const std::string db = "imp_e2e_" + std::to_string(getpid());
  Harness h;
  ASSERT_TRUE(h.wait_for("document.querySelector('.welcome') !== null"));

  step(h, "click('[data-test=\"welcome-new-conn\"]')");
  ASSERT_TRUE(h.wait_for("document.querySelector('[data-test=\"conn-host\"]') !== null"));
  step(h, "type('[data-test=\"conn-name\"]', " + Json(server["name"]).dump() + ");"
          "type('[data-test=\"conn-host\"]', " + Json(server["host"]).dump() + ");"
          "type('[data-test=\"conn-port\"]', " + Json(server["port"]).dump() + ");"
          "type('[data-test=\"conn-user\"]', " + Json(server["user"]).dump() + ");"
          "type('[data-test=\"conn-password\"]', " + Json(server["password"]).dump() + ");"
          "click('[data-test=\"conn-save-connect\"]')");
  ASSERT_TRUE(h.wait_for("document.querySelector('[data-test=\"tab-strip\"]') !== null")) << page_text(h);
  ASSERT_TRUE(h.invoke("execute_raw", {{"sql", "DROP DATABASE IF EXISTS " + db}}).ok());
  ASSERT_TRUE(h.invoke("execute_raw", {{"sql", "CREATE DATABASE " + db}}).ok());
  // The database tree selects the target; until it is drawn, select it in the store.
  step(h, "document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('app').currentDb = " +
              Json(db).dump());

  std::string script = "CREATE TABLE people (id INT PRIMARY KEY, name VARCHAR(40));\n";
  for (int i = 0; i < 400; ++i) {
    script += "INSERT INTO people VALUES (" + std::to_string(i) + ",'person " + std::to_string(i) + "');\n";
  }
  script += "INSERT INTO people VALUES (7,'again');\nSELECT * FROM nowhere;\nCREATE VIEW grown AS SELECT COUNT(*) n FROM people;\n";
  const std::string path = (h.data_dir() / "people.sql").string();
  std::ofstream(path) << script;

  step(h, "buttonWith('Database').click()");
  ASSERT_TRUE(h.wait_for("document.querySelector('.n-dropdown-option-body') !== null"));
  step(h, "pickMenuItem('Import SQL')");
  ASSERT_TRUE(h.wait_for("document.querySelector('[data-test=\"import-dialog\"]') !== null"));
  h.answer_next_dialog(path);
  step(h, "click('[data-test=\"import-browse\"]')");
  ASSERT_TRUE(h.wait_for("document.querySelector('[data-test=\"import-path\"] input').value.endsWith('people.sql')"));
  step(h, "click('[data-test=\"import-start\"]')");
  ASSERT_TRUE(h.wait_for("document.querySelector('[data-test=\"import-log\"]').innerText.includes('Import finished')"))
      << page_text(h);
  const std::string log = h.eval_js("return document.querySelector('[data-test=\"import-log\"]').innerText")
                              .value()
                              .get<std::string>();
  EXPECT_NE(log.find("Import finished · 402 ok, 2 failed, 404 total"), std::string::npos) << log;
  EXPECT_NE(log.find("Failure log saved: "), std::string::npos) << log;
  settle(h);
  ASSERT_TRUE(h.screenshot("import-dialog-dark").ok());

  step(h, "click('[data-test=\"import-failed\"]')");
  ASSERT_TRUE(h.wait_for("document.querySelector('[data-test=\"import-failures\"]') !== null"));
  const std::string failures = h.eval_js("return document.querySelector('[data-test=\"import-failures\"]').innerText")
                                   .value()
                                   .get<std::string>();
  EXPECT_NE(failures.find("Duplicate entry '7'"), std::string::npos) << failures;
  EXPECT_NE(failures.find("SELECT * FROM nowhere"), std::string::npos) << failures;
  settle(h);
  ASSERT_TRUE(h.screenshot("import-failures-dark").ok());
  step(h, "click('[data-test=\"import-open-log\"]')");
  ASSERT_TRUE(h.pump_until([&] { return !h.desktop_requests().empty(); }));
  EXPECT_EQ(h.desktop_requests().front().rfind("reveal_item_in_dir " + (h.data_dir() / "logs").string(), 0), 0u)
      << h.desktop_requests().front();

  step(h, "click('[data-test=\"theme\"]')");
  ASSERT_TRUE(h.wait_for("document.querySelector('.theme-light') !== null"));
  settle(h);
  ASSERT_TRUE(h.screenshot("import-failures-light").ok());
  step(h, "document.querySelector('[data-test=\"import-failures\"] .n-base-close').click()");
  ASSERT_TRUE(h.wait_for("document.querySelector('[data-test=\"import-failures\"]') === null"));
  settle(h);
  ASSERT_TRUE(h.screenshot("import-dialog-light").ok());
  EXPECT_TRUE(h.invoke("execute_raw", {{"sql", "DROP DATABASE " + db}}).ok());
}

}  // namespace
}  // namespace vdb::test
