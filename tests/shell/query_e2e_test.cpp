// End-to-end scenarios of the query tab and the table data tab: the real
// program against the test server, driven through the page's own controls.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/shell/e2e_support.h"
#include "tests/shell/harness.h"

namespace vdb::test {
namespace {

namespace fs = std::filesystem;

const char* const kHelpers = R"JS(
  const q = (sel) => document.querySelector(sel);
  const qa = (sel) => [...document.querySelectorAll(sel)];
  const click = (sel) => {
    const el = q(sel);
    if (!el) throw 'no element ' + sel;
    el.click();
  };
  const type = (sel, value) => {
    const root = typeof sel === 'string' ? q(sel) : sel;
    if (!root) throw 'no element ' + sel;
    const el = root.matches('input,textarea') ? root : root.querySelector('input,textarea');
    el.focus();
    const proto = el.tagName === 'TEXTAREA' ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, String(value));
    el.dispatchEvent(new Event('input', { bubbles: true }));
  };
  const key = (el, k) => el.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true }));
  // Replaces the SQL editor's text as an edit of the user's would, through the editor.
  const setSql = (text) => {
    const view = q('.cm-content').cmTile.root.view;
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text }, userEvent: 'input.type' });
  };
  const pickMenuItem = (label) => {
    const item = qa('.n-dropdown-option-body').find((e) => e.textContent.trim() === label);
    if (!item) throw 'no menu item ' + label;
    item.click();
  };
  const store = () => q('#app').__vue_app__.config.globalProperties.$pinia._s.get('app');
  const gridRows = (sel) => qa(sel + ' tbody tr').filter((tr) => !tr.querySelector('.n-data-table-empty'));
  const rowTexts = (sel) =>
    gridRows(sel).map((tr) => [...tr.querySelectorAll('td')].map((td) => td.innerText.trim()));
)JS";

Result<Json> step(Harness& h, const std::string& body) { return h.eval_js(std::string(kHelpers) + body); }

void expect_step(Harness& h, const std::string& body) {
  Result<Json> r = step(h, body);
  ASSERT_TRUE(r.ok()) << r.error() << "\n  in step: " << body;
}

Json value(Harness& h, const std::string& expr) {
  Result<Json> r = step(h, "return " + expr);
  return r.ok() ? r.value() : Json(r.error());
}

bool wait(Harness& h, const std::string& condition) {
  return h.wait_for("(() => {" + std::string(kHelpers) + " return " + condition + "})()");
}

std::string page_text(Harness& h) {
  Result<Json> r = h.eval_js("return document.body.innerText");
  return r.ok() && r.value().is_string() ? r.value().get<std::string>() : std::string();
}

void settle(Harness& h) {
  // Status notices fade after a few seconds; a screenshot shows the page under them.
  ASSERT_TRUE(h.wait_for("document.querySelector('.n-message') === null"));
  ASSERT_TRUE(h.wait_for(
      "![...document.querySelectorAll('[class]')].some((e) => /-(enter|leave)-(from|active|to)\\b/.test(e.className))"
      " && document.getAnimations().every((a) => a.playState !== 'running' ||"
      " a.effect.getComputedTiming().iterations === Infinity)"));
}

// Saves the test server through the connection dialog and connects to it.
void connect_page(Harness& h) {
  const Json server = test_server_config("e2e-query");
  ASSERT_FALSE(server["host"].get<std::string>().empty()) << "VDB_TEST_MYSQL_* not set";
  ASSERT_TRUE(h.wait_for("document.querySelector('.welcome') !== null"));
  expect_step(h, "click('[data-test=\"welcome-new-conn\"]')");
  ASSERT_TRUE(h.wait_for("document.querySelector('[data-test=\"conn-host\"]') !== null"));
  expect_step(h, "type('[data-test=\"conn-name\"]', " + Json(server["name"]).dump() + ");"
                 "type('[data-test=\"conn-host\"]', " + Json(server["host"]).dump() + ");"
                 "type('[data-test=\"conn-port\"]', " + Json(server["port"]).dump() + ");"
                 "type('[data-test=\"conn-user\"]', " + Json(server["user"]).dump() + ");"
                 "type('[data-test=\"conn-password\"]', " + Json(server["password"]).dump() + ");"
                 "click('[data-test=\"conn-save-connect\"]')");
  ASSERT_TRUE(h.wait_for("document.querySelector('[data-test=\"query-tab\"]') !== null")) << page_text(h);
}

