// End-to-end: the table designer in the real program against the real MariaDB.
// Round trips load a table into the designer, change one thing the way the
// designer's controls do, save through the page's own store action, and check
// that SHOW CREATE TABLE moved by exactly that change and nothing else.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/shell/e2e_steps.h"

namespace vdb::test {
namespace {

// The page's store, reached the way Vue's devtools reach it.
const char* const kStore =
    "const store = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('app');";

// Scenarios in this fixture run against a program and a database of their own, since SetUp and
// TearDown surround each test. Edits go through the page's store with eval_js(), while setup
// statements and checks go through invoke(), so what is compared is the server's own answer and
// not the page's copy of it.
class DesignerRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT in SetUp skips the test body, but TearDown still runs.
    ASSERT_FALSE(test_server_config()["host"].get<std::string>().empty()) << "VDB_TEST_MYSQL_* not set";
    // The store hangs off the mounted Vue app, so the page has to be up before kStore can reach
    // it.
    ASSERT_TRUE(h_.wait_for("document.querySelector('.welcome') !== null"));
    Result<Json> r = h_.eval_js(std::string(kStore) + "await store.connectAdhoc(" + test_server_js() +
                                "); return store.error");
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_TRUE(r.value().is_null()) << r.value();
    // wait_for() takes an expression, while kStore is a statement. Wrapping both in a function
    // that is called on the spot turns them into one expression.
    ASSERT_TRUE(h_.wait_for(std::string("(() => {") + kStore + "return store.serverVersion !== ''})()"));
    // A leftover of an aborted run, if any; there is usually nothing to drop.
    static_cast<void>(h_.invoke("drop_database", Json{{"name", db_}}));
    // The character set and collation are fixed here because expected table texts further down end
    // in COLLATE=utf8mb4_general_ci and would otherwise depend on the server's defaults.
    r = h_.invoke("create_database", Json{{"name", db_}, {"charset", "utf8mb4"}, {"collation", "utf8mb4_general_ci"}});
    ASSERT_TRUE(r.ok()) << r.error();
  }
  void TearDown() override { static_cast<void>(h_.invoke("drop_database", Json{{"name", db_}})); }

  // One call may carry several statements, as the setup texts of the cases do. They run in the
  // test database, so table names need no qualifier.
  Result<Json> sql(const std::string& text) { return h_.invoke("execute_write", Json{{"sql", text}, {"db", db_}}); }

  std::string show_create(const std::string& table) {
    // A failure comes back as text starting with ERROR. Compared with an expected definition it
    // makes the test fail and shows the server's message.
    Result<Json> r = h_.invoke("show_create", Json{{"db", db_}, {"kind", "table"}, {"name", table}});
    return r.ok() ? r.value().get<std::string>() : "ERROR " + r.error();
  }

  // Loads `table` into the designer, runs `edit` (JS over `tab`, `col(name)`,
  // `idx(name)`, `fk(name)`) and saves. Returns the store's error after a
  // second save, which must find nothing left to change.
  Result<Json> design_and_save(const std::string& table, const std::string& edit) {
    // The whole round trip is one script. A thrown string arrives as a failed Result, and its
    // prefix tells whether loading or saving went wrong. col(), idx() and fk() search at the
    // moment they are called and by the current name, so after a rename the edit has to use the
    // new name.
    const std::string body = std::string(kStore) + "store.error = null;" +
                             "await store.designTable(" + js(db_) + ", " + js(table) + ");" +
                             "if (store.error) throw 'load: ' + store.error;" +
                             "const tab = store.tabs.find((t) => t.kind === 'tableDesign' && t.table === " +
                             js(table) + ");" +
                             "const col = (n) => tab.designCols.find((c) => c.name === n);"
                             "const idx = (n) => tab.designIndexes.find((i) => i.name === n);"
                             "const fk = (n) => tab.designForeignKeys.find((f) => f.name === n);" +
                             edit +
                             ";await store.submitDesign(tab.id);"
                             "if (store.error) throw 'save: ' + store.error;"
                             "await store.submitDesign(tab.id);"
                             "return store.error;";
    return h_.eval_js(body);
  }

  Harness h_;
  // The process id keeps parallel runs on one server apart. The tests of one run share the name,
  // which works because SetUp drops and recreates the database.
  const std::string db_ = "e2e_design_" + std::to_string(getpid());
};

// Builds the expected definition from the one read before the edit. The pairs are applied in
// order, each to the first place it matches in the text as changed so far, so a fragment has to be
// long enough to hit the right column. An empty second half deletes the fragment.
std::string replaced(std::string text, const std::vector<std::pair<std::string, std::string>>& changes) {
  for (const auto& [from, to] : changes) {
    const size_t at = text.find(from);
    // A fragment that is not found yields a text no server would return. The comparison then fails
    // and names the fragment, where leaving the text as it was could hide a mistake in the case.
    if (at == std::string::npos) return "MISSING <" + from + "> IN\n" + text;
    text.replace(at, from.size(), to);
  }
  return text;
}

