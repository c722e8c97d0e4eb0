// End-to-end scenarios of the catalog browser: the sidebar tree, the objects,
// structure and definition tabs and the new-database dialog, driven through
// the page's own controls in the real program against the test server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "db/pool.h"
#include "db/run_statement.h"
#include "db/sql_text.h"
#include "tests/shell/e2e_steps.h"

namespace vdb::test {
namespace {

// The process id goes into the names of the databases and accounts these scenarios create, so two
// runs against the same server keep apart. These constants are initialized in the order they are
// defined, so kDb, kOddDb and the later kQ have to stay below what they are built from.
const std::string kTag = "cat_" + std::to_string(getpid());
const std::string kDb = kTag + "_shop";
// The name holds a single quote, a backtick and CJK letters at once. SQL text has to pass it
// through quote_ident() and page scripts through js(); pasting it in raw would end the surrounding
// literal early.
const std::string kOddDb = kTag + "_q'u`o_数据";
const std::string kOddTable = "t'a`b_表";
const std::string kOddView = "v'`视图";

// The values are passed by position, so their order has to follow ConnectionConfig. The port is
// read as an int and then narrowed, which means a number above 65535 would wrap around instead of
// being refused.
ConnectionConfig config_of(const Json& j) {
  return ConnectionConfig{j["name"], j["host"], static_cast<uint16_t>(j["port"].get<int>()), j["user"],
                          j["password"], j["defaultDb"]};
}

// Runs `sql` (several statements allowed) on the test server, outside the program.
void admin(const std::string& sql) {
  // A failing ASSERT here returns from admin() alone. The calling test is marked as failed but
  // carries on with its next line.
  Result<Pool> pool = Pool::create(config_of(test_server_config()));
  ASSERT_TRUE(pool.ok()) << pool.error();
  {
    // The inner block ends the life of the connection before pool->close() runs below.
    Result<PooledConnection> conn = pool->acquire();
    ASSERT_TRUE(conn.ok()) << conn.error();
    // The setup texts hold many statements in one string, and the server rejects text after the
    // first semicolon unless this option is on. Because it is all one session, a USE or SET
    // SESSION in the text applies to the statements after it.
    ASSERT_TRUE(conn->set_multi_statements(true).ok());
    Result<uint64_t> r = run_plain_text(*conn, sql);
    ASSERT_TRUE(r.ok()) << r.error() << "\n  in: " << sql;
  }
  pool->close();
}

// The cell at `row`, `col` of what `sql` returns, or "ERR: ..." / "NO ROW".
std::string admin_cell(const std::string& sql, size_t col = 0, size_t row = 0) {
  // The check uses a pool of its own, so it sees what the server has stored and not what the page
  // or the program's connection believes. Failures come back as text, which makes a comparison
  // with an expected value fail and show the reason.
  Result<Pool> pool = Pool::create(config_of(test_server_config()));
  if (!pool.ok()) return "ERR: " + pool.error();
  std::string out;
  {
    Result<PooledConnection> conn = pool->acquire();
    if (!conn.ok()) return "ERR: " + conn.error();
    Result<QueryResult> r = run_statement(*conn, sql);
    // The row count is tested before the row is indexed, and the column count before the cell. "NO
    // ROW" therefore also stands for a row that exists but has too few columns.
    if (!r.ok()) out = "ERR: " + r.error();
    else if (r->rows.size() <= row || r->rows[row].size() <= col) out = "NO ROW";
    else out = r->rows[row][col];
  }
  pool->close();
  return out;
}

// Saves the connection `server` through the connection dialog and connects.
void connect_through_dialog(Harness& h, const Json& server) {
  save_and_connect(h, server, "new-conn");
  // kDb was created by SetUpTestSuite, so its row in the sidebar shows that the connection works
  // and the list of databases has arrived. A test that connects this way needs that database to
  // exist still.
  ASSERT_TRUE(wait_js(h, "dbRow(" + js(kDb) + ") !== undefined")) << page_text(h);
}

// The databases are made once for the whole suite, so tests see what earlier ones left behind. The
// browsing test counts the seeded objects and has to run first: the save test adds a view and a
// table, and the drop test removes a trigger and an event for good. googletest runs the tests in
// the order of their definition unless told to shuffle.
class CatalogEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string d = quote_ident(kDb);
    const std::string o = quote_ident(kOddDb);
    // The order of the statements matters. USE comes before the unqualified names. The sql_mode is
    // set just before f_or, because a routine stores the mode it was created under, and the time
    // zone just before ev_zone, because an event stores its zone. Some names repeat across kinds:
    // orders is a table and a trigger, p_tidy a procedure and an event, so finding an object by
    // name without its kind is ambiguous.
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
    // Dropping a database takes its tables, views, routines, triggers and events along. Accounts
    // belong to the whole server and stay, so the tests that create them drop them on their own.
    admin("DROP DATABASE IF EXISTS " + quote_ident(kDb) + "; DROP DATABASE IF EXISTS " + quote_ident(kOddDb) + ";");
  }
};

