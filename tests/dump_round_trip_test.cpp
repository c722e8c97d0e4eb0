// A dump of a database that holds every kind of thing a dump can get wrong,
// loaded back with the mariadb client into a database of another name on the
// second server, in another time zone, must give the same data and the same
// definitions.
#include <gtest/gtest.h>

#include <map>

#include "db/dump/write_dump.h"
#include "db/import/executor.h"
#include "db/sql_text.h"
#include "dump_test_support.h"
#include "test_support.h"

namespace vdb {
namespace {

using test::admin_sql;
using test::text_rows;

constexpr const char* kSrc = "vdb_dump_src";
constexpr const char* kDst = "vdb_dump_round";
// Holds the plain name with a single backtick, because quote_ident doubles it. The fixture below
// writes the same name already doubled.
const std::string kOddTable = "ünï`cödé 表";

// A raw string, so the backslashes reach the server as SQL escapes. It must run in one session,
// since each SET applies to the statements after it. NO_AUTO_VALUE_ON_ZERO lets the first row keep
// id 0, and the row inserted with NULL then gets 3. The child rows come after the trigger, so the
// source already holds 'c1+t'. In big_row the first row has 200000 * 3 = 600000 binary bytes. The
// three routines are created under different sql_modes, so each must carry its own through the
// dump.
const char* const kFixture = R"SQL(
SET SESSION sql_mode = 'NO_AUTO_VALUE_ON_ZERO';
SET SESSION time_zone = '+00:00';
CREATE TABLE all_types (
  id INT AUTO_INCREMENT PRIMARY KEY,
  ti TINYINT, uti TINYINT UNSIGNED, si SMALLINT, mi MEDIUMINT, i INT, bi BIGINT, ubi BIGINT UNSIGNED,
  de DECIMAL(65,30), d2 DECIMAL(10,2), fl FLOAT, fl72 FLOAT(7,2), dbl DOUBLE,
  b1 BIT(1), b17 BIT(17), b64 BIT(64),
  ch CHAR(10), vc VARCHAR(255), tx TEXT, l1 VARCHAR(20) CHARACTER SET latin1,
  bn BINARY(8), vb VARBINARY(64), bl BLOB,
  d DATE, dt DATETIME(6), ts TIMESTAMP(6) NULL DEFAULT NULL, tm TIME(3), yr YEAR,
  en ENUM('a','b','c'), st SET('x','y','z'), js JSON, geo GEOMETRY, ip INET6, uu UUID,
  gv INT AS (i + 1) VIRTUAL, gs VARCHAR(300) AS (CONCAT(vc, '!')) STORED,
  inv INT INVISIBLE DEFAULT 5,
  zd DATE NOT NULL DEFAULT '0000-00-00'
);
INSERT INTO all_types (id, ti, uti, si, mi, i, bi, ubi, de, d2, fl, fl72, dbl, b1, b17, b64, ch, vc, tx, l1,
                       bn, vb, bl, d, dt, ts, tm, yr, en, st, js, geo, ip, uu, inv, zd) VALUES
 (0, 127, 255, 32767, 8388607, 2147483647, 9223372036854775807, 18446744073709551615,
  '99999999999999999999999999999999999.999999999999999999999999999999', 99999999.99, 3.4028234e38, 12345.67,
  1.7976931348623157e308, b'1', b'10000000000000001', b'1111111111111111111111111111111111111111111111111111111111111111',
  'ab', 'quote '' back \\ nl \n cr \r nul \0 tab \t emoji 😀', REPEAT('t', 3000), 'café',
  'ab', 0x00FF00FF, 0xDEADBEEF, '2038-01-19', '9999-12-31 23:59:59.999999', '2038-01-19 03:14:07.999999',
  '838:59:59.999', 2155, 'c', 'x,z', '{"k": "it''s", "n": [1.5, null, true]}', ST_GeomFromText('POINT(1 2)'),
  '2001:db8::1', '123e4567-e89b-12d3-a456-426614174000', 0, '0000-00-00'),
 (1, -128, 0, -32768, -8388608, -2147483648, -9223372036854775808, 0,
  '-99999999999999999999999999999999999.999999999999999999999999999999', -0.01, 16777217, -0.01,
  4.9e-324, b'0', b'0', b'0', '', '', '', '', '', '', '', '0000-00-00', '0000-00-00 00:00:00', '1970-01-01 00:00:01',
  '-838:59:59', 0, 'a', '', '[]', ST_GeomFromText('LINESTRING(0 0, 1 1)'), '::', '00000000-0000-0000-0000-000000000000',
  -1, '2024-02-29'),
 (2, 1, 1, 1, 1, 1, 1, 1, '0.000000000000000000000000000001', 0.5, 1.0000001, 0.05, 0.1, b'1', b'1', b'1',
  'NULL', '0x41', 'line1\r\nline2', 'x', 'NULL', 'text', 'plain', '2000-01-01', '2000-01-01 00:00:00.000001',
  '2000-01-01 00:00:00', '00:00:00.001', 1901, 'b', 'x,y,z', '{}', NULL, '::1', NULL, NULL, '1000-01-01');
INSERT INTO all_types (id) VALUES (NULL);

CREATE TABLE big_row (id INT PRIMARY KEY, bin_val LONGBLOB, text_val LONGTEXT);
INSERT INTO big_row VALUES (1, REPEAT(UNHEX('FF00C3'), 200000), REPEAT('ж', 300000)), (2, 'small', 'small');

CREATE TABLE hist (id INT PRIMARY KEY, v VARCHAR(10)) WITH SYSTEM VERSIONING;
INSERT INTO hist VALUES (1, 'one'), (2, 'two');
CREATE TABLE hist2 (id INT PRIMARY KEY, v VARCHAR(10),
  st TIMESTAMP(6) GENERATED ALWAYS AS ROW START, en TIMESTAMP(6) GENERATED ALWAYS AS ROW END,
  PERIOD FOR SYSTEM_TIME (st, en)) WITH SYSTEM VERSIONING;
INSERT INTO hist2 (id, v) VALUES (1, 'a'), (2, 'b');

CREATE TABLE parent (id INT PRIMARY KEY, name VARCHAR(20));
CREATE TABLE child (id INT PRIMARY KEY, parent_id INT, note VARCHAR(50),
  CONSTRAINT fk_parent FOREIGN KEY (parent_id) REFERENCES parent (id));
CREATE TRIGGER child_note BEFORE INSERT ON child FOR EACH ROW SET NEW.note = CONCAT(NEW.note, '+t');
INSERT INTO parent VALUES (1, 'p1'), (2, 'p2');
INSERT INTO child VALUES (1, 1, 'c1'), (2, 2, 'c2');

CREATE TABLE `ünï``cödé 表` (`col``bt` INT PRIMARY KEY, `名前` VARCHAR(20));
INSERT INTO `ünï``cödé 表` VALUES (1, '名前');

CREATE FUNCTION f_double(x INT) RETURNS INT DETERMINISTIC
RETURN x * 2 -- doubles
;
SET SESSION sql_mode = 'PIPES_AS_CONCAT';
CREATE FUNCTION f_pipes() RETURNS VARCHAR(10) DETERMINISTIC RETURN 'a' || 'b';
SET SESSION sql_mode = 'ANSI_QUOTES,STRICT_ALL_TABLES';
CREATE PROCEDURE p_add(IN a INT, OUT b INT)
BEGIN
  SET b = a + 1;
END;
SET SESSION sql_mode = 'NO_AUTO_VALUE_ON_ZERO';
CREATE VIEW v_parent AS SELECT id, name FROM parent;
CREATE VIEW v_over_v AS SELECT id FROM v_parent;
CREATE VIEW v_fn AS SELECT f_double(id) AS d FROM parent;
)SQL";

class DumpRoundTripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixture names no database, so USE decides where its objects go. Dropping first clears
    // what an interrupted run may have left behind.
    admin_sql(std::string("DROP DATABASE IF EXISTS ") + kSrc + "; CREATE DATABASE " + kSrc +
              " CHARACTER SET utf8mb4; USE " + kSrc + ";" + kFixture);
    text_rows(plain_, "", std::string("DROP DATABASE IF EXISTS ") + kDst);
    text_rows(plain_, "", std::string("CREATE DATABASE ") + kDst + " CHARACTER SET utf8mb4");
  }
  void TearDown() override {
    admin_sql(std::string("DROP DATABASE IF EXISTS ") + kSrc);
    text_rows(plain_, "", std::string("DROP DATABASE IF EXISTS ") + kDst);
    plain_.close();
    source_.close();
  }

  // One cell of SHOW CREATE (or any one-row statement) in `db` on `pool`.
  static std::string cell(const Pool& pool, const std::string& db, const std::string& sql, size_t col) {
    test::TextRows rows = text_rows(pool, db, sql);
    if (rows.empty() || rows[0].size() <= col || !rows[0][col]) return "<none>";
    return *rows[0][col];
  }

  // Writes the fixture's dump to round.sql; fails the test on any error.
  std::string export_fixture() {
    DumpRequest req;
    req.database = kSrc;
    req.path = (dir_.path() / "round.sql").string();
    req.logs_dir = dir_.path() / "logs";
    req.tables = kTables;
    req.views = {"v_over_v", "v_fn", "v_parent"};  // in an order that cannot be created as given
    req.routines = {{"f_double", "FUNCTION"}, {"f_pipes", "FUNCTION"}, {"p_add", "PROCEDURE"}};
    std::atomic<bool> cancel{false};
    std::vector<std::string> errors;
    Result<ExportResult> r = write_dump(source_, req, cancel, [&](const ExportProgress& p) {
      // An object that cannot be exported is reported through a progress message with the status
      // "error", so these are collected apart from the overall result.
      if (p.status == "error") errors.push_back(p.current + ": " + p.message);
    });
    EXPECT_TRUE(r.ok()) << r.error();
    // The text after << is evaluated only when the expectation fails, so errors[0] is never read
    // from an empty list.
    EXPECT_TRUE(errors.empty()) << errors[0];
    // 7 tables, 3 views and 3 routines make 13. The trigger is not counted as an object of its
    // own.
    if (r.ok()) EXPECT_EQ(r->done, 13u);
    return req.path;
  }

  // The loaded copy on the plain server matches the source object by object.
  void expect_loaded_identically() {
    for (const std::string& t : kTables) {
      SCOPED_TRACE(t);
      const std::string q = quote_ident(t);
      // The database name is not part of this text, so the two servers can be compared directly
      // even though the names differ.
      EXPECT_EQ(cell(plain_, kDst, "SHOW CREATE TABLE " + q, 1), cell(source_, kSrc, "SHOW CREATE TABLE " + q, 1));
      if (t == "hist" || t == "hist2") {
        // Period columns hold the time of loading; the current rows must match.
        EXPECT_EQ(text_rows(plain_, kDst, "SELECT id, v FROM " + q + " ORDER BY id"),
                  text_rows(source_, kSrc, "SELECT id, v FROM " + q + " ORDER BY id"));
      } else {
        // Column 0 is the table's name with its database, which differs between the two sides;
        // column 1 is the checksum.
        EXPECT_EQ(cell(plain_, kDst, "CHECKSUM TABLE " + q, 1), cell(source_, kSrc, "CHECKSUM TABLE " + q, 1));
      }
    }
    // The values themselves, read the same way on both sides.
    const std::string every_column =
        "SELECT id, ti, uti, si, mi, i, bi, ubi, de, d2, fl + 0e0, fl72 + 0e0, dbl, HEX(b1), HEX(b17), HEX(b64), ch, "
        "vc, tx, l1, HEX(bn), HEX(vb), HEX(bl), d, dt, ts, tm, yr, en, st, js, HEX(geo), ip, uu, gv, gs, inv, zd "
        "FROM all_types ORDER BY id";
    // Adding 0e0 turns a FLOAT into a DOUBLE, so all of the stored value is shown and not a
    // rounded form. HEX makes bit and binary values comparable as text. The invisible column inv
    // has to be named, since SELECT * would leave it out.
    EXPECT_EQ(text_rows(plain_, kDst, every_column), text_rows(source_, kSrc, every_column));
    // Loaded without NO_AUTO_VALUE_ON_ZERO, an id of 0 would be replaced by the next automatic
    // number.
    EXPECT_EQ(cell(plain_, kDst, "SELECT id FROM all_types WHERE ch = 'ab'", 0), "0") << "the id 0 row kept its id";
    // The source row already holds the '+t' of its own insert. If the trigger were in place while
    // the rows are loaded, the copy would read 'c1+t+t'.
    EXPECT_EQ(cell(plain_, kDst, "SELECT note FROM child WHERE id = 1", 0), "c1+t") << "the trigger ran once";

    for (const char* v : {"v_over_v", "v_fn", "v_parent"}) {
      // The two databases have different names, so the texts can be equal only if the view does
      // not name the database it was dumped from.
      EXPECT_EQ(cell(plain_, kDst, std::string("SHOW CREATE VIEW ") + v, 1),
                cell(source_, kSrc, std::string("SHOW CREATE VIEW ") + v, 1));
    }
    for (const auto& [kind, name] : std::vector<std::pair<std::string, std::string>>{
             {"FUNCTION", "f_double"}, {"FUNCTION", "f_pipes"}, {"PROCEDURE", "p_add"}}) {
      SCOPED_TRACE(name);
      const std::string show = "SHOW CREATE " + kind + " " + name;
      // For routines, and for the trigger below, column 1 is the stored sql_mode and column 2 the
      // CREATE text.
      EXPECT_EQ(cell(plain_, kDst, show, 1), cell(source_, kSrc, show, 1)) << "sql_mode";
      EXPECT_EQ(cell(plain_, kDst, show, 2), cell(source_, kSrc, show, 2)) << "body";
    }
    EXPECT_EQ(cell(plain_, kDst, "SHOW CREATE TRIGGER child_note", 1),
              cell(source_, kSrc, "SHOW CREATE TRIGGER child_note", 1));
    EXPECT_EQ(cell(plain_, kDst, "SHOW CREATE TRIGGER child_note", 2),
              cell(source_, kSrc, "SHOW CREATE TRIGGER child_note", 2));
    // Checks the effect of the mode and not just its record: with || as OR the result would be 0.
    EXPECT_EQ(cell(plain_, kDst, "SELECT f_pipes()", 0), "ab");
    // The two parent rows are read through both views, so the count also shows that the inner view
    // works.
    EXPECT_EQ(cell(plain_, kDst, "SELECT COUNT(*) FROM v_over_v", 0), "2");
  }

  // child stands before parent although its foreign key refers to it. That order loads only
  // because the dump switches off FOREIGN_KEY_CHECKS in its header.
  const std::vector<std::string> kTables = {"all_types", "big_row", "hist", "hist2", "child", "parent", kOddTable};

  test::TempDir dir_;
  Pool source_ = test::open_test_pool();
  Pool plain_ = *Pool::create(test::plain_test_server());
};

