// End-to-end scenarios of the query tab and the table data tab: the real
// program against the test server, driven through the page's own controls.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/shell/e2e_steps.h"
#include "tests/shell/process_tree.h"

namespace vdb::test {
namespace {

namespace fs = std::filesystem;

// Saves the test server through the connection dialog and connects to it.
void connect_page(Harness& h) {
  // The values go through the same dialog steps a user takes; the wait below is for the query tab,
  // which is what the tests work on.
  save_and_connect(h, test_server_config("e2e-query"));
  ASSERT_TRUE(h.wait_for("document.querySelector('[data-test=\"query-tab\"]') !== null")) << page_text(h);
}

// Sends the statements straight to the program's command, without the page's editor. A failing
// statement marks the test as failed but ends only this helper, so the caller runs on.
void sql(Harness& h, const std::string& text, const std::string& db) {
  Result<Json> r = h.invoke("execute_write", Json{{"sql", text}, {"db", db}});
  ASSERT_TRUE(r.ok()) << r.error() << "\n  in: " << text;
}

// Gives the rows of the first result set, with values as texts. On an error the message takes the
// place of the rows, so a comparison with expected rows fails and prints the reason.
Json rows_of(Harness& h, const std::string& select, const std::string& db) {
  Result<Json> r = h.invoke("execute", Json{{"sql", select}, {"db", db}});
  if (!r.ok()) return Json(r.error());
  return r.value()[0]["rows"];
}

// Gives the file's bytes unchanged, line ends included. A file that cannot be opened reads as an
// empty text.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A script giving, for the result grid, every header whose first-row cell
// does not share its left edge and width (within 1 px), every header in view
// without a cell and every cell without a header; empty when all line up. The
// grid may draw only the cells of the columns in view.
std::string misaligned_cells(int headers) {
  // Cells are paired with headers by column key and not by position, since fewer cells than
  // headers may be drawn. Each paired key leaves the map, so what remains at the end has no
  // header. A wrong number of headers returns a text instead of a list, which also fails a
  // comparison with the empty list.
  return R"(
    const heads = qa('[data-test="result-grid"] thead th');
    const cells = new Map([...gridRows('[data-test="result-grid"]')[0].children].map((e) => [e.dataset.colKey, e]));
    const view = q('[data-test="result-grid"] .n-data-table-base-table-body').getBoundingClientRect();
    if (heads.length !== )" + std::to_string(headers) + R"() return 'headers ' + heads.length;
    return heads.flatMap((head, i) => {
      const r = head.getBoundingClientRect();
      const cell = cells.get(head.dataset.colKey);
      cells.delete(head.dataset.colKey);
      if (!cell) return r.right > view.left && r.left < view.right ? [i + ': no cell in view'] : [];
      const c = cell.getBoundingClientRect();
      return Math.abs(r.left - c.left) > 1 || Math.abs(r.width - c.width) > 1
        ? [i + ': ' + r.left + '+' + r.width + ' / ' + c.left + '+' + c.width] : [];
    }).concat([...cells.keys()].map((k) => 'cell without header: ' + k));
  )";
}

// Gives each test its own connected page, a new database and a folder for files. Tests of one
// process run one after another, so they can share the two names, and TearDown has to clear both
// before the next test begins.
class QueryEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    connect_page(h);
    // An ASSERT inside connect_page leaves only that function. Without this check the set-up would
    // go on with a page that is not connected.
    if (HasFatalFailure()) return;
    // The process id keeps test programs that run at the same time on one server apart. The drop
    // that follows clears a database left under the same name; its result is ignored because there
    // usually is none.
    db = "e2e_query_" + std::to_string(getpid());
    (void)h.invoke("drop_database", Json{{"name", db}});
    Result<Json> r = h.invoke("create_database", Json{{"name", db}, {"charset", "utf8mb4"}, {"collation", "utf8mb4_general_ci"}});
    ASSERT_TRUE(r.ok()) << r.error();
    out = fs::temp_directory_path() / ("vdb-query-e2e-" + std::to_string(getpid()));
    fs::create_directories(out);
  }
  // GoogleTest calls this even when SetUp stopped at a fatal failure, so the database and the
  // folder may not exist. Neither a failed drop nor a failed removal is reported.
  void TearDown() override {
    (void)h.invoke("drop_database", Json{{"name", db}});
    std::error_code ec;
    fs::remove_all(out, ec);
  }
  // Lives from before SetUp until after TearDown, so both can send commands through it.
  Harness h;
  std::string db;
  fs::path out;
};