// Opens a database's tree and its objects tab by clicking its name.
void open_database(Harness& h, const std::string& db) {
  // One click on the name has two effects, the tree unfolding and the objects tab opening, and the
  // two waits below cover one each.
  expect_step(h, "click(dbRow(" + js(db) + ").querySelector('[data-test=\"side-db-name\"]'))");
  ASSERT_TRUE(wait_js(h, "dbRow(" + js(db) + ").parentElement.querySelectorAll('[data-test=\"side-group\"]').length === 5"))
      << page_text(h);
  // The tab can be on the page before its objects are there, so the wait also asks for a count
  // that is no longer blank.
  ASSERT_TRUE(wait_js(h, "q('[data-test=\"objects-tab\"]') !== null && q('[data-test=\"obj-count\"]').innerText !== ''"));
}


// Opens a group of a database's tree (its leaves show once it is open).
void open_group(Harness& h, const std::string& db, const std::string& group) {
  // A visible leaf means the group is already open. It is clicked only when no leaf is found,
  // since clicking the heading of an open group would fold it again. The database's tree has to be
  // open before this is called.
  expect_step(h, "const g = dbRow(" + js(db) + ").parentElement.querySelector('[data-group=\"" + group +
                     "\"] [data-test=\"side-group\"]'); if (!g.parentElement.querySelector('[data-test=\"side-leaf\"]')) g.click()");
}

// Right-clicks a leaf and picks a menu entry.
void leaf_menu(Harness& h, const std::string& kind, const std::string& name, const std::string& entry) {
  // A leaf exists on the page only while its group is open or a filter lists it, so callers use
  // open_group() or the filter first.
  ASSERT_TRUE(wait_js(h, "leaf(" + js(kind) + ", " + js(name) + ") !== undefined")) << page_text(h);
  expect_step(h, "rightClick(leaf(" + js(kind) + ", " + js(name) + "))");
  ASSERT_TRUE(h.wait_for("document.querySelector('.n-dropdown-option-body') !== null"));
  expect_step(h, "pickMenuItem(" + js(entry) + ")");
  // The wait for the menu to vanish matters to the next call: a menu still fading out would
  // satisfy its wait for an open menu, and the entry would be picked from the wrong one.
  ASSERT_TRUE(h.wait_for("document.querySelector('.n-dropdown-option-body') === null"));
}

// Opens an object's definition for editing from its sidebar menu and waits for its text.
void design(Harness& h, const std::string& kind, const std::string& name, const std::string& shows) {
  leaf_menu(h, kind, name, "Design");
  // The text in `shows` has to be typical of the wanted object. If the tab opened before contains
  // it too, the wait can end while that older definition is still showing.
  ASSERT_TRUE(wait_js(h, "q('[data-test=\"objdef-save\"]') !== null && editorText() !== null && editorText().includes(" +
                             js(shows) + ")"))
      << page_text(h);
}

// Clicks Save in the active definition tab and waits until the save has run.
void save_and_wait(Harness& h) {
  // The button is disabled while a save runs, but a quick save could begin and end between two
  // polls. The observer notes the disabled state in window.__saving whenever it happens. The flag
  // is reset first, because the previous save left it true, and the observer is attached before
  // the click so that the start is not missed.
  expect_step(h, "window.__saving = false; const b = q('[data-test=\"objdef-save\"]');"
                 "new MutationObserver(() => { if (b.disabled) window.__saving = true })"
                 ".observe(b, { attributes: true }); b.click()");
  // Both halves are needed: the button is also enabled before the save starts, and the flag is
  // already true while it still runs. The wait tells that the save has ended, not that it worked,
  // so callers look at error_bar() afterwards.
  ASSERT_TRUE(h.wait_for("window.__saving && !document.querySelector('[data-test=\"objdef-save\"]').disabled"))
      << page_text(h);
}

