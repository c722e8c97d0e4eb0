// End-to-end scenarios of the catalog browser: the sidebar tree, the objects,
// structure and definition tabs and the new-database dialog, driven through
// the page's own controls in the real program against the test server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "db/pool.h"
#include "db/run_statement.h"
#include "db/sql_text.h"
#include "tests/shell/e2e_support.h"
#include "tests/shell/harness.h"

namespace vdb::test {
namespace {

const std::string kTag = "cat_" + std::to_string(getpid());
const std::string kDb = kTag + "_shop";
const std::string kOddDb = kTag + "_q'u`o_数据";
const std::string kOddTable = "t'a`b_表";
const std::string kOddView = "v'`视图";

ConnectionConfig config_of(const Json& j) {
  return ConnectionConfig{j["name"], j["host"], static_cast<uint16_t>(j["port"].get<int>()), j["user"],
                          j["password"], j["defaultDb"]};
}

// Runs `sql` (several statements allowed) on the test server, outside the program.
void admin(const std::string& sql) {
  Result<Pool> pool = Pool::create(config_of(test_server_config()));
  ASSERT_TRUE(pool.ok()) << pool.error();
  {
    Result<PooledConnection> conn = pool->acquire();
    ASSERT_TRUE(conn.ok()) << conn.error();
    ASSERT_TRUE(conn->set_multi_statements(true).ok());
    Result<uint64_t> r = run_plain_text(*conn, sql);
    ASSERT_TRUE(r.ok()) << r.error() << "\n  in: " << sql;
  }
  pool->close();
}

// The cell at `row`, `col` of what `sql` returns, or "ERR: ..." / "NO ROW".
std::string admin_cell(const std::string& sql, size_t col = 0, size_t row = 0) {
  Result<Pool> pool = Pool::create(config_of(test_server_config()));
  if (!pool.ok()) return "ERR: " + pool.error();
  std::string out;
  {
    Result<PooledConnection> conn = pool->acquire();
    if (!conn.ok()) return "ERR: " + conn.error();
    Result<QueryResult> r = run_statement(*conn, sql);
    if (!r.ok()) out = "ERR: " + r.error();
    else if (r->rows.size() <= row || r->rows[row].size() <= col) out = "NO ROW";
    else out = r->rows[row][col];
  }
  pool->close();
  return out;
}

const char* const kPageHelpers = R"JS(
  const q = (sel) => document.querySelector(sel);
  const all = (sel) => [...document.querySelectorAll(sel)];
  const click = (sel) => {
    const el = typeof sel === 'string' ? q(sel) : sel;
    if (!el) throw 'no element ' + sel;
    el.click();
  };
  const byData = (test, key, value) => all('[data-test="' + test + '"]').find((e) => e.dataset[key] === value);
  const type = (sel, value) => {
    const root = typeof sel === 'string' ? q(sel) : sel;
    if (!root) throw 'no element ' + sel;
    const el = root.matches('input,textarea') ? root : root.querySelector('input,textarea');
    el.focus();
    const proto = el.tagName === 'TEXTAREA' ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, String(value));
    el.dispatchEvent(new Event('input', { bubbles: true }));
    el.dispatchEvent(new Event('change', { bubbles: true }));
  };
  const rightClick = (el) => {
    if (!el) throw 'no element to right-click';
    const r = el.getBoundingClientRect();
    el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2,
      clientX: r.left + 12, clientY: r.top + 6 }));
  };
  const pickMenuItem = (label) => {
    const item = all('.n-dropdown-option-body').find((e) => e.textContent.trim().endsWith(label));
    if (!item) throw 'no menu item ' + label + ' in ' + all('.n-dropdown-option-body').map((e) => e.textContent).join('|');
    item.click();
  };
  const dbRow = (name) => byData('side-db', 'db', name);
  const leaf = (kind, name) => all('[data-test="side-leaf"]').find((e) => e.dataset.kind === kind && e.dataset.name === name);
  const setEditor = (text) => {
    const el = q('.cm-content');
    if (!el) throw 'no editor';
    el.focus();
    document.execCommand('selectAll');
    document.execCommand('insertText', false, text);
  };
  const editorText = () => q('.cm-content') ? all('.cm-content .cm-line').map((l) => l.textContent).join('\n') : null;
  const activeTab = () => q('[data-test="tab"].active') ? q('[data-test="tab"].active').innerText : '';
)JS";

Result<Json> step(Harness& h, const std::string& body) { return h.eval_js(std::string(kPageHelpers) + body); }