TEST_F(QueryEndToEnd, RunsAQueryShowsErrorsAndSavesResultFiles) {
  // The values hold a quote and a comma, a NULL, angle brackets and a line break: what CSV and XML
  // each have to treat in their own way.
  sql(h, "CREATE TABLE p (id INT PRIMARY KEY, name VARCHAR(20), note TEXT);"
         "INSERT INTO p VALUES (1, 'alpha', 'say \"hi\", ok'), (2, 'beta', NULL), (3, 'gam<ma>', 'two\nlines')", db);
  // Json(db).dump() turns the name into a quoted JavaScript string literal. The tab's database is
  // set in the store, so the unqualified table name is found there.
  expect_step(h, "store().tabs[0].db = " + Json(db).dump() + "; setSql('SELECT id, name, note FROM p ORDER BY id;')");
  expect_step(h, "click('[data-test=\"run\"]')");
  ASSERT_TRUE(wait_js(h, "gridRows('[data-test=\"result-grid\"]').length === 3")) << page_text(h);
  settle_notices(h);
  // The grid puts a row number in front of the data, so the second row reads number 2, id 2, beta,
  // NULL. The same extra column makes four headers of the three selected columns in the next
  // check.
  EXPECT_EQ(value(h, "rowTexts('[data-test=\"result-grid\"]')[1]"), Json({"2", "2", "beta", "NULL"}));
  // Three columns fill the grid's width, cells under their headers.
  EXPECT_EQ(step(h, misaligned_cells(4)).value(), Json::array());
  EXPECT_EQ(value(h, "q('[data-test=\"result-message\"]').innerText"), Json("3 row(s) returned"));
  EXPECT_EQ(value(h, "store().history[0]"), Json("SELECT id, name, note FROM p ORDER BY id;"));

  // Run twice at once: the second is refused while the first is under way.
  expect_step(h, "const s = store(); const id = s.tabs[0].id; s.runQuery(id); s.runQuery(id);");
  // The refused second call must not leave the tab marked as running, nor end the first run's mark
  // for good; the steps below need an idle page.
  ASSERT_TRUE(wait_js(h, "!store().running"));

  for (const char* theme : {"dark", "light"}) {
    // The theme is set in the store, so the loop need not know which one is active. Three
    // animation frames give the page time to redraw before its class is looked for and the picture
    // is taken.
    expect_step(h, std::string("store().settings.theme = '") + theme + "';"
                   "for (let i = 0; i < 3; i++) await new Promise((r) => requestAnimationFrame(r));");
    ASSERT_TRUE(wait_js(h, std::string("q('.theme-") + theme + "') !== null"));
    settle_notices(h);
    ASSERT_TRUE(h.screenshot(std::string("query-tab-results-") + theme).ok());
  }

  // Save as CSV and as Excel XML through the save dialog.
  const fs::path csv = out / "result.csv";
  // The answer has to be queued before the menu item is picked, because that click is what opens
  // the save dialog.
  h.answer_next_dialog(csv.string());
  expect_step(h, "click('[data-test=\"export\"]')");
  // Six drawn entries show that the menu is open; picking earlier would find no item.
  ASSERT_TRUE(wait_js(h, "qa('.n-dropdown-option-body').length === 6"));
  expect_step(h, "pickMenuItem('CSV')");
  // A file can exist before its content is written, so the wait asks for a size above zero as
  // well.
  ASSERT_TRUE(h.pump_until([&] { return fs::exists(csv) && fs::file_size(csv) > 0; }));
  // Expected are a UTF-8 byte order mark, quotes around every field and a doubled quote inside
  // one. Records are separated by CRLF with none after the last, while the break inside the note
  // stays a bare LF. SQL NULL is written as the text NULL.
  EXPECT_EQ(read_file(csv),
            "\xEF\xBB\xBF\"id\",\"name\",\"note\"\r\n\"1\",\"alpha\",\"say \"\"hi\"\", ok\"\r\n"
            "\"2\",\"beta\",\"NULL\"\r\n\"3\",\"gam<ma>\",\"two\nlines\"");
  const fs::path xls = out / "result.xls";
  h.answer_next_dialog(xls.string());
  expect_step(h, "click('[data-test=\"export\"]')");
  ASSERT_TRUE(wait_js(h, "qa('.n-dropdown-option-body').length === 6"));
  expect_step(h, "pickMenuItem('Excel (.xls)')");
  ASSERT_TRUE(h.pump_until([&] { return fs::exists(xls) && fs::file_size(xls) > 0; }));
  const std::string x = read_file(xls);
  EXPECT_NE(x.find("<Worksheet ss:Name=\"result\">"), std::string::npos) << x;
  // The id is a Number cell and the name a String cell, with its angle brackets written as
  // entities. The line break in the note is kept as it is.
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
  // The result shown before had three rows, so exactly two prove that the new query's result has
  // arrived.
  ASSERT_TRUE(wait_js(h, "!store().running && gridRows('[data-test=\"result-grid\"]').length === 2")) << page_text(h);
  const fs::path dump = out / "result.sql";
  h.answer_next_dialog(dump.string());
  expect_step(h, "click('[data-test=\"export\"]')");
  ASSERT_TRUE(wait_js(h, "qa('.n-dropdown-option-body').length === 6"));
  expect_step(h, "pickMenuItem('SQL INSERT')");
  ASSERT_TRUE(h.pump_until([&] { return fs::exists(dump) && fs::file_size(dump) > 0; }));
  const std::string dumped = read_file(dump);
  // A TIMESTAMP text is read in the session's time zone. Fixing the zone at UTC in the file makes
  // it load as the same moment whatever zone the loading session has.
  EXPECT_NE(dumped.find("SET time_zone='+00:00';\n"), std::string::npos) << dumped;
  // Without the C++ escapes the file holds 'a\0b\\\'c': the NUL byte as backslash and zero, then
  // the backslash and the quote each with a backslash in front.
  EXPECT_NE(dumped.find("'a\\0b\\\\\\'c'"), std::string::npos) << dumped;
  // The file's INSERT statements write to a table named result. It was created above with the
  // shape of src, so the file runs as it stands.
  sql(h, dumped, db);
  // `<=>` treats NULL as equal to NULL, so the row of two NULLs is counted too; with `=` the
  // answer would be 1. BINARY compares bytes, beyond what the collation holds equal.
  EXPECT_EQ(rows_of(h, "SELECT COUNT(*) FROM result r JOIN src s ON r.ts <=> s.ts AND BINARY r.v <=> BINARY s.v", db),
            Json::parse(R"([["2"]])"));

  // An error shows the server's own text and keeps the results.
  expect_step(h, "setSql('SELECT * FROM missing_table')");
  expect_step(h, "click('[data-test=\"run\"]')");
  ASSERT_TRUE(wait_js(h, "q('.error-bar') && q('.error-bar').innerText.includes(\"doesn't exist\")")) << page_text(h);
  // The two rows are those of the SELECT on src, still in the grid after the failed run.
  EXPECT_EQ(value(h, "gridRows('[data-test=\"result-grid\"]').length"), Json(2));
}