std::string error_bar(Harness& h) {
  // A bar that is fading out after the error was cleared no longer counts.
  Result<Json> r = h.eval_js("const e = document.querySelector('.error-bar:not(.errbar-leave-active)'); return e ? e.innerText : ''");
  // The result is empty when no bar is shown and also when the script itself fails. The save tests
  // therefore follow an empty bar with a look at the server through admin_cell().
  return r.ok() && r.value().is_string() ? r.value().get<std::string>() : "";
}

// This is the quoted form for identifier positions in SQL. Comparisons with information_schema
// columns take the plain kDb, because there the name is a string value.
const std::string kQ = quote_ident(kDb);

TEST_F(CatalogEndToEnd, BrowsesTheTreeTheObjectsAndTheirDefinitionsInBothThemes) {
  Harness h;
  connect_through_dialog(h, test_server_config("cat-e2e"));
  // The counts expected next are those of the seeded objects: the tables orders, Order_Items and
  // audit, the view v_sales, the routines p_tidy and f_or, the triggers orders and orders_b, and
  // the events p_tidy and ev_zone.
  open_database(h, kDb);
  // Five groups with their counts; open tables and views.
  ASSERT_TRUE(wait_js(h, "qa('[data-test=\"side-group-count\"]').map((e) => e.innerText).join(' ') === "
                         "'(3) (1) (2) (2) (2)'"))
      << page_text(h);
  // The groups come in a fixed order with tables and views first. The other three stay closed,
  // which the filter check at the end of this test relies on.
  expect_step(h, "qa('[data-test=\"side-group\"]').slice(0, 2).forEach((g) => g.click())");
  ASSERT_TRUE(wait_js(h, "leaf('TABLE', 'orders') !== undefined && leaf('VIEW', 'v_sales') !== undefined"));

  // The program starts in the dark theme, so that round comes first and its last step switches to
  // light. Swapping the two would leave the first wait below without its theme.
  for (const char* theme : {"dark", "light"}) {
    const std::string suffix = std::string("-") + theme;
    ASSERT_TRUE(h.wait_for(std::string("document.querySelector('.theme-") + theme + "') !== null"));
    // Tiles, with a table focused so the info panel shows it.
    expect_step(h, "click('[data-test=\"obj-view-grid\"]')");
    ASSERT_TRUE(wait_js(h, "q('[data-test=\"obj-tiles\"]') !== null"));
    // The key carries the kind as a prefix, so 'table:orders' cannot pick the tile of the trigger
    // that is also called orders.
    expect_step(h, "click(byData('obj-tile', 'key', 'table:orders'))");
    ASSERT_TRUE(wait_js(h, "q('[data-test=\"info-object\"]') !== null"));
    settle(h);
    ASSERT_TRUE(h.screenshot("catalog-tree-tiles" + suffix).ok());
    expect_step(h, "click('[data-test=\"obj-view-list\"]')");
    // The database holds 3 + 1 + 2 + 2 + 2 = 10 objects, and the wait is content with eight rows.
    ASSERT_TRUE(wait_js(h, "qa('[data-test=\"obj-row\"]').length >= 8"));
    settle(h);
    ASSERT_TRUE(h.screenshot("catalog-objects-list" + suffix).ok());
    // The button acts on the table focused among the tiles, so the focus has to outlive the change
    // to the list. 'free text' is the comment of the column note and appears once the columns have
    // been loaded.
    expect_step(h, "click('[data-test=\"obj-structure\"]')");
    ASSERT_TRUE(wait_js(h, "q('[data-test=\"structure-tab\"]') !== null && q('[data-test=\"structure-tab\"]').innerText.includes('free text')"));
    settle(h);
    ASSERT_TRUE(h.screenshot("catalog-structure" + suffix).ok());
    expect_step(h, "rightClick(leaf('VIEW', 'v_sales'))");
    ASSERT_TRUE(h.wait_for("document.querySelector('.n-dropdown-option-body') !== null"));
    expect_step(h, "pickMenuItem('View definition')");
    ASSERT_TRUE(wait_js(h, "editorText() !== null && editorText().includes('SELECT')")) << page_text(h);
    // Formatted with upper-case keywords; the server qualifies the table name
    // or not depending on the connection's current database.
    const std::string shown = step(h, "return editorText()").value().get<std::string>();
    EXPECT_TRUE(shown.find("FROM\n  `" + kDb + "`.`orders`") != std::string::npos ||
                shown.find("FROM\n  `orders`") != std::string::npos)
        << shown;
    settle(h);
    ASSERT_TRUE(h.screenshot("catalog-definition" + suffix).ok());
    // The round ends back on the objects tab, because the next one begins with that tab's own view
    // buttons. The tab is found by the database name in its label.
    expect_step(h, "click(qa('[data-test=\"tab\"]').find((t) => t.innerText.includes(" + js(kDb) + ")))");
    ASSERT_TRUE(wait_js(h, "q('[data-test=\"objects-tab\"]') !== null"));
    // The switch happens after the dark round alone. A second one after the light round would go
    // back to dark.
    if (std::string(theme) == "dark") expect_step(h, "click('[data-test=\"theme\"]')");
  }

  // The filter: counts of matches, closed groups listing their matches, no new-object buttons.
  expect_step(h, "type('[data-test=\"side-filter\"]', 'ord')");
  // The match ignores case: 'ord' finds orders and Order_Items among three tables and both
  // triggers. The function f_or contains 'or' but not 'ord', so the routines show 0 of 2.
  ASSERT_TRUE(wait_js(h, "qa('[data-test=\"side-group-count\"]').map((e) => e.innerText).join(' ') === "
                         "'(2/3) (0/1) (0/2) (2/2) (0/2)'"))
      << page_text(h);
  // The triggers group was never clicked open, yet orders_b must be listed while the filter is
  // set. The table audit must be gone although its group is open.
  EXPECT_EQ(step(h, "return [leaf('TABLE','orders'), leaf('TABLE','Order_Items'), leaf('TRIGGER','orders_b')]"
                    ".every((e) => e !== undefined) && leaf('TABLE','audit') === undefined"
                    " && qa('[data-test=\"side-new-object\"]').length === 0")
                .value(),
            Json(true));
  expect_step(h, "type('[data-test=\"side-filter\"]', '')");
}