// The client starts at +05:30 to show that the dump sets its own time zone. Read at +05:30, the
// fixture's '1970-01-01 00:00:01' would fall before the epoch, outside the range of TIMESTAMP, and
// the other timestamps would shift by five and a half hours.
TEST_F(DumpRoundTripTest, LoadsBackIdenticallyUnderAnotherNameAndTimeZone) {
  const std::string path = export_fixture();
  // export_fixture reports with EXPECT and returns its path even after a failure, so the test has
  // to stop here before it loads a bad dump.
  ASSERT_FALSE(HasFailure());
  // --comments keeps a routine's trailing comment, so its body compares whole.
  auto [status, out] = test::load_with_client(test::plain_test_server(), kDst, path,
                                              "--comments \"--init-command=SET time_zone='+05:30'\"");
  ASSERT_EQ(status, 0) << out;
  expect_loaded_identically();
}

// The same dump through our own importer, its connections in another time zone.
TEST_F(DumpRoundTripTest, OurImporterLoadsItBackIdentically) {
  const std::string path = export_fixture();
  ASSERT_FALSE(HasFailure());
  // A global time zone reaches only sessions opened after it is set. That is why the target pool
  // is created below and plain_ is not used for the import.
  text_rows(plain_, "", "SET GLOBAL time_zone = '+05:30'");
  ImportRequest req;
  req.path = path;
  req.logs_dir = dir_.path() / "logs";
  req.cancel = std::make_shared<std::atomic<bool>>(false);
  req.db = kDst;
  std::vector<std::string> errors;
  Pool target = *Pool::create(test::plain_test_server());
  Result<ImportResult> r = run_import_executor(
      [&](const ImportProgress& p) {
        if (p.status == "error") errors.push_back(p.current + ": " + p.message);
      },
      target, req);
  target.close();
  // Restored before the first ASSERT on the result, so that a failed import does not leave the
  // server in the other zone for later tests.
  text_rows(plain_, "", "SET GLOBAL time_zone = SYSTEM");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(errors.empty()) << errors[0];
  // Failed statements are counted in the result, so r.ok() alone would not show that every
  // statement went in.
  EXPECT_EQ(r->failed, 0u);
  expect_loaded_identically();
}

}  // namespace
}  // namespace vdb