void sql(Harness& h, const std::string& text, const std::string& db) {
  Result<Json> r = h.invoke("execute_write", Json{{"sql", text}, {"db", db}});
  ASSERT_TRUE(r.ok()) << r.error() << "\n  in: " << text;
}

Json rows_of(Harness& h, const std::string& select, const std::string& db) {
  Result<Json> r = h.invoke("execute", Json{{"sql", select}, {"db", db}});
  if (!r.ok()) return Json(r.error());
  return r.value()[0]["rows"];
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class QueryEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    connect_page(h);
    if (HasFatalFailure()) return;
    db = "e2e_query_" + std::to_string(getpid());
    (void)h.invoke("drop_database", Json{{"name", db}});
    Result<Json> r = h.invoke("create_database", Json{{"name", db}, {"charset", "utf8mb4"}, {"collation", "utf8mb4_general_ci"}});
    ASSERT_TRUE(r.ok()) << r.error();
    out = fs::temp_directory_path() / ("vdb-query-e2e-" + std::to_string(getpid()));
    fs::create_directories(out);
  }
  void TearDown() override {
    (void)h.invoke("drop_database", Json{{"name", db}});
    std::error_code ec;
    fs::remove_all(out, ec);
  }
  Harness h;
  std::string db;
  fs::path out;
};