void expect_step(Harness& h, const std::string& body) {
  Result<Json> r = step(h, body);
  ASSERT_TRUE(r.ok()) << r.error() << "\n  in step: " << body;
}

bool wait_js(Harness& h, const std::string& cond) {
  return h.wait_for("(() => {" + std::string(kPageHelpers) + " return " + cond + "; })()");
}

std::string page_text(Harness& h) {
  Result<Json> r = h.eval_js("return document.body.innerText");
  return r.ok() && r.value().is_string() ? r.value().get<std::string>() : std::string();
}

std::string js(const std::string& s) { return Json(s).dump(); }

void settle(Harness& h) {
  ASSERT_TRUE(h.wait_for(
      "![...document.querySelectorAll('[class]')].some((e) => /-(enter|leave)-(from|active|to)\\b/.test(e.className))"
      " && document.getAnimations().every((a) => a.playState !== 'running' ||"
      " a.effect.getComputedTiming().iterations === Infinity)"));
}

// Saves the connection `server` through the connection dialog and connects.
void connect_through_dialog(Harness& h, const Json& server) {
  ASSERT_TRUE(h.wait_for("document.querySelector('[data-test=\"new-conn\"]') !== null"));
  expect_step(h, "click('[data-test=\"new-conn\"]')");
  ASSERT_TRUE(h.wait_for("document.querySelector('[data-test=\"conn-host\"]') !== null"));
  expect_step(h, "type('[data-test=\"conn-name\"]', " + Json(server["name"]).dump() + ");"
                 "type('[data-test=\"conn-host\"]', " + Json(server["host"]).dump() + ");"
                 "type('[data-test=\"conn-port\"]', " + Json(server["port"]).dump() + ");"
                 "type('[data-test=\"conn-user\"]', " + Json(server["user"]).dump() + ");"
                 "type('[data-test=\"conn-password\"]', " + Json(server["password"]).dump() + ");");
  expect_step(h, "click('[data-test=\"conn-save-connect\"]')");
  ASSERT_TRUE(wait_js(h, "dbRow(" + js(kDb) + ") !== undefined")) << page_text(h);
}

class CatalogEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string d = quote_ident(kDb);
    const std::string o = quote_ident(kOddDb);
    admin("DROP DATABASE IF EXISTS " + d + "; DROP DATABASE IF EXISTS " + o + ";"
          "CREATE DATABASE " + d + " DEFAULT CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;"
          "USE " + d + ";"
          "CREATE TABLE orders (id INT AUTO_INCREMENT PRIMARY KEY, total DECIMAL(10,2) NOT NULL DEFAULT 0, "
          "  note VARCHAR(40) NULL COMMENT 'free text') COMMENT='customer orders';"
          "CREATE TABLE Order_Items (id INT PRIMARY KEY, order_id INT, qty INT);"
          "CREATE TABLE audit (id INT);"
          "INSERT INTO orders (total) VALUES (1), (2), (3);"
          "CREATE VIEW v_sales AS SELECT id, total FROM orders;"
          "CREATE PROCEDURE p_tidy(IN n INT) BEGIN DECLARE x INT; SET x = n; SELECT x; END;"
          "CREATE TRIGGER orders BEFORE INSERT ON orders FOR EACH ROW SET NEW.note = 'a';"
          "CREATE TRIGGER orders_b BEFORE INSERT ON orders FOR EACH ROW SET NEW.note = CONCAT(NEW.note, 'b');"
          "CREATE EVENT p_tidy ON SCHEDULE EVERY 1 DAY DISABLE DO DELETE FROM audit;"
          "SET SESSION sql_mode = '';"
          "CREATE FUNCTION f_or(a INT, b INT) RETURNS INT DETERMINISTIC RETURN a || b;"
          "SET SESSION time_zone = '+05:00';"
          "CREATE EVENT ev_zone ON SCHEDULE EVERY 1 DAY STARTS '2031-01-01 10:00:00' DISABLE DO DELETE FROM audit;"
          "CREATE DATABASE " + o + ";"
          "CREATE TABLE " + o + "." + quote_ident(kOddTable) + " (`i'd` INT PRIMARY KEY, `名前` VARCHAR(10));"
          "CREATE VIEW " + o + "." + quote_ident(kOddView) + " AS SELECT 1 AS one;");
  }
  static void TearDownTestSuite() {
    admin("DROP DATABASE IF EXISTS " + quote_ident(kDb) + "; DROP DATABASE IF EXISTS " + quote_ident(kOddDb) + ";");
  }
};