TEST_F(CatalogEndToEnd, SavesDefinitionsWithoutLosingOrChangingThem) {
  // The account exists to hold an EXECUTE grant on p_tidy, which is counted after the saves.
  // my_view is given a known value, so that overwriting it by the template further down would
  // show.
  admin("DROP USER IF EXISTS '" + kTag + "_runner'@'%'; CREATE USER '" + kTag + "_runner'@'%';"
        "GRANT EXECUTE ON PROCEDURE " + kQ + ".p_tidy TO '" + kTag + "_runner'@'%';"
        "CREATE VIEW " + kQ + ".my_view AS SELECT 'keep me' AS k; CREATE TABLE " + kQ + ".some_table (x INT);");
  Harness h;
  connect_through_dialog(h, test_server_config("cat-save"));
  open_database(h, kDb);
  // design() needs the leaves to be visible, so the four groups it is used on are opened up front.
  for (const char* g : {"views", "routines", "triggers", "events"}) open_group(h, kDb, g);

  // A view: the changed text reaches the server.
  design(h, "VIEW", "v_sales", "SELECT");
  // The new text names the view and the table without a database, so the save has to run it inside
  // the tab's own database. The server prints the alias back in backticks, which is why the check
  // looks for them.
  expect_step(h, "setEditor('CREATE VIEW v_sales AS SELECT id, total * 2 AS doubled FROM orders')");
  save_and_wait(h);
  EXPECT_EQ(error_bar(h), "");
  EXPECT_NE(admin_cell("SHOW CREATE VIEW " + kQ + ".v_sales", 1).find("AS `doubled`"), std::string::npos);

  // A procedure saved unchanged keeps its grant; one saved with a syntax error stays as it was.
  design(h, "PROCEDURE", "p_tidy", "SET x = n");
  // Nothing was edited, so the text goes back as it was loaded, and any change on the server would
  // come from the save itself.
  save_and_wait(h);
  EXPECT_EQ(error_bar(h), "");
  // The grant is a row in mysql.procs_priv. Dropping and recreating a procedure can remove that
  // row, so a count of 1 shows that the save kept it.
  const std::string grant = "SELECT COUNT(*) FROM mysql.procs_priv WHERE Db = '" + kDb + "' AND Routine_name = 'p_tidy'";
  EXPECT_EQ(admin_cell(grant), "1");
  expect_step(h, "setEditor('CREATE PROCEDURE p_tidy(IN n INT) BEGIN SELEC n; END')");
  save_and_wait(h);
  // 1064 is the server's number for a syntax error. The checks after it show that the old body and
  // the grant are still there, and that the editor keeps the rejected text so it can be corrected.
  EXPECT_NE(error_bar(h).find("1064"), std::string::npos) << error_bar(h);
  EXPECT_NE(admin_cell("SHOW CREATE PROCEDURE " + kQ + ".p_tidy", 2).find("SET x = n"), std::string::npos);
  EXPECT_EQ(admin_cell(grant), "1");
  EXPECT_NE(step(h, "return editorText()").value().get<std::string>().find("SELEC n"), std::string::npos);

  // A function using || (OR under its own empty sql_mode) and an event made at +05:00, saved unchanged.
  design(h, "FUNCTION", "f_or", "a || b");
  save_and_wait(h);
  EXPECT_EQ(error_bar(h), "");
  // The value tells the two meanings of || apart: 0 OR 2 gives 1, while joining the strings would
  // give '02' and return 2.
  EXPECT_EQ(admin_cell("SELECT " + kQ + ".f_or(0, 2)"), "1");
  EXPECT_EQ(admin_cell("SHOW CREATE FUNCTION " + kQ + ".f_or", 1), "");
  design(h, "EVENT", "ev_zone", "STARTS");
  save_and_wait(h);
  EXPECT_EQ(error_bar(h), "");
  // Column 2 is the event's time zone and column 3 its statement. Both are checked, because the
  // same STARTS text stored under another zone would mean a different moment.
  EXPECT_EQ(admin_cell("SHOW CREATE EVENT " + kQ + ".ev_zone", 2), "+05:00");
  EXPECT_NE(admin_cell("SHOW CREATE EVENT " + kQ + ".ev_zone", 3).find("STARTS '2031-01-01 10:00:00'"), std::string::npos);
  EXPECT_EQ(admin_cell("SELECT STARTS FROM information_schema.EVENTS WHERE EVENT_SCHEMA = '" + kDb + "' AND EVENT_NAME = 'ev_zone'"),
            "2031-01-01 10:00:00");

  // The first of two triggers saved unchanged stays first.
  design(h, "TRIGGER", "orders", "SET NEW.note");
  // A trigger that is recreated without a position goes behind the others of the same table, time
  // and event. The order would then read orders_b,orders.
  save_and_wait(h);
  EXPECT_EQ(error_bar(h), "");
  EXPECT_EQ(admin_cell("SELECT GROUP_CONCAT(TRIGGER_NAME ORDER BY ACTION_ORDER) FROM information_schema.TRIGGERS "
                       "WHERE TRIGGER_SCHEMA = '" + kDb + "'"),
            "orders,orders_b");

  // The new-view template cannot overwrite a view of the example name.
  expect_step(h, "click(qa('[data-test=\"side-new-object\"]').find((b) => b.dataset.kind === 'VIEW'))");
  // The template starts with a plain CREATE VIEW, so the server itself refuses the save when the
  // name is taken. The existing view must still return its old value.
  ASSERT_TRUE(wait_js(h, "editorText() !== null && editorText().startsWith('CREATE VIEW `my_view` AS')")) << page_text(h);
  save_and_wait(h);
  EXPECT_NE(error_bar(h).find("already exists"), std::string::npos) << error_bar(h);
  EXPECT_EQ(admin_cell("SELECT k FROM " + kQ + ".my_view"), "keep me");
  admin("DROP USER IF EXISTS '" + kTag + "_runner'@'%'");
}