// One case of the table below. `changes` has to list the whole expected difference, because
// everything else in the definition is compared character by character.
struct RoundTrip {
  const char* name;
  const char* setup;  // statements run in the test database; the designed table is `t`
  // Statements of JavaScript placed between loading and saving. The last one needs no semicolon,
  // since design_and_save() adds it.
  const char* edit;
  std::vector<std::pair<std::string, std::string>> changes;  // SHOW CREATE TABLE before -> after
};

TEST_F(DesignerRoundTrip, EverySaveChangesExactlyWhatWasEdited) {
  // Some cases need a second look. In the name swap, x becomes __tmp, y becomes x and __tmp
  // becomes y, because col() finds columns by their current name and two called x could not be
  // told apart. In the case that adds an AUTO_INCREMENT key to a table with two rows, the rows are
  // numbered 1 and 2, so the table option afterwards reads AUTO_INCREMENT=3.
  const std::vector<RoundTrip> cases = {
      {"defaults are written back as they were",
       "CREATE TABLE t (id INT PRIMARY KEY, e VARCHAR(9) DEFAULT '', n VARCHAR(9) DEFAULT NULL,"
       " z VARCHAR(9) DEFAULT '007', s VARCHAR(9) DEFAULT 'NULL', sp VARCHAR(9) DEFAULT ' ',"
       " nn VARCHAR(9) DEFAULT '(none)', q VARCHAR(9) DEFAULT 'it''s', b BIT(1) DEFAULT b'1',"
       " ts DATETIME DEFAULT current_timestamp(), ex INT DEFAULT (1 + 1), en ENUM('a','b)','c,d') DEFAULT 'b)')",
       "for (const c of tab.designCols.slice(1)) c.comment = 'k'",
       {{"DEFAULT '',", "DEFAULT '' COMMENT 'k',"},
        {"`n` varchar(9) DEFAULT NULL,", "`n` varchar(9) DEFAULT NULL COMMENT 'k',"},
        {"DEFAULT '007',", "DEFAULT '007' COMMENT 'k',"},
        {"DEFAULT 'NULL',", "DEFAULT 'NULL' COMMENT 'k',"},
        {"DEFAULT ' ',", "DEFAULT ' ' COMMENT 'k',"},
        {"DEFAULT '(none)',", "DEFAULT '(none)' COMMENT 'k',"},
        {"DEFAULT 'it''s',", "DEFAULT 'it''s' COMMENT 'k',"},
        {"DEFAULT b'1',", "DEFAULT b'1' COMMENT 'k',"},
        {"DEFAULT current_timestamp(),", "DEFAULT current_timestamp() COMMENT 'k',"},
        {"DEFAULT (1 + 1),", "DEFAULT (1 + 1) COMMENT 'k',"},
        {"DEFAULT 'b)',", "DEFAULT 'b)' COMMENT 'k',"}}},
      {"ON UPDATE, fractional seconds and invisible columns survive a comment",
       "CREATE TABLE t (id INT PRIMARY KEY, u TIMESTAMP(6) NOT NULL DEFAULT current_timestamp(6)"
       " ON UPDATE current_timestamp(6), d DATETIME(6) NULL, h INT INVISIBLE DEFAULT 3)",
       "col('u').comment = 'c1'; col('d').comment = 'c2'; col('h').comment = 'c3'",
       {{"ON UPDATE current_timestamp(6),", "ON UPDATE current_timestamp(6) COMMENT 'c1',"},
        {"`d` datetime(6) DEFAULT NULL,", "`d` datetime(6) DEFAULT NULL COMMENT 'c2',"},
        {"INVISIBLE DEFAULT 3,", "INVISIBLE DEFAULT 3 COMMENT 'c3',"}}},
      {"generated columns keep their expressions",
       "CREATE TABLE t (id INT PRIMARY KEY, a INT, v INT AS (a + 1) VIRTUAL, s INT AS (a * 2) STORED)",
       "col('v').comment = 'virt'; col('s').comment = 'stor'",
       {{"(`a` + 1) VIRTUAL,", "(`a` + 1) VIRTUAL COMMENT 'virt',"},
        {"(`a` * 2) STORED,", "(`a` * 2) STORED COMMENT 'stor',"}}},
      {"CHECK constraints stay, the JSON column's included",
       "CREATE TABLE t (id INT PRIMARY KEY, j JSON, n INT CHECK (n > 0), CONSTRAINT pos CHECK (id > 0))",
       "col('j').comment = 'doc'; col('n').comment = 'num'",
       {{"DEFAULT NULL CHECK (json_valid(`j`))", "DEFAULT NULL COMMENT 'doc' CHECK (json_valid(`j`))"},
        {"DEFAULT NULL CHECK (`n` > 0)", "DEFAULT NULL COMMENT 'num' CHECK (`n` > 0)"}}},
      {"a renamed JSON column takes its CHECK along",
       "CREATE TABLE t (id INT PRIMARY KEY, j JSON)", "col('j').name = 'doc'",
       {{"`j` longtext", "`doc` longtext"}, {"json_valid(`j`)", "json_valid(`doc`)"}}},
      {"a prefix index keeps its prefix when a column joins it",
       "CREATE TABLE t (id INT PRIMARY KEY, title VARCHAR(200), b INT, KEY p (title(10)))",
       "idx('p').cols.push('b')", {{"KEY `p` (`title`(10))", "KEY `p` (`title`(10),`b`)"}}},
      {"a key (b, a) that a child references stays on a comment edit",
       "CREATE TABLE t (a INT NOT NULL, b INT NOT NULL, PRIMARY KEY (b, a));"
       "CREATE TABLE child (b INT, a INT, FOREIGN KEY (b, a) REFERENCES t (b, a))",
       "col('a').comment = 'x'; tab.designOptions.comment = 'keyed'",
       {{"`a` int(11) NOT NULL,", "`a` int(11) NOT NULL COMMENT 'x',"},
        {"COLLATE=utf8mb4_general_ci", "COLLATE=utf8mb4_general_ci COMMENT='keyed'"}}},
      {"a foreign key's ON DELETE changes under its own name",
       "CREATE TABLE p (id INT PRIMARY KEY);"
       "CREATE TABLE t (id INT PRIMARY KEY, pid INT, CONSTRAINT fk_p FOREIGN KEY (pid) REFERENCES p (id))",
       "fk('fk_p').onDelete = 'CASCADE'", {{"REFERENCES `p` (`id`)", "REFERENCES `p` (`id`) ON DELETE CASCADE"}}},
      {"renaming and re-keying the AUTO_INCREMENT id is one statement",
       "CREATE TABLE t (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, k INT NOT NULL)",
       "col('id').name = 'uid'; col('k').pk = true",
       {{"`id` int(11) NOT NULL AUTO_INCREMENT", "`uid` int(11) NOT NULL AUTO_INCREMENT"},
        {"PRIMARY KEY (`id`)", "PRIMARY KEY (`uid`,`k`)"}}},
      {"two column names swap",
       "CREATE TABLE t (id INT PRIMARY KEY, x INT NOT NULL, y VARCHAR(5))",
       "col('x').name = '__tmp'; col('y').name = 'x'; col('__tmp').name = 'y'",
       {{"`x` int(11) NOT NULL,\n  `y` varchar(5)", "`y` int(11) NOT NULL,\n  `x` varchar(5)"}}},
      {"a type change drops what the new type cannot take",
       "CREATE TABLE t (id INT PRIMARY KEY, w VARCHAR(255) CHARACTER SET latin1 NULL)",
       "col('w').type = 'datetime'",
       {{"`w` varchar(255) CHARACTER SET latin1 COLLATE latin1_swedish_ci DEFAULT NULL", "`w` datetime DEFAULT NULL"}}},
      {"a foreign key and the column it uses go together",
       "CREATE TABLE p (id INT PRIMARY KEY);"
       "CREATE TABLE t (id INT PRIMARY KEY, pid INT, CONSTRAINT fk_p FOREIGN KEY (pid) REFERENCES p (id))",
       "tab.designForeignKeys.splice(0, 1); tab.designCols.splice(1, 1)",
       {{"  `pid` int(11) DEFAULT NULL,\n", ""},
        {",\n  KEY `fk_p` (`pid`)", ""},
        {",\n  CONSTRAINT `fk_p` FOREIGN KEY (`pid`) REFERENCES `p` (`id`)", ""}}},
      {"an AUTO_INCREMENT key column joins a table holding rows",
       "CREATE TABLE t (v INT); INSERT INTO t VALUES (5), (6)",
       "tab.designCols.push({ ...col('v'), name: 'id', originalName: null, loadedDefault: null, default: '',"
       " length: '', notNull: true, pk: true, autoInc: true })",
       {{"`v` int(11) DEFAULT NULL\n)",
         "`v` int(11) DEFAULT NULL,\n  `id` int(11) NOT NULL AUTO_INCREMENT,\n  PRIMARY KEY (`id`)\n)"},
        {") ENGINE=InnoDB", ") ENGINE=InnoDB AUTO_INCREMENT=3"}}},
      {"a key column referenced by a child renames without touching the key",
       "CREATE TABLE t (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, v INT);"
       "CREATE TABLE child (tid INT, FOREIGN KEY (tid) REFERENCES t (id))",
       "col('id').name = 'tid'",
       {{"`id` int(11) NOT NULL AUTO_INCREMENT", "`tid` int(11) NOT NULL AUTO_INCREMENT"},
        {"PRIMARY KEY (`id`)", "PRIMARY KEY (`tid`)"}}},
      {"the table comment clears",
       "CREATE TABLE t (id INT PRIMARY KEY) COMMENT 'old'", "tab.designOptions.comment = ''",
       {{" COMMENT='old'", ""}}},
      {"a DESC key part stays descending when a column joins its index",
       "CREATE TABLE t (id INT PRIMARY KEY, release_year INT, title VARCHAR(200), b INT,"
       " KEY k (release_year DESC, title(10)))",
       "idx('k').cols.push('b')",
       {{"KEY `k` (`release_year` DESC,`title`(10))", "KEY `k` (`release_year` DESC,`title`(10),`b`)"}}},
      {"a rebuilt primary key keeps its prefix lengths and DESC",
       "CREATE TABLE t (code VARCHAR(20) NOT NULL, y INT NOT NULL, n INT NOT NULL, PRIMARY KEY (code(4), y DESC))",
       "col('n').pk = true",
       {{"PRIMARY KEY (`code`(4),`y` DESC)", "PRIMARY KEY (`code`(4),`y` DESC,`n`)"}}},
      {"an index keeps its COMMENT and IGNORED when a column joins it",
       "CREATE TABLE t (id INT PRIMARY KEY, a INT, b INT, KEY k (a) COMMENT 'why ''so''' IGNORED)",
       "idx('k').cols.push('b')",
       {{"KEY `k` (`a`) COMMENT", "KEY `k` (`a`,`b`) COMMENT"}}},
      {"untouched column and table comments keep their blanks when the column is rewritten",
       "CREATE TABLE t (id INT PRIMARY KEY, a INT COMMENT ' first\\nsecond line ') COMMENT 'table '",
       "col('a').notNull = true; tab.designOptions.engine = 'MyISAM'",
       {{"`a` int(11) DEFAULT NULL COMMENT", "`a` int(11) NOT NULL COMMENT"},
        {"ENGINE=InnoDB", "ENGINE=MyISAM"}}},
      {"a column moved up moves on the server, its rows along",
       "CREATE TABLE t (id INT PRIMARY KEY, a INT, b VARCHAR(5)); INSERT INTO t VALUES (1, 2, 'x')",
       "tab.designCols.splice(1, 2, col('b'), col('a'))",
       {{"`a` int(11) DEFAULT NULL,\n  `b` varchar(5) DEFAULT NULL", "`b` varchar(5) DEFAULT NULL,\n  `a` int(11) DEFAULT NULL"}}},
  };
  for (const RoundTrip& c : cases) {
    // The trace puts the case's name into the failure message. A failed EXPECT lets the loop go on
    // to the next case, a failed ASSERT ends the whole test.
    SCOPED_TRACE(c.name);
    // Tables that refer to others come first: child points to t, and t points to p. In the
    // opposite order a foreign key would block the drop. Many cases create t alone, hence IF
    // EXISTS.
    ASSERT_TRUE(sql("DROP TABLE IF EXISTS child, t, p").ok());
    Result<Json> r = sql(c.setup);
    ASSERT_TRUE(r.ok()) << r.error();
    // The starting point is the server's own wording, read after the setup, so a case has to spell
    // out just the fragments that change. INT, for example, is printed as int(11).
    const std::string before = show_create("t");
    r = design_and_save("t", c.edit);
    ASSERT_TRUE(r.ok()) << r.error();
    // This message comes from the second save. It shows that after the first one the designer's
    // state agrees with the table; a leftover difference would have produced another ALTER
    // instead.
    EXPECT_EQ(r.value(), Json("Error: No structural changes detected"));
    EXPECT_EQ(show_create("t"), replaced(before, c.changes));
  }
}