// A result of 20 columns: every cell sits under its own header, also after a
// sideways scroll, and a cut cell shows its whole text in a tooltip.
TEST_F(QueryEndToEnd, AWideResultKeepsCellsUnderTheirHeadersAndShowsCutText) {
  // Makes 21 columns, id, c1 to c19 and n, so the grid has 22 headers with its row number. Each
  // text names its own row and column, which shows a cell that lands in the wrong place: row 2 of
  // c1 is 'r2 c1 ' padded to 14 characters, 'r2 c1 wxyzwxyz'. Only c3 is 60 long, to be cut.
  std::string select = "SELECT seq AS id";
  for (int i = 1; i < 20; ++i) {
    select += ", RPAD(CONCAT('r', seq, ' c" + std::to_string(i) + " '), " + (i == 3 ? "60" : "14") + ", 'wxyz') AS c" +
              std::to_string(i);
  }
  // seq_1_to_40 is a virtual table of MariaDB's SEQUENCE engine, which supplies the numbers 1 to
  // 40 without any table being created.
  select += ", NULL AS n FROM seq_1_to_40";
  expect_step(h, "store().tabs[0].db = " + Json(db).dump() + "; setSql(" + js(select) + ")");
  expect_step(h, "click('[data-test=\"run\"]')");
  ASSERT_TRUE(wait_js(h, "!store().running && gridRows('[data-test=\"result-grid\"]').length > 5")) << page_text(h);
  const std::string misaligned = misaligned_cells(22);
  EXPECT_EQ(step(h, misaligned).value(), Json::array());
  // Rows of 34 px, one under the other: each row's cells share its top and height.
  EXPECT_EQ(step(h, R"(
    const rows = gridRows('[data-test="result-grid"]').slice(0, 3);
    const top0 = rows[0].children[0].getBoundingClientRect().top;
    return rows.map((tr) => [...new Set([...tr.children].map((e) => {
      const r = e.getBoundingClientRect();
      return Math.round(r.top - top0) + '+' + Math.round(r.height);
    }))].join(' '));
  )").value(), Json({"0+34", "34+34", "68+34"}));
  // A wide result draws the columns in view, not all 22.
  EXPECT_LT(value(h, "gridRows('[data-test=\"result-grid\"]')[0].children.length").get<int>(), 15);
  // The three texts are the row number, the id and c1.
  EXPECT_EQ(value(h, "rowTexts('[data-test=\"result-grid\"]')[1].slice(0, 3)"), Json({"2", "2", "r2 c1 wxyzwxyz"}));

  for (const char* theme : {"dark", "light"}) {
    expect_step(h, std::string("store().settings.theme = '") + theme + "';"
                   "for (let i = 0; i < 3; i++) await new Promise((r) => requestAnimationFrame(r));");
    ASSERT_TRUE(wait_js(h, std::string("q('.theme-") + theme + "') !== null"));
    settle_notices(h);
    ASSERT_TRUE(h.screenshot(std::string("query-tab-wide-result-") + theme).ok());
  }

  // The cut cell of column c3 in row 1; a whole cell shows no tooltip.
  expect_step(h, R"(
    const cell = gridRows('[data-test="result-grid"]')[0].children[4];
    cell.dispatchEvent(new MouseEvent('mouseover', { bubbles: true }));
  )");
  ASSERT_TRUE(wait_js(h, "q('.n-tooltip') !== null")) << page_text(h);
  // The hovered child 4 is c3, after the row number, id, c1 and c2. Its text is 60 characters: 'r1
  // c3 ' takes 6, and the other 54 are 13 times wxyz and then wx.
  EXPECT_EQ(value(h, "q('.n-tooltip').innerText.trim()"), Json("r1 c3 wxyzwxyzwxyzwxyzwxyzwxyzwxyzwxyzwxyzwxyzwxyzwxyzwxyzwx"));
  ASSERT_TRUE(h.screenshot("query-tab-wide-result-tooltip").ok());
  expect_step(h, R"(
    const cell = gridRows('[data-test="result-grid"]')[0].children[1];
    cell.dispatchEvent(new MouseEvent('mouseover', { bubbles: true }));
  )");
  // A closing tooltip may stay in the document after it has faded, so an opacity of 0 counts as
  // gone.
  ASSERT_TRUE(wait_js(h, "q('.n-tooltip') === null || getComputedStyle(q('.n-tooltip')).opacity === '0'")) << page_text(h);

  // Dragging the edge of column c1 resizes it, not below 80 px, and its cells follow.
  for (const auto& [dx, width] : {std::pair{40, 200}, std::pair{-500, 80}}) {
    // The press goes to the handle, the move and the release to the window. A width of 200 after
    // +40 means the column stood at 160. The second drag starts from there: 200 - 500 is -300, so
    // the lower limit of 80 applies.
    EXPECT_EQ(step(h, R"(
      const head = () => q('[data-test="result-grid"] thead th[data-col-key="c1"]');
      head().querySelector('.n-data-table-resize-button').dispatchEvent(
        new MouseEvent('mousedown', { bubbles: true, clientX: 500 }));
      window.dispatchEvent(new MouseEvent('mousemove', { clientX: 500 + )" + std::to_string(dx) + R"( }));
      window.dispatchEvent(new MouseEvent('mouseup', {}));
      for (let i = 0; i < 3; i++) await new Promise((r) => requestAnimationFrame(r));
      return Math.round(head().getBoundingClientRect().width);
    )").value(), Json(width));
    // The width above was read from the header alone; this shows that the cells took the same
    // width.
    EXPECT_EQ(step(h, misaligned).value(), Json::array()) << "c1 resized by " << dx;
  }
  // The next run keeps the widths, headers and cells alike.
  expect_step(h, "window.shownResult = store().tabs[0].results[0]; click('[data-test=\"run\"]')");
  // Both runs give equal rows, so only the identity of the result object, remembered in
  // window.shownResult, tells that the second run has replaced the first.
  ASSERT_TRUE(wait_js(h, "!store().running && store().tabs[0].results[0] !== window.shownResult &&"
                         " gridRows('[data-test=\"result-grid\"]').length > 5")) << page_text(h);
  EXPECT_EQ(step(h, misaligned).value(), Json::array());

  // Scrolled sideways, the headers move with the cells.
  expect_step(h, "q('[data-test=\"result-grid\"] .v-vl').scrollLeft = 1500;"
                 "for (let i = 0; i < 3; i++) await new Promise((r) => requestAnimationFrame(r));");
  // Only the body was scrolled, so a header offset above 1000 shows that the header followed it.
  ASSERT_TRUE(wait_js(h, "q('[data-test=\"result-grid\"] .n-data-table-base-table-header').scrollLeft > 1000"));
  EXPECT_EQ(step(h, misaligned).value(), Json::array());
  // Only part of the columns is drawn, so finding c12 in the row shows that the cells scrolled
  // into view were really added. The whole text has to match, 'r1 c12 ' and 7 characters of
  // padding.
  EXPECT_EQ(value(h, "rowTexts('[data-test=\"result-grid\"]')[0].includes('r1 c12 wxyzwxy')"), Json(true));
  settle_notices(h);
  ASSERT_TRUE(h.screenshot("query-tab-wide-result-scrolled").ok());
}

// Runs `command` through the shell; its standard output, or "EXIT n: ..." when it fails.
std::string run_command(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "EXIT -1: cannot start";
  char buf[4096];
  // Reads until the command closes its output, and only then is its status collected. Waiting for
  // the end first could block for ever once the pipe is full.
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  const int status = pclose(pipe);
  // This is the wait status, not the bare exit code: on Linux a command that exits with 1 reads as
  // "EXIT 256".
  return status == 0 ? out : "EXIT " + std::to_string(status) + ": " + out;
}

// Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped quote
// and opens it again: it's becomes 'it'\''s'.
std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Saves one result in five formats and lets programs other than the page read the files, so an
// error shared by the page's writing and reading cannot hide. What they read is compared with the
// values put in here, not with what the grid shows.
TEST_F(QueryEndToEnd, EveryResultFileGivesItsReaderTheValuesBack) {
  // Values that each file format has to escape one way or another.
  const std::vector<std::string> values = {
      "cr\rin\r\nside",        "trail\\",          "<td>|x|</td> & `y` &lt;", std::string("nul\0ctl\x01\x1f\x1a end", 17),
      "quote ' \" , ; -- #",  "emoji 😀 tab\there", "line1\nline2\n",          "\\N \\' \\\\",
  };
  sql(h, "CREATE TABLE src (id INT PRIMARY KEY, v TEXT); CREATE TABLE result LIKE src", db);
  // The values travel as hex digits, so SQL quoting has no part in what is stored: 'c' is 0x63 and
  // becomes "63". The loop takes unsigned char because the bytes of the emoji could be negative as
  // char and give a negative index.
  for (size_t i = 0; i < values.size(); ++i) {
    std::string hex;
    for (unsigned char c : values[i]) hex += "0123456789ABCDEF"[c >> 4], hex += "0123456789ABCDEF"[c & 15];
    Result<Json> r = h.invoke("execute_write", Json{{"sql", "INSERT INTO src VALUES (" + std::to_string(i + 1) +
                                                                ", CONVERT(UNHEX('" + hex + "') USING utf8mb4))"},
                                                    {"db", db}});
    ASSERT_TRUE(r.ok()) << r.error();
  }
  // The id 99 sorts the NULL row last, after the ids 1 to 8 of the texts.
  sql(h, "INSERT INTO src VALUES (99, NULL)", db);
  expect_step(h, "store().tabs[0].db = " + Json(db).dump() + "; setSql('SELECT id, v FROM src ORDER BY id')");
  expect_step(h, "click('[data-test=\"run\"]')");
  // Eight texts and the NULL row make nine.
  ASSERT_TRUE(wait_js(h, "!store().running && gridRows('[data-test=\"result-grid\"]').length === 9")) << page_text(h);

  // The key names the file and is also the format argument of the reading script; the value is the
  // menu entry to pick.
  const std::map<std::string, std::string> labels = {
      {"csv", "CSV"}, {"json", "JSON"}, {"html", "HTML"}, {"excel", "Excel (.xls)"}, {"sql", "SQL INSERT"}};
  std::map<std::string, fs::path> files;
  for (const auto& [format, label] : labels) {
    files[format] = out / ("result-" + format);
    h.answer_next_dialog(files[format].string());
    expect_step(h, "click('[data-test=\"export\"]')");
    ASSERT_TRUE(wait_js(h, "qa('.n-dropdown-option-body').length === 6"));
    expect_step(h, "pickMenuItem(" + Json(label).dump() + ")");
    ASSERT_TRUE(h.pump_until([&] { return fs::exists(files[format]) && fs::file_size(files[format]) > 0; })) << format;
  }

  // The mariadb client loads the SQL file into a table of the same shape, byte for byte.
  const std::string client = "mariadb --no-defaults -h" + shell_quote(std::getenv("VDB_TEST_MYSQL_HOST")) + " -P" +
                             shell_quote(std::getenv("VDB_TEST_MYSQL_PORT")) + " -u" +
                             shell_quote(std::getenv("VDB_TEST_MYSQL_USER")) + " -p" +
                             shell_quote(std::getenv("VDB_TEST_MYSQL_PASSWORD")) + " " + shell_quote(db);
  // Error output is joined to standard output, so a warning fails the check as well as an error.
  EXPECT_EQ(run_command(client + " < " + shell_quote(files["sql"].string()) + " 2>&1"), "");
  // CHECKSUM TABLE answers with the table's name and its checksum. The names differ, so only the
  // second cell is compared.
  EXPECT_EQ(rows_of(h, "CHECKSUM TABLE result", db)[0][1], rows_of(h, "CHECKSUM TABLE src", db)[0][1]);
  EXPECT_EQ(rows_of(h, "SELECT COUNT(*) FROM result r JOIN src s ON r.id = s.id AND BINARY r.v <=> BINARY s.v", db),
            Json::parse(R"([["9"]])"));

  // The others, read by Python's csv and json modules and by xmllint.
  auto rows = [&](bool xml, const Json& null_cell) {
    // Builds the rows a reader must return: ids as texts counted from 1, then 99 with the format's
    // form of NULL. That is the text NULL in CSV and HTML, a real null in JSON and an empty text
    // in Excel XML.
    Json out = Json::array();
    for (size_t i = 0; i < values.size(); ++i) {
      // A copy, because the XML formats take characters out of it. In that filter, c >= 0 spares
      // the bytes of multi-byte characters, which are negative where char is signed.
      std::string v = values[i];
      // XML 1.0 has no place for these control characters; both XML files drop them.
      if (xml) std::erase_if(v, [](char c) { return c != '\t' && c != '\n' && c != '\r' && c >= 0 && c < 0x20; });
      out.push_back(Json::array({std::to_string(i + 1), v}));
    }
    out.push_back(Json::array({"99", null_cell}));
    return out;
  };
  const std::map<std::string, Json> want = {
      {"csv", rows(false, "NULL")}, {"json", rows(false, nullptr)}, {"html", rows(true, "NULL")}, {"excel", rows(true, "")}};
  for (const auto& [format, expected] : want) {
    SCOPED_TRACE(format);
    const std::string read = run_command("python3 " + shell_quote(std::string(VDB_SHELL_TEST_DIR) + "/read_result_file.py") +
                                         " " + format + " " + shell_quote(files[format].string()) + " 2>&1");
    // Parsing without exceptions turns output that is not JSON, such as a Python traceback, into a
    // discarded value, and the next line prints it.
    Json got = Json::parse(read, nullptr, false);
    ASSERT_FALSE(got.is_discarded()) << read;
    EXPECT_EQ(got["columns"], Json::parse(R"(["id","v"])"));
    EXPECT_EQ(got["rows"], expected);
  }
}

// One scenario on one table, where each part starts from what the last one left. The row indexes
// used for editing rest on the filter and the descending sort made before them, and the second
// import collides with a row of the first.
TEST_F(QueryEndToEnd, PagesFiltersSortsEditsCommitsAndImportsTableData) {
  std::string values;
  // Odd ids get ok = 1 and even ids 0, so row 2 starts as false and its later edit to true is a
  // real change.
  for (int i = 1; i <= 250; ++i) values += (i > 1 ? "," : "") + std::string("(") + std::to_string(i) + ",'n" + std::to_string(i) + "'," + (i % 2 ? "1" : "0") + ")";
  sql(h, "CREATE TABLE items (id INT PRIMARY KEY, name VARCHAR(20), ok BOOLEAN, bits BIT(8), "
         "twice INT AS (id * 2) VIRTUAL);"
         "INSERT INTO items (id, name, ok) VALUES " + values, db);
  expect_step(h, "store().openTable(" + Json(db).dump() + ", 'items')");
  ASSERT_TRUE(wait_js(h, "gridRows('[data-test=\"data-grid\"]').length > 0 && q('[data-test=\"total\"]')")) << page_text(h);
  // With 200 rows to a page, 250 rows make two pages: the second holds 50 and begins at id 201.
  EXPECT_EQ(value(h, "q('[data-test=\"page-no\"]').innerText.trim()"), Json("1 / 2"));
  expect_step(h, "click('[data-test=\"next\"]')");
  ASSERT_TRUE(wait_js(h, "q('[data-test=\"page-no\"]').innerText.trim() === '2 / 2'"));
  // The page number does not show that the rows have arrived, so they are waited for on their own.
  ASSERT_TRUE(wait_js(h, "store().tabs.find((t) => t.kind === 'tableData').result.rows.length === 50"));
  EXPECT_EQ(value(h, "store().tabs.find((t) => t.kind === 'tableData').result.rows[0][0]"), Json("201"));

  // Filter, then sort descending by a header click.
  expect_step(h, "type('[data-test=\"filter\"]', 'id <= 3'); click('[data-test=\"search\"]')");
  // The filter is an SQL condition; three rows are left, ids 1 to 3.
  ASSERT_TRUE(wait_js(h, "q('[data-test=\"total\"]') && q('[data-test=\"total\"]').innerText.trim() === '3 rows'")) << page_text(h);
  expect_step(h, "qa('[data-test=\"data-grid\"] th').find((th) => th.innerText.trim().startsWith('id')).click()");
  // The first click on a header sorts upwards and the next one downwards. Waiting in between keeps
  // the second click from reaching a page that has not taken the first.
  ASSERT_TRUE(wait_js(h, "store().tabs.find((t) => t.kind === 'tableData').orderDir === 'asc'"))
      << value(h, "[store().tabs.find((t) => t.kind === 'tableData').orderBy, store().tabs.find((t) => t.kind === 'tableData').orderDir, store().error]").dump();
  expect_step(h, "qa('[data-test=\"data-grid\"] th').find((th) => th.innerText.trim().startsWith('id')).click()");
  ASSERT_TRUE(wait_js(h, "store().tabs.find((t) => t.kind === 'tableData').result.rows[0][0] === '3'")) << page_text(h);

  // Rows 3, 2, 1: edit the name of 3, flip the boolean of 2, set bits of 2, delete 1, add 300.
  expect_step(h, R"(
    const cells = (r) => gridRows('[data-test="data-grid"]')[r].querySelectorAll('[data-test="cell"]');
    cells(0)[1].dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
  )");
  ASSERT_TRUE(wait_js(h, "q('.cell-editor input') !== null"));
  expect_step(h, "const i = q('.cell-editor input'); type(i, 'it\\'s \\\\ three'); key(i, 'Enter')");
  // The cell index counts data columns only: 2 is ok and 3 is bits. Grid row 1 is id 2 under the
  // descending sort.
  for (const auto& [col, text] : {std::pair{2, "true"}, std::pair{3, "6"}}) {
    expect_step(h, "gridRows('[data-test=\"data-grid\"]')[1].querySelectorAll('[data-test=\"cell\"]')[" +
                       std::to_string(col) + "].dispatchEvent(new MouseEvent('dblclick', { bubbles: true }))");
    ASSERT_TRUE(wait_js(h, "q('.cell-editor input') !== null"));
    expect_step(h, std::string("const i = q('.cell-editor input'); type(i, '") + text + "'); key(i, 'Enter')");
    ASSERT_TRUE(wait_js(h, "q('.cell-editor input') === null"));
  }
  // Grid row 2 is id 1, the last of the three.
  expect_step(h, "gridRows('[data-test=\"data-grid\"]')[2].querySelector('[data-test=\"row-delete\"]').click()");
  expect_step(h, "click('[data-test=\"add-row\"]')");
  ASSERT_TRUE(wait_js(h, "q('[data-test=\"add-row-0\"]') !== null"));
  // Fields 0 to 3 are id, name, ok and bits. The column twice is left out, as the server computes
  // it.
  expect_step(h, "type('[data-test=\"add-row-0\"]', '300'); type('[data-test=\"add-row-1\"]', 'added');"
                 "type('[data-test=\"add-row-2\"]', 'false'); type('[data-test=\"add-row-3\"]', '5');"
                 "click('[data-test=\"add-row-ok\"]')");
  // The count goes by rows: edited row 3, edited row 2, deleted row 1 and the added row make 4.
  // The two cells changed in row 2 count once.
  ASSERT_TRUE(wait_js(h, "q('[data-test=\"pending\"]') && q('[data-test=\"pending\"]').innerText.includes('4')")) << page_text(h);
  settle_notices(h);
  for (const char* theme : {"dark", "light"}) {
    expect_step(h, std::string("store().settings.theme = '") + theme + "';"
                   "for (let i = 0; i < 3; i++) await new Promise((r) => requestAnimationFrame(r));");
    ASSERT_TRUE(wait_js(h, std::string("q('.theme-") + theme + "') !== null"));
    settle_notices(h);
    ASSERT_TRUE(h.screenshot(std::string("data-tab-pending-") + theme).ok());
  }
  expect_step(h, "click('[data-test=\"commit\"]')");
  ASSERT_TRUE(wait_js(h, "!q('[data-test=\"pending\"]') && !store().running")) << page_text(h);
  EXPECT_EQ(value(h, "store().error"), Json(nullptr));
  // Adding 0 makes the server return the BIT column as a number. Id 1 is missing because it was
  // deleted, and twice is 600 for the new id 300.
  EXPECT_EQ(rows_of(h, "SELECT id, name, ok, bits + 0, twice FROM items WHERE id IN (1, 2, 3, 300) ORDER BY id", db),
            Json::parse(R"([["2","n2","true","6","4"],["3","it's \\ three","true","NULL","6"],["300","added","false","5","600"]])"));

  // An editor opened on a NULL cell and left untouched keeps the NULL.
  ASSERT_TRUE(wait_js(h, "rowTexts('[data-test=\"data-grid\"]')[0] && rowTexts('[data-test=\"data-grid\"]')[0][5] === 'NULL'"))
      << value(h, "rowTexts('[data-test=\"data-grid\"]')").dump();
  // Data cell 3 is bits, the same cell as text 5 of the whole row, which has two more columns in
  // front of the data.
  expect_step(h, "gridRows('[data-test=\"data-grid\"]')[0].querySelectorAll('[data-test=\"cell\"]')[3]"
                 ".dispatchEvent(new MouseEvent('dblclick', { bubbles: true }))");
  // A NULL opens as an empty field, so pressing Enter here could easily be taken for typing an
  // empty text.
  ASSERT_TRUE(wait_js(h, "q('.cell-editor input') !== null && q('.cell-editor input').value === ''"));
  expect_step(h, "key(q('.cell-editor input'), 'Enter')");
  ASSERT_TRUE(wait_js(h, "q('.cell-editor input') === null"));
  EXPECT_EQ(value(h, "q('[data-test=\"pending\"]') === null"), Json(true));

  // Import a CSV: one transaction, a bad line names itself and writes nothing.
  const fs::path good = out / "good.csv";
  // Uses CRLF line ends, a quoted comma and a quoted empty text, and names only three of the
  // table's columns in its header.
  std::ofstream(good) << "id,name,ok\r\n401,\"csv, one\",1\r\n402,\"\",0\r\n";
  h.answer_next_dialog(good.string());
  expect_step(h, "click('[data-test=\"import-csv\"]')");
  // Asks the server itself until both rows, 401 and 402, are stored.
  ASSERT_TRUE(h.pump_until([&] { return rows_of(h, "SELECT COUNT(*) FROM items WHERE id > 400", db) == Json::parse(R"([["2"]])"); }));
  const fs::path bad = out / "bad.csv";
  std::ofstream(bad) << "id,name\n501,a\n502,b\n401,dup\n";
  h.answer_next_dialog(bad.string());
  expect_step(h, "click('[data-test=\"import-csv\"]')");
  ASSERT_TRUE(wait_js(h, "store().error !== null")) << page_text(h);
  // dump() keeps the JSON quotes around the text, which is why the expected start begins with a
  // quote.
  const std::string error = value(h, "store().error").dump();
  EXPECT_EQ(error.rfind("\"CSV line 4: ", 0), 0u) << error;
  EXPECT_NE(error.find("Duplicate entry '401'"), std::string::npos) << error;
  EXPECT_EQ(rows_of(h, "SELECT COUNT(*) FROM items WHERE id > 500", db), Json::parse(R"([["0"]])"));
  EXPECT_TRUE(h.unanswered_dialogs().empty());
}

TEST_F(QueryEndToEnd, EditsTheExactRowOfATableWithoutKeyAndAsksBeforeDroppingEdits) {
  // This collation ignores case and trailing blanks, so the three names are equal to it and the
  // quantities are equal too. A plain WHERE name = 'apple ' AND qty = 1 would match all three
  // rows.
  sql(h, "CREATE TABLE fruit (name VARCHAR(20), qty INT) COLLATE utf8mb4_general_ci;"
         "INSERT INTO fruit VALUES ('Apple', 1), ('apple', 1), ('apple ', 1)", db);
  expect_step(h, "const s = store(); s.openTable(" + Json(db).dump() + ", 'fruit')");
  ASSERT_TRUE(wait_js(h, "gridRows('[data-test=\"data-grid\"]').length === 3")) << page_text(h);
  expect_step(h, "type('[data-test=\"filter\"]', 'qty = 1'); click('[data-test=\"search\"]')");
  ASSERT_TRUE(wait_js(h, "!store().running"));
  // Change qty of the row whose name is 'apple ' (trailing blank).
  expect_step(h, R"(
    const t = store().tabs.find((t) => t.kind === 'tableData');
    const r = t.result.rows.findIndex((row) => row[0] === 'apple ');
    store().setCell(t.id, 'orig', r, 1, '7');
  )");
  expect_step(h, "click('[data-test=\"commit\"]')");
  ASSERT_TRUE(wait_js(h, "!q('[data-test=\"pending\"]') && !store().running")) << page_text(h);
  // The brackets make the trailing blank visible, and BINARY gives the names that compare as equal
  // a fixed order.
  EXPECT_EQ(rows_of(h, "SELECT CONCAT('[', name, ']'), qty FROM fruit ORDER BY qty, BINARY name", db),
            Json::parse(R"([["[Apple]","1"],["[apple]","1"],["[apple ]","7"]])"));

  // Pending edit, close the tab, answer No: the tab and its edit stay.
  expect_step(h, "const t = store().tabs.find((t) => t.kind === 'tableData'); store().setCell(t.id, 'orig', 0, 1, '9')");
  // false stands for the answer No, and like a file name it must be queued before the click that
  // asks.
  h.answer_next_dialog(false);
  expect_step(h, "qa('[data-test=\"tab\"]').find((e) => e.innerText.includes('fruit')).querySelector('.close').click()");
  ASSERT_TRUE(h.pump_until([&] { return value(h, "store().tabs.length") == Json(2); }));
  // The count was already 2 before the click, so the wait above can pass at once. Another 200 ms
  // of events give a tab that closes late the time to show itself.
  for (int i = 0; i < 20; ++i) h.pump_until([] { return false; }, std::chrono::milliseconds(10));
  EXPECT_EQ(value(h, "store().tabs.some((t) => t.kind === 'tableData' && t.edits.size === 1)"), Json(true));
  EXPECT_TRUE(h.unanswered_dialogs().empty());
  h.answer_next_dialog(true);
  expect_step(h, "qa('[data-test=\"tab\"]').find((e) => e.innerText.includes('fruit')).querySelector('.close').click()");
  // The query tab is the one that remains.
  ASSERT_TRUE(wait_js(h, "store().tabs.length === 1"));
  // Answering Yes drops the edit, so the 9 must never have reached the table.
  EXPECT_EQ(rows_of(h, "SELECT qty FROM fruit WHERE qty = 9", db), Json::array());
}

// Opens `table`, changes column `col` of the loaded row that `pick` (a JS
// predicate over a row's texts) finds to `text`, and presses Commit. Answers the
// store's error afterwards (null when the commit went through).
Json edit_and_commit(Harness& h, const std::string& db, const std::string& table, const std::string& pick, int col,
                     const std::string& text) {
  // A JavaScript expression, looked up anew each time it is used, so it finds the tab's current
  // state. Each step that fails returns its own short text, which tells the caller's comparison
  // with null where it stopped.
  const std::string tab = "store().tabs.find((t) => t.kind === 'tableData' && t.table === " + Json(table).dump() + ")";
  Result<Json> opened = step(h, "await store().openTable(" + Json(db).dump() + ", " + Json(table).dump() + ")");
  if (!opened.ok()) return Json(opened.error());
  if (!wait_js(h, "!store().running && " + tab + " && " + tab + ".result")) return Json("not loaded");
  // findIndex passes the row and its index, so `pick` can choose by either. The edit is made in
  // the store, not in a cell editor.
  Result<Json> r = step(h, "const t = " + tab + "; const i = t.result.rows.findIndex(" + pick + ");"
                           "if (i < 0) throw 'no row'; store().setCell(t.id, 'orig', i, " + std::to_string(col) + ", " +
                           Json(text).dump() + ")");
  if (!r.ok()) return Json(r.error());
  if (!wait_js(h, "q('[data-test=\"pending\"]') !== null")) return Json("nothing pending");
  (void)step(h, "click('[data-test=\"commit\"]')");
  // A commit ends with an error or with nothing left pending. Waiting only for the second would
  // run into the time limit whenever a commit is refused.
  if (!wait_js(h, "!store().running && (store().error !== null || !q('[data-test=\"pending\"]'))")) return Json("hung");
  return value(h, "store().error");
}

// The text NULL once found SQL NULL's row, bytes their hex-looking twin, and
// rows found through FLOAT or binary values were not found at all while the
// page said the commit went through.
TEST_F(QueryEndToEnd, EditsLandOnTheRowTheServerStored) {
  // Each table holds rows that are easily confused or hard to find again. NULL, the empty text and
  // the text NULL stand side by side, and the bytes 00FF beside the text '0x00ff'. A FLOAT holding
  // 0.1 is not equal to the decimal 0.1, so a plain comparison finds no row. BINARY(16) pads the
  // short value with zero bytes.
  sql(h, "CREATE TABLE nulls (v VARCHAR(10) NULL, n INT);"
         "INSERT INTO nulls VALUES (NULL, 1), ('', 1), ('NULL', 1);"
         "CREATE TABLE twins (id VARBINARY(8) PRIMARY KEY, n INT);"
         "INSERT INTO twins VALUES (0x00ff, 1), ('0x00ff', 1);"
         "CREATE TABLE floats (f FLOAT, n INT); INSERT INTO floats VALUES (0.1, 1), (2.5, 1);"
         "CREATE TABLE float_key (f FLOAT PRIMARY KEY, n INT); INSERT INTO float_key VALUES (0.1, 1), (0.2, 1);"
         "CREATE VIEW float_view AS SELECT f, n FROM floats;"
         "CREATE TABLE uuids (id BINARY(16) PRIMARY KEY, n INT);"
         "INSERT INTO uuids VALUES (UNHEX('9f3b1c2ad4e611eebe560242ac120002'), 1), (UNHEX('00ff'), 1);"
         "CREATE TABLE blobs (b BLOB, n INT); INSERT INTO blobs VALUES (REPEAT(0xfe, 300), 1), (0x00ff, 1)",
      db);
  struct {
    const char* table;
    // A JavaScript predicate over the row's texts and index. The twins case looks at the result's
    // exact values instead, as bytes and a text spelled like them can read alike.
    const char* pick;
    int col;
    // Reads every row of the table, so an edit that also hit a wrong row would show.
    const char* check;
    const char* want;
  } cases[] = {
      {"nulls", "(r, i) => i === 2", 1, "SELECT CONCAT('[', IFNULL(v, 'SQL NULL'), ']'), n FROM nulls ORDER BY n, v",
       R"([["[SQL NULL]","1"],["[]","1"],["[NULL]","5"]])"},
      {"twins", "(r, i) => store().tabs.find((t) => t.table === 'twins').result.exact[i]['0'] === 'x:00ff'", 1,
       "SELECT HEX(id), n FROM twins ORDER BY id", R"([["00FF","5"],["307830306666","1"]])"},
      {"floats", "(r) => r[0] === '0.1'", 1, "SELECT n FROM floats ORDER BY f", R"([["5"],["1"]])"},
      {"float_key", "(r) => r[0] === '0.1'", 1, "SELECT n FROM float_key ORDER BY f", R"([["5"],["1"]])"},
      {"float_view", "(r) => r[0] === '2.5'", 1, "SELECT n FROM floats ORDER BY f", R"([["5"],["6"]])"},
      {"uuids", "(r) => r[0].startsWith('0x9f3b')", 1, "SELECT HEX(id), n FROM uuids ORDER BY id",
       R"([["00FF0000000000000000000000000000","1"],["9F3B1C2AD4E611EEBE560242AC120002","5"]])"},
      {"blobs", "(r) => r[0].startsWith('0xfefe')", 1, "SELECT LENGTH(b), n FROM blobs ORDER BY n",
       R"([["2","1"],["300","5"]])"},
  };
  for (const auto& c : cases) {
    // The view writes to the table floats, where the earlier case has already left a 5. Writing 6
    // tells the two apart, so the check expects 5 and 6, and the cases must keep their order.
    const std::string text = std::string(c.table) == "float_view" ? "6" : "5";
    EXPECT_EQ(edit_and_commit(h, db, c.table, c.pick, c.col, text), Json(nullptr)) << c.table;
    EXPECT_EQ(rows_of(h, c.check, db), Json::parse(c.want)) << c.table;
  }
  // The grid dims SQL NULL only, not the text NULL.
  expect_step(h, "await store().openTable(" + Json(db).dump() + ", 'nulls')");
  ASSERT_TRUE(wait_js(h, "!store().running && gridRows('[data-test=\"data-grid\"]').length === 3"));
  // The rows hold SQL NULL, the empty text and the text NULL, so only the first has a dimmed cell.
  EXPECT_EQ(value(h, "gridRows('[data-test=\"data-grid\"]').map((tr) => tr.querySelectorAll('.cell-null').length)"),
            Json::parse("[1,0,0]"));
}

// A commit whose row is gone, or was changed by another session since it was
// loaded, once reported success: now nothing of it is written, the changes stay
// and the error names the rows.
TEST_F(QueryEndToEnd, ACommitThatCannotFindItsRowsWritesNothingAndNamesThem) {
  sql(h, "CREATE TABLE acct (id INT PRIMARY KEY, a INT, b INT);"
         "INSERT INTO acct VALUES (1, 100, 0), (2, 100, 0), (3, 100, 0);"
         "CREATE TABLE loose (a INT, b INT); INSERT INTO loose VALUES (100, 0), (100, 1)",
      db);
  const std::string tab = "store().tabs.find((t) => t.kind === 'tableData' && t.table === 'acct')";
  expect_step(h, "await store().openTable(" + Json(db).dump() + ", 'acct')");
  ASSERT_TRUE(wait_js(h, "!store().running && " + tab + ".result && " + tab + ".result.rows.length === 3"));
  // Another session changes row 2's a and deletes row 3 after the page loaded them.
  sql(h, "UPDATE acct SET a = 200 WHERE id = 2; DELETE FROM acct WHERE id = 3", db);
  // Grid index 0 is id 1, whose edit of b would succeed alone. Index 1 is id 2, whose a is now 200
  // on the server, and index 2 is id 3, which is gone. The first edit shows whether the commit is
  // undone as a whole.
  expect_step(h, "const t = " + tab + "; store().setCell(t.id, 'orig', 0, 2, '7');"
                 "store().setCell(t.id, 'orig', 1, 1, '5'); store().setCell(t.id, 'orig', 2, 1, '9')");
  expect_step(h, "click('[data-test=\"commit\"]')");
  ASSERT_TRUE(wait_js(h, "!store().running && store().error !== null")) << page_text(h);
  const std::string error = value(h, "store().error").get<std::string>();
  EXPECT_EQ(error.rfind("Nothing was written and your changes are kept. ", 0), 0u) << error;
  EXPECT_NE(error.find("Row(s) 3 could not be found"), std::string::npos) << error;
  EXPECT_NE(error.find("Row(s) 2 were changed by another session"), std::string::npos) << error;
  // The b of row 1 is still 0, not 7, and row 2 keeps the other session's 200.
  EXPECT_EQ(rows_of(h, "SELECT id, a, b FROM acct ORDER BY id", db), Json::parse(R"([["1","100","0"],["2","200","0"]])"));
  EXPECT_EQ(value(h, tab + ".edits.size"), Json(3));
  settle(h);
  for (const char* theme : {"dark", "light"}) {
    expect_step(h, std::string("store().settings.theme = '") + theme + "';"
                   "for (let i = 0; i < 3; i++) await new Promise((r) => requestAnimationFrame(r));");
    ASSERT_TRUE(wait_js(h, std::string("q('.theme-") + theme + "') !== null"));
    settle(h);
    ASSERT_TRUE(h.screenshot(std::string("data-tab-rows-changed-") + theme).ok());
  }
  // Drop the refused changes before the next table.
  expect_step(h, "store().cancelChanges(" + tab + ".id)");

  // Without a key: the row changed meanwhile is not found as loaded.
  const std::string loose = "store().tabs.find((t) => t.kind === 'tableData' && t.table === 'loose')";
  expect_step(h, "await store().openTable(" + Json(db).dump() + ", 'loose')");
  ASSERT_TRUE(wait_js(h, "!store().running && " + loose + ".result && " + loose + ".result.rows.length === 2"));
  sql(h, "UPDATE loose SET a = 200 WHERE b = 1", db);
  // The row was loaded as (100, 1) and is now (200, 1) on the server. With no key to go by,
  // nothing matches the loaded values any more.
  expect_step(h, "const t = " + loose + "; store().setCell(t.id, 'orig', t.result.rows.findIndex((r) => r[1] === '1'), 0, '5')");
  expect_step(h, "click('[data-test=\"commit\"]')");
  ASSERT_TRUE(wait_js(h, "!store().running && store().error !== null")) << page_text(h);
  EXPECT_NE(value(h, "store().error").get<std::string>().find("could not be found"), std::string::npos);
  // The other session's 200 stands and the 5 was not written.
  EXPECT_EQ(rows_of(h, "SELECT a, b FROM loose ORDER BY b", db), Json::parse(R"([["100","0"],["200","1"]])"));
  EXPECT_EQ(value(h, loose + ".edits.size"), Json(1));
}

// An engine that cannot roll back once kept the rows before a bad CSV line
// without saying which line or how many; a file that is not UTF-8 was stored
// with U+FFFD in place of its letters.
TEST_F(QueryEndToEnd, CsvImportNamesTheBadLineAndWhatWasWritten) {
  std::string csv = "id,name\n";
  for (int i = 1; i <= 1599; ++i) csv += std::to_string(i == 1501 ? 7 : i) + ",n" + std::to_string(i) + "\n";
  const fs::path file = out / "dup.csv";
  std::ofstream(file) << csv;
  struct {
    const char* engine;
    const char* count;
    // Null for InnoDB, which rolls back and so has no rows left to report.
    const char* said;
  } cases[] = {
      {"MyISAM", "1500", "The 1500 row(s) before it were written"},
      {"Aria", "1500", "The 1500 row(s) before it were written"},
      {"InnoDB", "0", nullptr},
  };
  for (const auto& c : cases) {
    const std::string table = std::string("imp_") + c.engine;
    sql(h, "CREATE TABLE " + table + " (id INT PRIMARY KEY, name VARCHAR(20)) ENGINE=" + c.engine, db);
    // Clearing the error first keeps the wait below from being satisfied by the message of the
    // case before.
    expect_step(h, "store().error = null; await store().openTable(" + Json(db).dump() + ", " + Json(table).dump() + ")");
    ASSERT_TRUE(wait_js(h, "!store().running"));
    h.answer_next_dialog(file.string());
    expect_step(h, "click('[data-test=\"import-csv\"]')");
    ASSERT_TRUE(wait_js(h, "!store().running && store().error !== null")) << c.engine << page_text(h);
    const std::string error = value(h, "store().error").get<std::string>();
    EXPECT_EQ(error.rfind("CSV line 1502: ", 0), 0u) << c.engine << ": " << error;
    EXPECT_NE(error.find("Duplicate entry '7'"), std::string::npos) << error;
    if (c.said != nullptr) {
      EXPECT_NE(error.find(c.said), std::string::npos) << error;
      EXPECT_NE(error.find(c.engine), std::string::npos) << error;
    }
    EXPECT_EQ(rows_of(h, "SELECT COUNT(*) FROM " + table, db), Json::array({Json::array({c.count})})) << c.engine;
  }

  const fs::path latin1 = out / "latin1.csv";
  std::ofstream(latin1, std::ios::binary) << "id,name\n1,caf\xE9\n";
  sql(h, "CREATE TABLE imp_text (id INT PRIMARY KEY, name VARCHAR(20))", db);
  expect_step(h, "store().error = null; await store().openTable(" + Json(db).dump() + ", 'imp_text')");
  ASSERT_TRUE(wait_js(h, "!store().running"));
  h.answer_next_dialog(latin1.string());
  expect_step(h, "click('[data-test=\"import-csv\"]')");
  ASSERT_TRUE(wait_js(h, "!store().running && store().error !== null")) << page_text(h);
  EXPECT_EQ(value(h, "store().error"),
            Json("CSV line 2, byte 6: the file is not UTF-8, so nothing was written. Save it as UTF-8 and import again."));
  EXPECT_EQ(rows_of(h, "SELECT COUNT(*) FROM imp_text", db), Json::parse(R"([["0"]])"));
  EXPECT_TRUE(h.unanswered_dialogs().empty());
}

// A large answer is read away from the page's main thread and kept packed; the
// grid, its pages and the result files read it as they read any result.
TEST_F(QueryEndToEnd, ShowsPagesAndSavesALargeResult) {
  // Every thousandth row holds the text NULL, not SQL NULL. The others mix characters of one, two
  // and three bytes, so taking byte positions for character positions would cut the texts wrongly.
  sql(h, "CREATE TABLE big (n INT PRIMARY KEY, t VARCHAR(40)) CHARACTER SET utf8mb4;"
         "INSERT INTO big SELECT seq, IF(seq % 1000 = 0, 'NULL', CONCAT('\xC3\xBC', seq, ' \xE6\xBC\xA2')) FROM seq_1_to_60000",
      db);
  expect_step(h, "store().tabs[0].db = " + Json(db).dump() + "; setSql('SELECT n, t FROM big ORDER BY n LIMIT 60000')");
  expect_step(h, "click('[data-test=\"run\"]')");
  ASSERT_TRUE(wait_js(h, "!store().running && gridRows('[data-test=\"result-grid\"]').length > 0")) << page_text(h);
  EXPECT_EQ(value(h, "rowTexts('[data-test=\"result-grid\"]')[0]"), Json({"1", "1", "\xC3\xBC" "1 \xE6\xBC\xA2"}));
  EXPECT_EQ(value(h, "store().tabs[0].results[0].rows.length"), Json(60000));
  // Row index i holds n = i + 1, so this is 59999, the last row with an ordinary text. 60000 is
  // divisible by 1000 and therefore reads NULL.
  EXPECT_EQ(value(h, "store().tabs[0].results[0].rows[59998]"), Json({"59999", "\xC3\xBC" "59999 \xE6\xBC\xA2"}));
  EXPECT_EQ(value(h, "store().tabs[0].results[0].rows[59999]"), Json({"60000", "NULL"}));
  EXPECT_EQ(value(h, "store().tabs[0].results[0].rows[999]"), Json({"1000", "NULL"}));
  // Packed: each read of a row cuts a fresh array from the block's text.
  EXPECT_EQ(value(h, "(() => { const r = store().tabs[0].results[0].rows; return r[5] !== r[5]; })()"), Json(true));

  // The second page of the grid.
  expect_step(h, "qa('.n-pagination-item').find((e) => e.innerText.trim() === '2').click()");
  // Pages hold 100 rows, and the row number goes on counting, so the second page begins at 101.
  ASSERT_TRUE(wait_js(h, "rowTexts('[data-test=\"result-grid\"]')[0]?.[0] === '101'")) << page_text(h);
  EXPECT_EQ(value(h, "rowTexts('[data-test=\"result-grid\"]')[0]"), Json({"101", "101", "\xC3\xBC" "101 \xE6\xBC\xA2"}));

  const fs::path csv = out / "big.csv";
  h.answer_next_dialog(csv.string());
  expect_step(h, "click('[data-test=\"export\"]')");
  ASSERT_TRUE(wait_js(h, "qa('.n-dropdown-option-body').length === 6"));
  expect_step(h, "pickMenuItem('CSV')");
  // The whole file is above 1.3 million bytes, at about 23 a row. Passing one million does not
  // prove the end was written; the status line below is waited for before the file is read.
  ASSERT_TRUE(h.pump_until([&] { return fs::exists(csv) && fs::file_size(csv) > 1000000; }, std::chrono::seconds(60)));
  ASSERT_TRUE(wait_js(h, "store().status.includes('60000')")) << page_text(h);
  const std::string text = read_file(csv);
  // The header and 60000 rows make 60001 lines, with a break between them but none after the last.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 60000);
  EXPECT_TRUE(text.ends_with("\r\n\"59999\",\"\xC3\xBC" "59999 \xE6\xBC\xA2\"\r\n\"60000\",\"NULL\""))
      << text.substr(text.size() - 60);
  EXPECT_NE(text.find("\r\n\"1000\",\"NULL\"\r\n"), std::string::npos);
}

// After a large result's tab closed, the program kept its memory for as long
// as the window stayed idle: nothing made the page's engine collect.
TEST_F(QueryEndToEnd, TheMemoryOfALargeResultIsGivenBackWhenItsTabCloses) {
  // The web process's module answers the shell at all.
  Result<Json> released = h.invoke("plugin:webview|release_memory");
  ASSERT_TRUE(released.ok()) << released.error();
  // Gives the page three seconds to come to rest, so that start-up work does not count in the
  // first measure.
  h.pump_until([] { return false; }, std::chrono::seconds(3));
  const double before = tree_rss();
  expect_step(h, "const s = store(); const tab = s.tabs.find((t) => t.kind === 'query'); tab.db = " + js(db) + ";"
                 "tab.sql = \"SELECT seq, seq * 7, RPAD(CONCAT('row ', seq, ' '), 120, 'abcdefgh'), "
                 "RPAD(CONCAT('d', seq), 60, 'xyz') FROM seq_1_to_400000 LIMIT 400000\";"
                 "await s.runQuery(tab.id);"
                 "if (tab.results[0]?.rows.length !== 400000) throw 'rows: ' + tab.results[0]?.rows.length;");
  h.pump_until([] { return false; }, std::chrono::seconds(2));
  const double held = tree_rss();
  // The two padded columns alone are 400000 times 180, or 72 million characters. With a smaller
  // rise, the halving checked below would say little.
  ASSERT_GT(held - before, 60) << "the result should cost the page some memory";
  expect_step(h, "const s = store(); s.closeTab(s.tabs.find((t) => t.kind === 'query').id);");
  // Generous: half of what the result took, within 10 s.
  double after = held;
  // At most 20 waits of half a second, 10 s in all, ending early once half is returned. With 300
  // MB before and 500 MB held, the limit is 400 MB.
  for (int i = 0; i < 20 && after > before + (held - before) / 2; ++i) {
    h.pump_until([] { return false; }, std::chrono::milliseconds(500));
    after = tree_rss();
  }
  // Lists each process with its memory, so that a failure shows which one kept it.
  std::string each;
  for (const Proc& p : program_tree()) each += " " + p.name + "=" + std::to_string(static_cast<int>(p.rss_mb));
  EXPECT_LE(after, before + (held - before) / 2) << "RSS before " << before << " MB, holding " << held << " MB, now" << each;
}

}  // namespace
}  // namespace vdb::test