TEST_F(CatalogEndToEnd, AnAccountThatMayNotSetTheDefinerKeepsTheView) {
  const std::string user = kTag + "_lim";
  // The account has full rights on this one database but no server-wide right to create objects in
  // another account's name. The view belongs to root@localhost, so saving it with its definer has
  // to fail.
  admin("DROP USER IF EXISTS '" + user + "'@'%'; CREATE USER '" + user + "'@'%' IDENTIFIED BY 'lim-pw';"
        "GRANT ALL PRIVILEGES ON " + kQ + ".* TO '" + user + "'@'%';"
        "CREATE OR REPLACE DEFINER = 'root'@'localhost' VIEW " + kQ + ".v_owned AS SELECT 7 AS seven;");
  Json server = test_server_config("cat-limited");
  // Only the program logs in as the limited account. admin() and admin_cell() go on using the test
  // server's own settings.
  server["user"] = user;
  server["password"] = "lim-pw";
  Harness h;
  connect_through_dialog(h, server);
  open_database(h, kDb);
  open_group(h, kDb, "views");
  design(h, "VIEW", "v_owned", "seven");
  save_and_wait(h);
  // The server's refusal names the SUPER privilege. The two checks below show that the view was
  // neither lost nor handed over to the limited account, as a save without the DEFINER clause
  // would have done.
  EXPECT_NE(error_bar(h).find("SUPER"), std::string::npos) << error_bar(h);
  EXPECT_EQ(admin_cell("SELECT seven FROM " + kQ + ".v_owned"), "7");
  EXPECT_NE(admin_cell("SHOW CREATE VIEW " + kQ + ".v_owned", 1).find("DEFINER=`root`@`localhost`"), std::string::npos);
  admin("DROP USER IF EXISTS '" + user + "'@'%'; DROP VIEW IF EXISTS " + kQ + ".v_owned");
}