TEST_F(DesignerRoundTrip, RowsSurviveAChangeOfTheirColumns) {
  // The rows include a NULL, so a rewrite that turned it into 0 or an empty string would be
  // noticed.
  ASSERT_TRUE(sql("CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(20) NOT NULL, n INT);"
                  "INSERT INTO t VALUES (1, 'one', 10), (2, 'two', 20), (3, 'three', NULL)")
                  .ok());
  const std::string before = show_create("t");
  // Name and length change in one edit. The designer has to treat this as the same column altered,
  // because dropping name and adding label would lose the stored values.
  Result<Json> r = design_and_save("t", "const c = col('name'); c.name = 'label'; c.length = '40'");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(show_create("t"), replaced(before, {{"`name` varchar(20)", "`label` varchar(40)"}}));
  r = h_.invoke("execute", Json{{"sql", "SELECT id, label, n FROM t ORDER BY id"}, {"db", db_}});
  ASSERT_TRUE(r.ok()) << r.error();
  // Cells arrive as strings, numbers included, and a NULL as the text "NULL". Index 0 picks the
  // result of the first statement.
  EXPECT_EQ(to_compact(r.value()[0]["rows"]), R"([["1","one","10"],["2","two","20"],["3","three","NULL"]])");
}

TEST_F(DesignerRoundTrip, ASystemVersionedTableSaysWhyItRefusesAndWhatToDo) {
  ASSERT_TRUE(sql("CREATE TABLE t (id INT PRIMARY KEY, a INT) WITH SYSTEM VERSIONING").ok());
  const std::string before = show_create("t");
  // design_and_save() does not fit here, as it throws when the first save reports an error. This
  // script returns that error as its value, so the script succeeds although the save is refused.
  Result<Json> r = h_.eval_js(std::string(kStore) + "store.error = null; await store.designTable(" + js(db_) +
                              ", 't'); const tab = store.activeTab(); tab.designCols[1].comment = 'x';"
                              "await store.submitDesign(tab.id); return store.error");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(r.value().is_string()) << r.value();
  const std::string error = r.value().get<std::string>();
  // rfind() with position 0 matches at the start of the text alone, so this checks how the message
  // begins. After its own explanation it has to give the setting that allows the change and the
  // server's error number 4119.
  EXPECT_EQ(error.rfind("This table is system-versioned", 0), 0u) << error;
  EXPECT_NE(error.find("SET @@system_versioning_alter_history = KEEP;"), std::string::npos) << error;
  EXPECT_NE(error.find("4119"), std::string::npos) << error;
  // The refused save must leave the definition exactly as it was.
  EXPECT_EQ(show_create("t"), before);
}