TEST_F(QueryEndToEnd, RunsAQueryShowsErrorsAndSavesResultFiles) {
  sql(h, "CREATE TABLE p (id INT PRIMARY KEY, name VARCHAR(20), note TEXT);"
         "INSERT INTO p VALUES (1, 'alpha', 'say \"hi\", ok'), (2, 'beta', NULL), (3, 'gam<ma>', 'two\nlines')", db);
  expect_step(h, "store().tabs[0].db = " + Json(db).dump() + "; setSql('SELECT id, name, note FROM p ORDER BY id;')");
  expect_step(h, "click('[data-test=\"run\"]')");
  ASSERT_TRUE(wait(h, "gridRows('[data-test=\"result-grid\"]').length === 3")) << page_text(h);
  settle(h);
  EXPECT_EQ(value(h, "rowTexts('[data-test=\"result-grid\"]')[1]"), Json({"2", "2", "beta", "NULL"}));
  EXPECT_EQ(value(h, "q('[data-test=\"result-message\"]').innerText"), Json("3 row(s) returned"));
  EXPECT_EQ(value(h, "store().history[0]"), Json("SELECT id, name, note FROM p ORDER BY id;"));

  // Run twice at once: the second is refused while the first is under way.
  expect_step(h, "const s = store(); const id = s.tabs[0].id; s.runQuery(id); s.runQuery(id);");
  ASSERT_TRUE(wait(h, "!store().running"));

  for (const char* theme : {"dark", "light"}) {
    expect_step(h, std::string("store().settings.theme = '") + theme + "';"
                   "for (let i = 0; i < 3; i++) await new Promise((r) => requestAnimationFrame(r));");
    ASSERT_TRUE(wait(h, std::string("q('.theme-") + theme + "') !== null"));
    settle(h);
    ASSERT_TRUE(h.screenshot(std::string("query-tab-results-") + theme).ok());
  }

  // Save as CSV and as Excel XML through the save dialog.
  const fs::path csv = out / "result.csv";
  h.answer_next_dialog(csv.string());
  expect_step(h, "click('[data-test=\"export\"]')");
  ASSERT_TRUE(wait(h, "qa('.n-dropdown-option-body').length === 6"));
  expect_step(h, "pickMenuItem('CSV')");
  ASSERT_TRUE(h.pump_until([&] { return fs::exists(csv) && fs::file_size(csv) > 0; }));
  EXPECT_EQ(read_file(csv),
            "\xEF\xBB\xBF\"id\",\"name\",\"note\"\r\n\"1\",\"alpha\",\"say \"\"hi\"\", ok\"\r\n"
            "\"2\",\"beta\",\"NULL\"\r\n\"3\",\"gam<ma>\",\"two\nlines\"");
  const fs::path xls = out / "result.xls";
  h.answer_next_dialog(xls.string());
  expect_step(h, "click('[data-test=\"export\"]')");
  ASSERT_TRUE(wait(h, "qa('.n-dropdown-option-body').length === 6"));
  expect_step(h, "pickMenuItem('Excel (.xls)')");
  ASSERT_TRUE(h.pump_until([&] { return fs::exists(xls) && fs::file_size(xls) > 0; }));
  const std::string x = read_file(xls);
  EXPECT_NE(x.find("<Worksheet ss:Name=\"result\">"), std::string::npos) << x;
  EXPECT_NE(x.find("<Row><Cell><Data ss:Type=\"Number\">3</Data></Cell><Cell><Data ss:Type=\"String\">gam&lt;ma&gt;"
                   "</Data></Cell><Cell><Data ss:Type=\"String\">two\nlines</Data></Cell></Row>"),
            std::string::npos)
      << x;
  EXPECT_TRUE(h.unanswered_dialogs().empty());

  // The SQL INSERT file loads back into a table of the same shape, NUL bytes and times included.
  sql(h, "CREATE TABLE src (ts TIMESTAMP NULL, v VARCHAR(20));"
         "INSERT INTO src VALUES ('2024-01-05 10:20:30', CONCAT('a', CHAR(0), 'b\\\\\\'c')), (NULL, NULL);"
         "CREATE TABLE result LIKE src", db);
  expect_step(h, "setSql('SELECT ts, v FROM src ORDER BY ts')");
  expect_step(h, "click('[data-test=\"run\"]')");
  ASSERT_TRUE(wait(h, "!store().running && gridRows('[data-test=\"result-grid\"]').length === 2")) << page_text(h);
  const fs::path dump = out / "result.sql";
  h.answer_next_dialog(dump.string());
  expect_step(h, "click('[data-test=\"export\"]')");
  ASSERT_TRUE(wait(h, "qa('.n-dropdown-option-body').length === 6"));
  expect_step(h, "pickMenuItem('SQL INSERT')");
  ASSERT_TRUE(h.pump_until([&] { return fs::exists(dump) && fs::file_size(dump) > 0; }));
  const std::string dumped = read_file(dump);
  EXPECT_NE(dumped.find("SET time_zone='+00:00';\n"), std::string::npos) << dumped;
  EXPECT_NE(dumped.find("'a\\0b\\\\\\'c'"), std::string::npos) << dumped;
  sql(h, dumped, db);
  EXPECT_EQ(rows_of(h, "SELECT COUNT(*) FROM result r JOIN src s ON r.ts <=> s.ts AND BINARY r.v <=> BINARY s.v", db),
            Json::parse(R"([["2"]])"));

  // An error shows the server's own text and keeps the results.
  expect_step(h, "setSql('SELECT * FROM missing_table')");
  expect_step(h, "click('[data-test=\"run\"]')");
  ASSERT_TRUE(wait(h, "q('.error-bar') && q('.error-bar').innerText.includes(\"doesn't exist\")")) << page_text(h);
  EXPECT_EQ(value(h, "gridRows('[data-test=\"result-grid\"]').length"), Json(2));
}