TEST_F(CatalogEndToEnd, DropsOnlyWhatTheUserPickedAndOnlyAfterYes) {
  Harness h;
  connect_through_dialog(h, test_server_config("cat-drop"));
  open_database(h, kDb);
  expect_step(h, "click('[data-test=\"obj-view-grid\"]')");
  const auto count = [&](const std::string& sql) { return admin_cell(sql); };
  const std::string trigger = "SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = '" + kDb +
                              "' AND TRIGGER_NAME = 'orders'";
  const std::string table = "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" + kDb +
                            "' AND TABLE_NAME = 'orders'";
  // The trigger named like the table: No drops nothing, Yes drops the trigger alone.
  ASSERT_TRUE(wait_js(h, "byData('obj-tile', 'key', 'trigger:orders') !== undefined"));
  expect_step(h, "click(byData('obj-tile', 'key', 'trigger:orders'))");
  // Delete acts on the focused object, so the info panel has to show the trigger before the button
  // is clicked.
  ASSERT_TRUE(wait_js(h, "q('[data-test=\"info-object\"]').innerText.includes('Trigger')"));
  // The answer is set before the click, because the click is what brings up the question.
  h.answer_next_dialog(false);
  expect_step(h, "click('[data-test=\"obj-delete\"]')");
  ASSERT_TRUE(h.pump_until([&] { return h.unanswered_dialogs().empty(); }));
  // The condition is never true, so the five rounds run their full time, about half a second in
  // all. A drop started in spite of the No would have that long to reach the server before the
  // count is taken.
  for (int i = 0; i < 5; ++i) h.pump_until([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(count(trigger), "1");
  h.answer_next_dialog(true);
  expect_step(h, "click('[data-test=\"obj-delete\"]')");
  // The server is asked again until the trigger is gone. An "ERR: ..." from admin_cell() is not
  // "0", so a failing query cannot pass for a finished drop.
  ASSERT_TRUE(h.pump_until([&] { return count(trigger) == "0"; }));
  EXPECT_EQ(count(table), "1");
  ASSERT_TRUE(wait_js(h, "byData('obj-tile', 'key', 'trigger:orders') === undefined && "
                         "byData('obj-tile', 'key', 'table:orders') !== undefined"));

  // The event that shares its name with a procedure.
  expect_step(h, "click(byData('obj-tile', 'key', 'event:p_tidy'))");
  h.answer_next_dialog(true);
  expect_step(h, "click('[data-test=\"obj-delete\"]')");
  const std::string event = "SELECT COUNT(*) FROM information_schema.EVENTS WHERE EVENT_SCHEMA = '" + kDb + "' AND EVENT_NAME = 'p_tidy'";
  ASSERT_TRUE(h.pump_until([&] { return count(event) == "0"; }));
  // The procedure of the same name must still be there, which shows that the drop went by kind as
  // well as by name.
  EXPECT_EQ(count("SELECT COUNT(*) FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = '" + kDb +
                  "' AND ROUTINE_NAME = 'p_tidy'"),
            "1");
  EXPECT_TRUE(h.unanswered_dialogs().empty());
}

TEST_F(CatalogEndToEnd, CreatesADatabaseWithItsCharsetAndDropsItAfterAsking) {
  const std::string db = kTag + "_new";
  // This database is outside what TearDownTestSuite drops. The test removes it itself through the
  // page, in the Yes part below.
  admin("DROP DATABASE IF EXISTS " + quote_ident(db));
  Harness h;
  connect_through_dialog(h, test_server_config("cat-newdb"));
  expect_step(h, "click('[data-test=\"side-new-db\"]')");
  ASSERT_TRUE(h.wait_for("document.querySelector('[data-test=\"newdb-name\"]') !== null"));
  // The dialog starts on utf8mb4 with its default collation.
  ASSERT_TRUE(wait_js(h, "q('[data-test=\"newdb-charset\"]').innerText.includes('utf8mb4')"));
  expect_step(h, "type('[data-test=\"newdb-name\"]', " + js(db) + ")");
  // The lists scroll virtually: type to bring the wanted entry into view.
  expect_step(h, "click(q('[data-test=\"newdb-charset\"]').querySelector('.n-base-selection'))");
  expect_step(h, "type(q('[data-test=\"newdb-charset\"]').querySelector('input'), 'latin1')");
  ASSERT_TRUE(wait_js(h, "qa('.n-base-select-option').some((o) => o.innerText.trim() === 'latin1')"))
      << step(h, "return qa('.n-base-select-option').length + ' ' + (q('.n-base-select-menu') ? q('.n-base-select-menu').innerText.slice(0, 300) : 'no menu')").value();
  expect_step(h, "click(qa('.n-base-select-option').find((o) => o.innerText.trim() === 'latin1'))");
  // Choosing a character set also selects its default collation. The wait makes sure the collation
  // list belongs to latin1 before it is opened.
  ASSERT_TRUE(wait_js(h, "q('[data-test=\"newdb-collation\"]').innerText.includes('latin1_swedish_ci')"));
  expect_step(h, "click(q('[data-test=\"newdb-collation\"]').querySelector('.n-base-selection'))");
  expect_step(h, "type(q('[data-test=\"newdb-collation\"]').querySelector('input'), 'latin1_bin')");
  ASSERT_TRUE(wait_js(h, "qa('.n-base-select-option').some((o) => o.innerText.trim() === 'latin1_bin')"));
  expect_step(h, "click(qa('.n-base-select-option').find((o) => o.innerText.trim() === 'latin1_bin'))");
  settle(h);
  ASSERT_TRUE(h.screenshot("catalog-new-database").ok());
  expect_step(h, "click('[data-test=\"newdb-create\"]')");
  ASSERT_TRUE(wait_js(h, "dbRow(" + js(db) + ") !== undefined")) << page_text(h);
  // latin1_bin is not the default collation of latin1, so this result shows that the second choice
  // reached the server too.
  EXPECT_EQ(admin_cell("SELECT CONCAT(DEFAULT_CHARACTER_SET_NAME, ' ', DEFAULT_COLLATION_NAME) FROM "
                       "information_schema.SCHEMATA WHERE SCHEMA_NAME = '" + db + "'"),
            "latin1 latin1_bin");

  const std::string exists = "SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '" + db + "'";
  h.answer_next_dialog(false);
  expect_step(h, "rightClick(dbRow(" + js(db) + "))");
  ASSERT_TRUE(h.wait_for("document.querySelector('.n-dropdown-option-body') !== null"));
  expect_step(h, "pickMenuItem('Drop database')");
  ASSERT_TRUE(h.pump_until([&] { return h.unanswered_dialogs().empty(); }));
  for (int i = 0; i < 5; ++i) h.pump_until([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(admin_cell(exists), "1");
  // The menu from the first attempt has to be gone, or the wait after the next right-click could
  // be met by the old one.
  ASSERT_TRUE(h.wait_for("document.querySelector('.n-dropdown-option-body') === null"));
  h.answer_next_dialog(true);
  expect_step(h, "rightClick(dbRow(" + js(db) + "))");
  ASSERT_TRUE(h.wait_for("document.querySelector('.n-dropdown-option-body') !== null"));
  expect_step(h, "pickMenuItem('Drop database')");
  ASSERT_TRUE(wait_js(h, "dbRow(" + js(db) + ") === undefined")) << page_text(h);
  EXPECT_EQ(admin_cell(exists), "0");

  // Deleting a saved connection asks too: No keeps it, Yes removes it.
  const std::string conn = "byData('side-conn', 'conn', 'cat-newdb')";
  ASSERT_TRUE(h.wait_for("document.querySelector('.n-dropdown-option-body') === null"));
  h.answer_next_dialog(false);
  // `conn` is a piece of script, not a value: it looks the entry up anew wherever it is inserted,
  // so the later checks see the current sidebar.
  expect_step(h, "rightClick(" + conn + ")");
  ASSERT_TRUE(h.wait_for("document.querySelector('.n-dropdown-option-body') !== null"));
  expect_step(h, "pickMenuItem('Delete')");
  ASSERT_TRUE(h.pump_until([&] { return h.unanswered_dialogs().empty(); }));
  for (int i = 0; i < 5; ++i) h.pump_until([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_TRUE(wait_js(h, conn + " !== undefined"));
  ASSERT_TRUE(h.wait_for("document.querySelector('.n-dropdown-option-body') === null"));
  h.answer_next_dialog(true);
  expect_step(h, "rightClick(" + conn + ")");
  ASSERT_TRUE(h.wait_for("document.querySelector('.n-dropdown-option-body') !== null"));
  expect_step(h, "pickMenuItem('Delete')");
  ASSERT_TRUE(wait_js(h, conn + " === undefined")) << page_text(h);
  EXPECT_TRUE(h.unanswered_dialogs().empty());
}

TEST_F(CatalogEndToEnd, NamesWithQuotesBackticksAndCjkWorkInEveryView) {
  Harness h;
  connect_through_dialog(h, test_server_config("cat-odd"));
  // The palette's database entry opens that database's objects tab.
  expect_step(h, "window.dispatchEvent(new KeyboardEvent('keydown', { key: 'k', ctrlKey: true, bubbles: true }))");
  ASSERT_TRUE(wait_js(h, "byData('palette-entry', 'key', " + js("db:" + kOddDb) + ") !== undefined"));
  expect_step(h, "click(byData('palette-entry', 'key', " + js("db:" + kOddDb) + "))");
  ASSERT_TRUE(wait_js(h, "q('[data-test=\"objects-tab\"]') !== null && activeTab().includes(" + js(kOddDb) + ")"))
      << page_text(h);
  // The tab may come up as tiles or as a list, so either form of the table's entry is accepted.
  // The next step switches to tiles, which the click after it needs.
  ASSERT_TRUE(wait_js(h, "byData('obj-tile', 'key', " + js("table:" + kOddTable) + ") !== undefined || "
                         "byData('obj-row', 'key', " + js("table:" + kOddTable) + ") !== undefined"))
      << page_text(h);
  expect_step(h, "click('[data-test=\"obj-view-grid\"]')");
  expect_step(h, "click(byData('obj-tile', 'key', " + js("table:" + kOddTable) + "))");
  expect_step(h, "click('[data-test=\"obj-structure\"]')");
  ASSERT_TRUE(wait_js(h, "q('[data-test=\"structure-tab\"]') !== null && q('[data-test=\"structure-tab\"]').innerText.includes('名前')"))
      << page_text(h);
  // The page must show both names in their plain form, without SQL quoting or escapes.
  EXPECT_NE(page_text(h).find(kOddDb + "." + kOddTable), std::string::npos);

  // The tree: expand, filter by a CJK letter, open the view's definition.
  expect_step(h, "click(dbRow(" + js(kOddDb) + "))");
  // The five groups are there even though this database holds just one table and one view.
  ASSERT_TRUE(wait_js(h, "dbRow(" + js(kOddDb) + ").parentElement.querySelectorAll('[data-test=\"side-group\"]').length === 5"));
  expect_step(h, "type('[data-test=\"side-filter\"]', '视图')");
  // The letters occur in the view's name but not in the table's. The views group was not clicked
  // open, so the leaf is visible because of the filter, and leaf_menu() can use it directly.
  ASSERT_TRUE(wait_js(h, "leaf('VIEW', " + js(kOddView) + ") !== undefined && leaf('TABLE', " + js(kOddTable) + ") === undefined"));
  leaf_menu(h, "VIEW", kOddView, "View definition");
  ASSERT_TRUE(wait_js(h, "editorText() !== null && editorText().includes('one')")) << page_text(h);
  EXPECT_EQ(error_bar(h), "");
  settle(h);
  ASSERT_TRUE(h.screenshot("catalog-odd-names").ok());
}

}  // namespace
}  // namespace vdb::test