TEST_F(DesignerRoundTrip, AFailedAlterPutsTheDroppedForeignKeyBack) {
  // Two rows are needed, since a UNIQUE index over a constant column cannot fail with one. Their
  // pid is NULL, which the foreign key permits, so p can stay empty.
  ASSERT_TRUE(sql("CREATE TABLE p (id INT PRIMARY KEY);"
                  "CREATE TABLE t (id INT PRIMARY KEY, pid INT, CONSTRAINT fk_p FOREIGN KEY (pid) REFERENCES p (id));"
                  "INSERT INTO t VALUES (1, NULL), (2, NULL)")
                  .ok());
  // The edit below copies the design of pid into a new column `same` with the default 7. Both rows
  // would get 7, and the index uq over that column then stops the ALTER with a duplicate entry. By
  // that time fk_p has already been dropped.
  const std::string before = show_create("t");
  // The ON DELETE change drops the key on its own first; the main ALTER then
  // fails on its UNIQUE index over a new column that is 7 in both rows.
  Result<Json> r = h_.eval_js(
      std::string(kStore) + "store.error = null; await store.designTable(" + js(db_) + ", 't');" +
      "const tab = store.tabs.find((t) => t.kind === 'tableDesign' && t.table === 't');"
      "tab.designForeignKeys[0].onDelete = 'CASCADE';"
      "tab.designCols.push({ ...tab.designCols[1], name: 'same', originalName: null, loadedDefault: null,"
      " default: '7', notNull: true });"
      "tab.designIndexes.push({ name: 'uq', cols: ['same'], kind: 'UNIQUE', using: '', originalName: null,"
      " subParts: {} });"
      "await store.submitDesign(tab.id); return store.error");
  ASSERT_TRUE(r.ok()) << r.error();
  // A string means the save reported an error, as it should here. Null would mean that it went
  // through.
  ASSERT_TRUE(r.value().is_string());
  EXPECT_NE(r.value().get<std::string>().find("Duplicate entry"), std::string::npos) << r.value();
  // Equality covers several things at once: fk_p is back under its own name and without CASCADE,
  // and neither the new column nor its index was left behind.
  EXPECT_EQ(show_create("t"), before);
}