TEST_F(QueryEndToEnd, PagesFiltersSortsEditsCommitsAndImportsTableData) {
  std::string values;
  for (int i = 1; i <= 250; ++i) values += (i > 1 ? "," : "") + std::string("(") + std::to_string(i) + ",'n" + std::to_string(i) + "'," + (i % 2 ? "1" : "0") + ")";
  sql(h, "CREATE TABLE items (id INT PRIMARY KEY, name VARCHAR(20), ok BOOLEAN, bits BIT(8), "
         "twice INT AS (id * 2) VIRTUAL);"
         "INSERT INTO items (id, name, ok) VALUES " + values, db);
  expect_step(h, "store().openTable(" + Json(db).dump() + ", 'items')");
  ASSERT_TRUE(wait(h, "gridRows('[data-test=\"data-grid\"]').length > 0 && q('[data-test=\"total\"]')")) << page_text(h);
  EXPECT_EQ(value(h, "q('[data-test=\"page-no\"]').innerText.trim()"), Json("1 / 2"));
  expect_step(h, "click('[data-test=\"next\"]')");
  ASSERT_TRUE(wait(h, "q('[data-test=\"page-no\"]').innerText.trim() === '2 / 2'"));
  ASSERT_TRUE(wait(h, "store().tabs.find((t) => t.kind === 'tableData').result.rows.length === 50"));
  EXPECT_EQ(value(h, "store().tabs.find((t) => t.kind === 'tableData').result.rows[0][0]"), Json("201"));

  // Filter, then sort descending by a header click.
  expect_step(h, "type('[data-test=\"filter\"]', 'id <= 3'); click('[data-test=\"search\"]')");
  ASSERT_TRUE(wait(h, "q('[data-test=\"total\"]') && q('[data-test=\"total\"]').innerText.trim() === '3 rows'")) << page_text(h);
  expect_step(h, "qa('[data-test=\"data-grid\"] th').find((th) => th.innerText.trim().startsWith('id')).click()");
  ASSERT_TRUE(wait(h, "store().tabs.find((t) => t.kind === 'tableData').orderDir === 'asc'"))
      << value(h, "[store().tabs.find((t) => t.kind === 'tableData').orderBy, store().tabs.find((t) => t.kind === 'tableData').orderDir, store().error]").dump();
  expect_step(h, "qa('[data-test=\"data-grid\"] th').find((th) => th.innerText.trim().startsWith('id')).click()");
  ASSERT_TRUE(wait(h, "store().tabs.find((t) => t.kind === 'tableData').result.rows[0][0] === '3'")) << page_text(h);

  // Rows 3, 2, 1: edit the name of 3, flip the boolean of 2, set bits of 2, delete 1, add 300.
  expect_step(h, R"(
    const cells = (r) => gridRows('[data-test="data-grid"]')[r].querySelectorAll('[data-test="cell"]');
    cells(0)[1].dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
  )");
  ASSERT_TRUE(wait(h, "q('.cell-editor input') !== null"));
  expect_step(h, "const i = q('.cell-editor input'); type(i, 'it\\'s \\\\ three'); key(i, 'Enter')");
  for (const auto& [col, text] : {std::pair{2, "true"}, std::pair{3, "6"}}) {
    expect_step(h, "gridRows('[data-test=\"data-grid\"]')[1].querySelectorAll('[data-test=\"cell\"]')[" +
                       std::to_string(col) + "].dispatchEvent(new MouseEvent('dblclick', { bubbles: true }))");
    ASSERT_TRUE(wait(h, "q('.cell-editor input') !== null"));
    expect_step(h, std::string("const i = q('.cell-editor input'); type(i, '") + text + "'); key(i, 'Enter')");
    ASSERT_TRUE(wait(h, "q('.cell-editor input') === null"));
  }
  expect_step(h, "gridRows('[data-test=\"data-grid\"]')[2].querySelector('[data-test=\"row-delete\"]').click()");
  expect_step(h, "click('[data-test=\"add-row\"]')");
  ASSERT_TRUE(wait(h, "q('[data-test=\"add-row-0\"]') !== null"));
  expect_step(h, "type('[data-test=\"add-row-0\"]', '300'); type('[data-test=\"add-row-1\"]', 'added');"
                 "type('[data-test=\"add-row-2\"]', 'false'); type('[data-test=\"add-row-3\"]', '5');"
                 "click('[data-test=\"add-row-ok\"]')");
  ASSERT_TRUE(wait(h, "q('[data-test=\"pending\"]') && q('[data-test=\"pending\"]').innerText.includes('4')")) << page_text(h);
  settle(h);
  for (const char* theme : {"dark", "light"}) {
    expect_step(h, std::string("store().settings.theme = '") + theme + "';"
                   "for (let i = 0; i < 3; i++) await new Promise((r) => requestAnimationFrame(r));");
    ASSERT_TRUE(wait(h, std::string("q('.theme-") + theme + "') !== null"));
    settle(h);
    ASSERT_TRUE(h.screenshot(std::string("data-tab-pending-") + theme).ok());
  }
  expect_step(h, "click('[data-test=\"commit\"]')");
  ASSERT_TRUE(wait(h, "!q('[data-test=\"pending\"]') && !store().running")) << page_text(h);
  EXPECT_EQ(value(h, "store().error"), Json(nullptr));
  EXPECT_EQ(rows_of(h, "SELECT id, name, ok, bits + 0, twice FROM items WHERE id IN (1, 2, 3, 300) ORDER BY id", db),
            Json::parse(R"([["2","n2","true","6","4"],["3","it's \\ three","true","NULL","6"],["300","added","false","5","600"]])"));

  // An editor opened on a NULL cell and left untouched keeps the NULL.
  ASSERT_TRUE(wait(h, "rowTexts('[data-test=\"data-grid\"]')[0] && rowTexts('[data-test=\"data-grid\"]')[0][5] === 'NULL'"))
      << value(h, "rowTexts('[data-test=\"data-grid\"]')").dump();
  expect_step(h, "gridRows('[data-test=\"data-grid\"]')[0].querySelectorAll('[data-test=\"cell\"]')[3]"
                 ".dispatchEvent(new MouseEvent('dblclick', { bubbles: true }))");
  ASSERT_TRUE(wait(h, "q('.cell-editor input') !== null && q('.cell-editor input').value === ''"));
  expect_step(h, "key(q('.cell-editor input'), 'Enter')");
  ASSERT_TRUE(wait(h, "q('.cell-editor input') === null"));
  EXPECT_EQ(value(h, "q('[data-test=\"pending\"]') === null"), Json(true));

  // Import a CSV: one transaction, a bad line names itself and writes nothing.
  const fs::path good = out / "good.csv";
  std::ofstream(good) << "id,name,ok\r\n401,\"csv, one\",1\r\n402,\"\",0\r\n";
  h.answer_next_dialog(good.string());
  expect_step(h, "click('[data-test=\"import-csv\"]')");
  ASSERT_TRUE(h.pump_until([&] { return rows_of(h, "SELECT COUNT(*) FROM items WHERE id > 400", db) == Json::parse(R"([["2"]])"); }));
  const fs::path bad = out / "bad.csv";
  std::ofstream(bad) << "id,name\n501,a\n502,b\n401,dup\n";
  h.answer_next_dialog(bad.string());
  expect_step(h, "click('[data-test=\"import-csv\"]')");
  ASSERT_TRUE(wait(h, "store().error !== null")) << page_text(h);
  const std::string error = value(h, "store().error").dump();
  EXPECT_EQ(error.rfind("\"CSV line 4: ", 0), 0u) << error;
  EXPECT_NE(error.find("Duplicate entry '401'"), std::string::npos) << error;
  EXPECT_EQ(rows_of(h, "SELECT COUNT(*) FROM items WHERE id > 500", db), Json::parse(R"([["0"]])"));
  EXPECT_TRUE(h.unanswered_dialogs().empty());
}

TEST_F(QueryEndToEnd, EditsTheExactRowOfATableWithoutKeyAndAsksBeforeDroppingEdits) {
  sql(h, "CREATE TABLE fruit (name VARCHAR(20), qty INT) COLLATE utf8mb4_general_ci;"
         "INSERT INTO fruit VALUES ('Apple', 1), ('apple', 1), ('apple ', 1)", db);
  expect_step(h, "const s = store(); s.openTable(" + Json(db).dump() + ", 'fruit')");
  ASSERT_TRUE(wait(h, "gridRows('[data-test=\"data-grid\"]').length === 3")) << page_text(h);
  expect_step(h, "type('[data-test=\"filter\"]', 'qty = 1'); click('[data-test=\"search\"]')");
  ASSERT_TRUE(wait(h, "!store().running"));
  // Change qty of the row whose name is 'apple ' (trailing blank).
  expect_step(h, R"(
    const t = store().tabs.find((t) => t.kind === 'tableData');
    const r = t.result.rows.findIndex((row) => row[0] === 'apple ');
    store().setCell(t.id, 'orig', r, 1, '7');
  )");
  expect_step(h, "click('[data-test=\"commit\"]')");
  ASSERT_TRUE(wait(h, "!q('[data-test=\"pending\"]') && !store().running")) << page_text(h);
  EXPECT_EQ(rows_of(h, "SELECT CONCAT('[', name, ']'), qty FROM fruit ORDER BY qty, BINARY name", db),
            Json::parse(R"([["[Apple]","1"],["[apple]","1"],["[apple ]","7"]])"));

  // Pending edit, close the tab, answer No: the tab and its edit stay.
  expect_step(h, "const t = store().tabs.find((t) => t.kind === 'tableData'); store().setCell(t.id, 'orig', 0, 1, '9')");
  h.answer_next_dialog(false);
  expect_step(h, "qa('[data-test=\"tab\"]').find((e) => e.innerText.includes('fruit')).querySelector('.close').click()");
  ASSERT_TRUE(h.pump_until([&] { return value(h, "store().tabs.length") == Json(2); }));
  for (int i = 0; i < 20; ++i) h.pump_until([] { return false; }, std::chrono::milliseconds(10));
  EXPECT_EQ(value(h, "store().tabs.some((t) => t.kind === 'tableData' && t.edits.size === 1)"), Json(true));
  EXPECT_TRUE(h.unanswered_dialogs().empty());
  h.answer_next_dialog(true);
  expect_step(h, "qa('[data-test=\"tab\"]').find((e) => e.innerText.includes('fruit')).querySelector('.close').click()");
  ASSERT_TRUE(wait(h, "store().tabs.length === 1"));
  EXPECT_EQ(rows_of(h, "SELECT qty FROM fruit WHERE qty = 9", db), Json::array());
}

// A large answer is read away from the page's main thread and kept packed; the
// grid, its pages and the result files read it as they read any result.
TEST_F(QueryEndToEnd, ShowsPagesAndSavesALargeResult) {
  sql(h, "CREATE TABLE big (n INT PRIMARY KEY, t VARCHAR(40)) CHARACTER SET utf8mb4;"
         "INSERT INTO big SELECT seq, IF(seq % 1000 = 0, 'NULL', CONCAT('\xC3\xBC', seq, ' \xE6\xBC\xA2')) FROM seq_1_to_60000",
      db);
  expect_step(h, "store().tabs[0].db = " + Json(db).dump() + "; setSql('SELECT n, t FROM big ORDER BY n LIMIT 60000')");
  expect_step(h, "click('[data-test=\"run\"]')");
  ASSERT_TRUE(wait(h, "!store().running && gridRows('[data-test=\"result-grid\"]').length > 0")) << page_text(h);
  EXPECT_EQ(value(h, "rowTexts('[data-test=\"result-grid\"]')[0]"), Json({"1", "1", "\xC3\xBC" "1 \xE6\xBC\xA2"}));
  EXPECT_EQ(value(h, "store().tabs[0].results[0].rows.length"), Json(60000));
  EXPECT_EQ(value(h, "store().tabs[0].results[0].rows[59998]"), Json({"59999", "\xC3\xBC" "59999 \xE6\xBC\xA2"}));
  EXPECT_EQ(value(h, "store().tabs[0].results[0].rows[59999]"), Json({"60000", "NULL"}));
  EXPECT_EQ(value(h, "store().tabs[0].results[0].rows[999]"), Json({"1000", "NULL"}));
  // Packed: each read of a row cuts a fresh array from the block's text.
  EXPECT_EQ(value(h, "(() => { const r = store().tabs[0].results[0].rows; return r[5] !== r[5]; })()"), Json(true));

  // The second page of the grid.
  expect_step(h, "qa('.n-pagination-item').find((e) => e.innerText.trim() === '2').click()");
  ASSERT_TRUE(wait(h, "rowTexts('[data-test=\"result-grid\"]')[0]?.[0] === '101'")) << page_text(h);
  EXPECT_EQ(value(h, "rowTexts('[data-test=\"result-grid\"]')[0]"), Json({"101", "101", "\xC3\xBC" "101 \xE6\xBC\xA2"}));

  const fs::path csv = out / "big.csv";
  h.answer_next_dialog(csv.string());
  expect_step(h, "click('[data-test=\"export\"]')");
  ASSERT_TRUE(wait(h, "qa('.n-dropdown-option-body').length === 6"));
  expect_step(h, "pickMenuItem('CSV')");
  ASSERT_TRUE(h.pump_until([&] { return fs::exists(csv) && fs::file_size(csv) > 1000000; }, std::chrono::seconds(60)));
  ASSERT_TRUE(wait(h, "store().status.includes('60000')")) << page_text(h);
  const std::string text = read_file(csv);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 60000);
  EXPECT_TRUE(text.ends_with("\r\n\"59999\",\"\xC3\xBC" "59999 \xE6\xBC\xA2\"\r\n\"60000\",\"NULL\""))
      << text.substr(text.size() - 60);
  EXPECT_NE(text.find("\r\n\"1000\",\"NULL\"\r\n"), std::string::npos);
}

}  // namespace
}  // namespace vdb::test