// Opens a database's tree and its objects tab by clicking its name.
void open_database(Harness& h, const std::string& db) {
  expect_step(h, "click(dbRow(" + js(db) + ").querySelector('[data-test=\"side-db-name\"]'))");
  ASSERT_TRUE(wait_js(h, "dbRow(" + js(db) + ").parentElement.querySelectorAll('[data-test=\"side-group\"]').length === 5"))
      << page_text(h);
  ASSERT_TRUE(wait_js(h, "q('[data-test=\"objects-tab\"]') !== null && q('[data-test=\"obj-count\"]').innerText !== ''"));
}

TEST_F(CatalogEndToEnd, BrowsesTheTreeTheObjectsAndTheirDefinitionsInBothThemes) {
  Harness h;
  connect_through_dialog(h, test_server_config("cat-e2e"));
  open_database(h, kDb);
  // Five groups with their counts; open tables and views.
  ASSERT_TRUE(wait_js(h, "all('[data-test=\"side-group-count\"]').map((e) => e.innerText).join(' ') === "
                         "'(3) (1) (2) (2) (2)'"))
      << page_text(h);
  expect_step(h, "all('[data-test=\"side-group\"]').slice(0, 2).forEach((g) => g.click())");
  ASSERT_TRUE(wait_js(h, "leaf('TABLE', 'orders') !== undefined && leaf('VIEW', 'v_sales') !== undefined"));

  for (const char* theme : {"dark", "light"}) {
    const std::string suffix = std::string("-") + theme;
    ASSERT_TRUE(h.wait_for(std::string("document.querySelector('.theme-") + theme + "') !== null"));
    // Tiles, with a table focused so the info panel shows it.
    expect_step(h, "click('[data-test=\"obj-view-grid\"]')");
    ASSERT_TRUE(wait_js(h, "q('[data-test=\"obj-tiles\"]') !== null"));
    expect_step(h, "click(byData('obj-tile', 'key', 'table:orders'))");
    ASSERT_TRUE(wait_js(h, "q('[data-test=\"info-object\"]') !== null"));
    settle(h);
    ASSERT_TRUE(h.screenshot("catalog-tree-tiles" + suffix).ok());
    expect_step(h, "click('[data-test=\"obj-view-list\"]')");
    ASSERT_TRUE(wait_js(h, "all('[data-test=\"obj-row\"]').length >= 8"));
    settle(h);
    ASSERT_TRUE(h.screenshot("catalog-objects-list" + suffix).ok());
    expect_step(h, "click('[data-test=\"obj-structure\"]')");
    ASSERT_TRUE(wait_js(h, "q('[data-test=\"structure-tab\"]') !== null && q('[data-test=\"structure-tab\"]').innerText.includes('free text')"));
    settle(h);
    ASSERT_TRUE(h.screenshot("catalog-structure" + suffix).ok());
    expect_step(h, "rightClick(leaf('VIEW', 'v_sales'))");
    ASSERT_TRUE(h.wait_for("document.querySelector('.n-dropdown-option-body') !== null"));
    expect_step(h, "pickMenuItem('View definition')");
    ASSERT_TRUE(wait_js(h, "editorText() !== null && editorText().includes('SELECT')")) << page_text(h);
    EXPECT_NE(step(h, "return editorText()").value().get<std::string>().find("FROM\n  `" + kDb + "`.`orders`"), std::string::npos);
    settle(h);
    ASSERT_TRUE(h.screenshot("catalog-definition" + suffix).ok());
    expect_step(h, "click(all('[data-test=\"tab\"]').find((t) => t.innerText.includes(" + js(kDb) + ")))");
    ASSERT_TRUE(wait_js(h, "q('[data-test=\"objects-tab\"]') !== null"));
    if (std::string(theme) == "dark") expect_step(h, "click('[data-test=\"theme\"]')");
  }

  // The filter: counts of matches, closed groups listing their matches, no new-object buttons.
  expect_step(h, "type('[data-test=\"side-filter\"]', 'ord')");
  ASSERT_TRUE(wait_js(h, "all('[data-test=\"side-group-count\"]').map((e) => e.innerText).join(' ') === "
                         "'(2/3) (0/1) (0/2) (2/2) (0/2)'"))
      << page_text(h);
  EXPECT_EQ(step(h, "return [leaf('TABLE','orders'), leaf('TABLE','Order_Items'), leaf('TRIGGER','orders_b')]"
                    ".every((e) => e !== undefined) && leaf('TABLE','audit') === undefined"
                    " && all('[data-test=\"side-new-object\"]').length === 0")
                .value(),
            Json(true));
  expect_step(h, "type('[data-test=\"side-filter\"]', '')");
}

}  // namespace
}  // namespace vdb::test