// ---- the designer driven through its own controls -------------------------

class DesignerUi : public DesignerRoundTrip {
 protected:
  // The member hides the free function of the same name, so the call has to be qualified. Without
  // vdb::test:: the compiler would find the one-argument member and reject the call.
  Result<Json> step(const std::string& body) { return vdb::test::step(h_, body); }
  void expect_step(const std::string& body) { vdb::test::expect_step(h_, body); }
  std::string text(const std::string& sel) {
    // A missing element gives an empty string and not a script error, so this can also be used to
    // show that something is not on the page yet.
    Result<Json> r = step("return q(" + js(sel) + ")?.innerText ?? ''");
    return r.ok() && r.value().is_string() ? r.value().get<std::string>() : "";
  }
  void shoot(const std::string& name) {
    settle(h_);
    // An ASSERT in a helper leaves just the helper: a failed screenshot marks the test as failed,
    // but the test goes on.
    ASSERT_TRUE(h_.screenshot(name).ok());
  }
  void show_pane(const std::string& label, const std::string& ready) {
    expect_step("pane(" + js(label) + ")");
    // A pane stays in the page once it has been opened and is merely hidden afterwards. That it
    // exists is enough for a first visit; later visits pass a condition on offsetParent, which is
    // null while an element or its parent is not displayed. Written as ?.offsetParent != null, it
    // is false for a missing pane as well.
    ASSERT_TRUE(h_.wait_for(ready)) << text("body");
  }
};

TEST_F(DesignerUi, CreatesATableAndChangesIt) {
  // The sidebar's "New table" calls this store action.
  expect_step(std::string(kStore) + "store.newTableDesigner(" + js(db_) + ")");
  ASSERT_TRUE(h_.wait_for("document.querySelector('[data-test=\"designer\"]') !== null"));
  EXPECT_EQ(text("[data-test=\"design-preview\"]"), "");  // the preview pane is not shown yet

  expect_step("typeAndLeave('[data-test=\"design-table-name\"]', 'books')");
  // designRow() counts from 0. A new table starts with one column, the id seen in the preview
  // further down, so the added column is row 1.
  expect_step("click('[data-test=\"design-add-column\"]')");
  expect_step("typeAndLeave(designRow(1).querySelector('[data-test=\"design-field-name\"]'), 'title')");
  ASSERT_TRUE(h_.wait_for("document.querySelectorAll('[data-test=\"design-field-row\"]').length === 2"));
  // The type list takes typed text: type into its filter and pick what was typed.
  expect_step("await pick(designRow(1).querySelector('[data-test=\"design-field-type\"]'), 'varchar')");
  // The wait looks at the store and not at the page, so the length is typed once the type has been
  // taken over.
  ASSERT_TRUE(h_.wait_for(std::string("(() => {") + kStore +
                          "return store.activeTab().designCols[1].type === 'varchar'})()"));
  expect_step("typeAndLeave(designRow(1).querySelector('[data-test=\"design-field-length\"]'), '120')");
  expect_step("designRow(1).querySelectorAll('.n-checkbox')[0].click()");  // not null
  expect_step("away()");
  shoot("designer-fields-dark");

  show_pane("Indexes", "document.querySelector('[data-test=\"design-indexes\"]') !== null");
  expect_step("click('[data-test=\"design-add-index\"]')");
  expect_step("typeAndLeave(q('[data-test=\"design-index-row\"] input'), 'by_title')");
  expect_step("q('[data-test=\"design-index-columns\"] .n-base-selection').click()");
  // The options appear after the click that opens the list, so the pick has to wait for the entry.
  // It is matched by its whole text.
  ASSERT_TRUE(h_.wait_for("[...document.querySelectorAll('.n-base-select-option')].some((e) => e.textContent === 'title')"));
  expect_step("clickText('.n-base-select-option', 'title')");
  expect_step("away()");
  shoot("designer-indexes-dark");

  show_pane("SQL Preview", "document.querySelector('[data-test=\"design-preview\"]')?.offsetParent != null");
  const std::string db = "`" + db_ + "`";
  // The preview is compared in full, so it must contain what was entered in the Fields and Indexes
  // panes and nothing more. It says int, while the table read back later says int(11) and names a
  // collation: those parts are added by the server.
  EXPECT_EQ(text("[data-test=\"design-preview\"]"),
            "CREATE TABLE " + db +
                ".`books` (\n  `id` int NOT NULL AUTO_INCREMENT,\n  `title` varchar(120) NOT NULL,\n"
                "  PRIMARY KEY (`id`),\n  KEY `by_title` (`title`)\n) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;");
  shoot("designer-preview-dark");

  // Save opens a confirmation first. The test then presses its OK button to go on.
  expect_step("click('[data-test=\"design-save\"]')");
  ASSERT_TRUE(h_.wait_for("document.querySelector('[data-test=\"design-confirm-ok\"]') !== null"));
  shoot("designer-confirm-dark");
  expect_step("click('[data-test=\"design-confirm-ok\"]')");
  // The table's name in a tab title is the sign that the table has been created and its tab
  // updated.
  ASSERT_TRUE(h_.wait_for("[...document.querySelectorAll('[data-test=\"tab\"] .title')].some((e) => e.textContent === 'books')"))
      << text("body");
  EXPECT_EQ(show_create("books"),
            "CREATE TABLE `books` (\n  `id` int(11) NOT NULL AUTO_INCREMENT,\n  `title` varchar(120) NOT NULL,\n"
            "  PRIMARY KEY (`id`),\n  KEY `by_title` (`title`)\n"
            ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci");
  // The store is still busy for a moment after the title changes. Read too early, the preview
  // could still hold the CREATE statement and not the note that there is nothing to change.
  ASSERT_TRUE(h_.wait_for(std::string("(() => {") + kStore + "return !store.running})()"));
  EXPECT_EQ(text("[data-test=\"design-preview\"]").rfind("-- No structural changes.", 0), 0u)
      << text("[data-test=\"design-preview\"]");

  // Change it: a new column with a comment, and the table comment.
  show_pane("Fields", "document.querySelector('[data-test=\"design-fields\"]')?.offsetParent != null");
  expect_step("click('[data-test=\"design-add-column\"]')");
  ASSERT_TRUE(h_.wait_for("document.querySelectorAll('[data-test=\"design-field-row\"]').length === 3"));
  expect_step("typeAndLeave(designRow(2).querySelector('[data-test=\"design-field-name\"]'), 'pages')");
  // The comment field is the last input of the row and is found by its position. A new input
  // placed after it would receive this text instead.
  expect_step("typeAndLeave(designRow(2).querySelectorAll('input')[designRow(2).querySelectorAll('input').length - 1], 'page count')");
  show_pane("Options", "document.querySelector('[data-test=\"design-options\"]')?.offsetParent != null");
  expect_step("typeAndLeave('[data-test=\"design-table-comment\"]', 'library')");
  show_pane("SQL Preview", "document.querySelector('[data-test=\"design-preview\"]')?.offsetParent != null");
  // The two edits made in different panes are joined in one ALTER. The existing columns and the
  // index must not appear in it, since they were not touched.
  EXPECT_EQ(text("[data-test=\"design-preview\"]"),
            "ALTER TABLE " + db + ".`books`\n  ADD COLUMN `pages` int NULL COMMENT 'page count',\n  COMMENT='library';");

  expect_step("click('[data-test=\"theme\"]')");
  ASSERT_TRUE(h_.wait_for("document.querySelector('.theme-light') !== null"));
  shoot("designer-preview-light");
  show_pane("Fields", "document.querySelector('[data-test=\"design-fields\"]')?.offsetParent != null");
  expect_step("designRow(1).click()");
  shoot("designer-fields-light");
  // The Indexes pane was opened earlier and is still in the page, so this visit checks that it is
  // displayed, where the first one just checked that it exists.
  show_pane("Indexes", "document.querySelector('[data-test=\"design-indexes\"]')?.offsetParent != null");
  shoot("designer-indexes-light");

  expect_step("click('[data-test=\"design-save\"]')");
  ASSERT_TRUE(h_.wait_for("document.querySelector('[data-test=\"design-confirm-ok\"]') !== null"));
  expect_step("click('[data-test=\"design-confirm-ok\"]')");
  // running is also false before the save has begun, so that alone could end the wait too soon.
  // designOriginalNames gains 'pages' once the designer has taken over the saved table.
  ASSERT_TRUE(h_.wait_for(std::string("(() => {") + kStore +
                          "return !store.running && store.activeTab().designOriginalNames.includes('pages')})()"));
  // The new column comes after title, and its explicit NULL is printed by the server as DEFAULT
  // NULL.
  EXPECT_EQ(show_create("books"),
            "CREATE TABLE `books` (\n  `id` int(11) NOT NULL AUTO_INCREMENT,\n  `title` varchar(120) NOT NULL,\n"
            "  `pages` int(11) DEFAULT NULL COMMENT 'page count',\n"
            "  PRIMARY KEY (`id`),\n  KEY `by_title` (`title`)\n"
            ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci COMMENT='library'");

  // An existing table with a foreign key, as the sidebar's "Design" opens it.
  ASSERT_TRUE(sql("CREATE TABLE loans (id INT PRIMARY KEY, book INT NOT NULL, due DATETIME(6),"
                  " CONSTRAINT loan_book FOREIGN KEY (book) REFERENCES books (id) ON DELETE CASCADE) COMMENT 'lending'")
                  .ok());
  // The table was created behind the page's back with plain SQL, so this shows a foreign key read
  // from the server and not one entered in the designer. It refers to the books table made above.
  expect_step(std::string(kStore) + "await store.designTable(" + js(db_) + ", 'loans')");
  ASSERT_TRUE(h_.wait_for("[...document.querySelectorAll('[data-test=\"tab\"] .title')].some((e) => e.textContent === 'loans')"));
  show_pane("Foreign keys", "document.querySelector('[data-test=\"design-fks\"]')?.offsetParent != null");
  // Waiting for CASCADE, and not just for the pane, makes sure the row is filled from the loaded
  // key before the screenshot.
  ASSERT_TRUE(h_.wait_for("document.querySelector('[data-test=\"design-fk-row\"]')?.innerText.includes('CASCADE')"))
      << text("[data-test=\"design-fks\"]");
  shoot("designer-fks-light");
  show_pane("Options", "document.querySelector('[data-test=\"design-options\"]')?.offsetParent != null");
  shoot("designer-options-light");
  // The theme has been light since the earlier click, so the same button now leads back to dark.
  expect_step("click('[data-test=\"theme\"]')");
  ASSERT_TRUE(h_.wait_for("document.querySelector('.theme-dark') !== null"));
  show_pane("Foreign keys", "document.querySelector('[data-test=\"design-fks\"]')?.offsetParent != null");
  shoot("designer-fks-dark");
}

TEST_F(DesignerUi, MovesAColumnAndShowsIndexAttributes) {
  // The row gives the move something to carry along, and the index has a comment and the IGNORED
  // flag, which must survive a change that does not concern them.
  ASSERT_TRUE(sql("CREATE TABLE t (id INT PRIMARY KEY, a INT, b VARCHAR(5), KEY k (a) COMMENT 'why' IGNORED);"
                  "INSERT INTO t VALUES (1, 2, 'x')")
                  .ok());
  expect_step(std::string(kStore) + "await store.designTable(" + js(db_) + ", 't')");
  ASSERT_TRUE(h_.wait_for("document.querySelectorAll('[data-test=\"design-field-row\"]').length === 3"));
  // The move button works on the selected row, so row 2, the column b, is clicked first.
  expect_step("designRow(2).click()");
  expect_step("click('[data-test=\"design-move-up\"]')");
  show_pane("SQL Preview", "document.querySelector('[data-test=\"design-preview\"]')?.offsetParent != null");
  // The order id, a, b becomes id, b, a. Moving b up is the same as putting a behind b, so the
  // statement names a although b was the column selected.
  EXPECT_EQ(text("[data-test=\"design-preview\"]"),
            "ALTER TABLE `" + db_ + "`.`t`\n  MODIFY COLUMN `a` int(11) NULL AFTER `b`;");
  show_pane("Indexes", "document.querySelector('[data-test=\"design-indexes\"]')?.offsetParent != null");
  // The values are read from the controls themselves, which shows that the comment and the flag
  // were loaded and are displayed.
  EXPECT_EQ(step("return [q('[data-test=\"design-index-comment\"] input').value,"
                 " q('[data-test=\"design-index-ignored\"]').classList.contains('n-checkbox--checked')]")
                .value(),
            Json::parse(R"(["why", true])"));
  shoot("designer-index-attributes-dark");
  expect_step("click('[data-test=\"design-save\"]')");
  ASSERT_TRUE(h_.wait_for("document.querySelector('[data-test=\"design-confirm-ok\"]') !== null"));
  expect_step("click('[data-test=\"design-confirm-ok\"]')");
  // join() without an argument uses commas, so the expected order is written as 'id,b,a'. As with
  // the other saves, the store being idle is not enough: the new order shows that the saved table
  // has been taken over.
  ASSERT_TRUE(h_.wait_for(std::string("(() => {") + kStore +
                          "return !store.running && store.activeTab().designOriginalNames.join() === 'id,b,a'})()"))
      << text("body");
  // The index still covers a and keeps its comment and its flag, although the column was modified.
  EXPECT_EQ(show_create("t"), "CREATE TABLE `t` (\n  `id` int(11) NOT NULL,\n  `b` varchar(5) DEFAULT NULL,\n"
                              "  `a` int(11) DEFAULT NULL,\n  PRIMARY KEY (`id`),\n  KEY `k` (`a`) COMMENT 'why' IGNORED\n"
                              ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci");
  Result<Json> rows = h_.invoke("execute", Json{{"sql", "SELECT * FROM t"}, {"db", db_}});
  ASSERT_TRUE(rows.ok()) << rows.error();
  // SELECT * follows the order of the columns. The row inserted as (1, 2, 'x') now reads 1, x, 2,
  // so the values moved with their columns.
  EXPECT_EQ(to_compact(rows.value()[0]["rows"]), R"([["1","x","2"]])");
  expect_step("click('[data-test=\"theme\"]')");
  ASSERT_TRUE(h_.wait_for("document.querySelector('.theme-light') !== null"));
  show_pane("Indexes", "document.querySelector('[data-test=\"design-indexes\"]')?.offsetParent != null");
  shoot("designer-index-attributes-light");
}

}  // namespace
}  // namespace vdb::test
