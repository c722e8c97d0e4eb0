// The catalog commands through the library entry, against the real server.
#include <gtest/gtest.h>
#include <mysql.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/core.h"
#include "db/catalog.h"
#include "db/catalog_reads.h"
#include "db/sql_text.h"
#include "test_support.h"

namespace vdb {
namespace {

using test::admin_sql;
using test::RecordingHost;
using test::TempDir;

// "ok:<compact JSON>" or "err:<error text>", so one expectation shows both.
std::string outcome(const Result<std::string>& r) { return r.ok() ? "ok:" + *r : "err:" + r.error(); }

// One Core with its own data directory; connected as `cfg` unless told not to.
class Session {
 public:
  // Passing nullopt leaves the pool slot empty, which is the state the commands report as not
  // connected. The options reach the pool unchanged, so a test can limit it to one connection.
  explicit Session(std::optional<ConnectionConfig> cfg = test::test_server(), PoolOptions options = {}) {
    auto core = Core::start(dir_.path(), host_, 4);
    // A constructor cannot use the ASSERT macros, since they return from the function with a
    // statement gtest forbids there. Failure is recorded with EXPECT and core_ stays null, which
    // run and the destructor check for.
    EXPECT_TRUE(core.ok()) << (core.ok() ? "" : core.error());
    if (!core.ok()) return;
    core_ = std::move(core).value();
    if (cfg) {
      Result<Pool> pool = Pool::create(*cfg, options);
      EXPECT_TRUE(pool.ok()) << (pool.ok() ? "" : pool.error());
      if (pool.ok()) {
        // The slot is shared with the commands the core runs, so it is written under its mutex
        // here and emptied under the same mutex in the destructor.
        std::lock_guard<std::mutex> lock(core_->state().slot_mu);
        core_->state().slot = *pool;
      }
    }
  }
  // The pool is swapped out of the slot while the lock is held and closed after the lock is
  // released, so closing does not happen with slot_mu taken. The core itself is destroyed
  // afterwards, with the members.
  ~Session() {
    if (core_ == nullptr) return;
    std::optional<Pool> pool;
    {
      std::lock_guard<std::mutex> lock(core_->state().slot_mu);
      pool.swap(core_->state().slot);
    }
    if (pool) pool->close();
  }

  // The payload goes through as compact JSON text, the form the library entry takes, so argument
  // parsing is part of what is tested. After a failed start it answers an error text, and the
  // expectations then fail without a null dereference.
  std::string run(const std::string& name, const Json& payload = Json::object()) {
    if (core_ == nullptr) return "err:no core";
    return outcome(core_->run_command(name, to_compact(payload)));
  }

  // Precondition: the core started. Unlike run, this does not check for null.
  Core& core() { return *core_; }

 private:
  // Members are destroyed in reverse order of declaration. The core was started on this directory
  // and this host, so both are declared before it and outlive it.
  TempDir dir_;
  RecordingHost host_;
  std::unique_ptr<Core> core_;
};

// Builds the text that outcome gives for a success, so expected values can be written as Json.
// Member order matters in the comparison, because two texts are compared and not two Json values.
std::string ok(const Json& value) { return "ok:" + to_compact(value); }

// Every database and user the tests make carries the process id: several
// worktrees run these tests against the one shared server at the same time.
const std::string kTag = "rc_" + std::to_string(getpid());
// These names are built from kTag during static initialisation, which runs in order of definition
// within one source file. They have to stay below it.
const std::string kDb = kTag + "_main";
// The single quote would end an SQL string literal and the backtick a quoted identifier, so this
// name exposes a statement that inserts either without quoting.
const std::string kOddDb = kTag + "_q'uo`te";
const std::string kEmptyDb = kTag + "_empty";
const std::string kViewsOnlyDb = kTag + "_views";
// A name of this run that no test creates.
const std::string kMissingDb = kTag + "_missing";

std::string db_name(const char* suffix) { return kTag + suffix; }

// The databases are made once for the whole suite and shared by its tests. A test that changes
// them has to restore what it changed, because others compare complete lists of tables and
// objects.
class CatalogTest : public ::testing::Test {
 protected:
  // Dropping comes first because process ids are reused, and a run that was cut short may have
  // left databases with the same names.
  static void SetUpTestSuite() {
    drop_databases();
    // Each USE decides where the unqualified names after it land. The tables cover one trait each:
    // a primary key in an order other than the columns', no key at all, special index kinds, a
    // two-column foreign key, system versioning. cat_lock and CAT_LOCK can exist together just on
    // a server that treats table names as case-sensitive. The counter starts at 1001 so that it
    // cannot be mistaken for a default.
    admin_sql(
        "CREATE DATABASE " + quote_ident(kDb) + " DEFAULT CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;"
        "CREATE DATABASE " + quote_ident(kOddDb) + " DEFAULT CHARACTER SET latin1 COLLATE latin1_swedish_ci;"
        "CREATE DATABASE " + quote_ident(kEmptyDb) + ";"
        "CREATE DATABASE " + quote_ident(kViewsOnlyDb) + ";"
        "CREATE VIEW " + quote_ident(kViewsOnlyDb) + ".only_v AS SELECT 1 AS one;"
        "USE " + quote_ident(kOddDb) + ";"
        "CREATE TABLE `t``x` (`i``d` INT PRIMARY KEY, nm VARCHAR(10), KEY `k``n` (nm)) ENGINE=InnoDB;"
        "CREATE TABLE raw (b VARBINARY(10)) ENGINE=InnoDB CHARSET=binary;"
        "CREATE VIEW `v``q` AS SELECT 1 AS one;"
        "USE " + quote_ident(kDb) + ";"
        "CREATE TABLE plain (id INT AUTO_INCREMENT PRIMARY KEY, note VARCHAR(20) NULL, "
        "  tag VARCHAR(10) NOT NULL DEFAULT '' COMMENT 'a tag') ENGINE=InnoDB AUTO_INCREMENT=1001 COMMENT='plain one';"
        "CREATE TABLE pk_pair (a INT NOT NULL, b INT NOT NULL, c INT, PRIMARY KEY (b, a)) ENGINE=InnoDB;"
        "CREATE TABLE no_key (x INT) ENGINE=InnoDB;"
        "CREATE TABLE shapes (id INT PRIMARY KEY, first_name VARCHAR(20), last_name VARCHAR(20), body TEXT, "
        "  pt POINT NOT NULL, UNIQUE KEY uq_name (last_name, first_name), FULLTEXT KEY ft_body (body), "
        "  SPATIAL KEY sp_pt (pt)) ENGINE=InnoDB;"
        "CREATE TABLE mem (k INT, INDEX hk (k) USING HASH) ENGINE=MEMORY;"
        "CREATE TABLE parent (p1 INT, p2 INT, PRIMARY KEY (p1, p2)) ENGINE=InnoDB;"
        "CREATE TABLE child (id INT PRIMARY KEY, c1 INT, c2 INT, CONSTRAINT fk_pair FOREIGN KEY (c1, c2) "
        "  REFERENCES parent (p1, p2) ON DELETE CASCADE ON UPDATE RESTRICT) ENGINE=InnoDB;"
        "CREATE TABLE versioned (v INT) WITH SYSTEM VERSIONING;"
        "CREATE TABLE `tick``name` (`col``x` INT PRIMARY KEY);"
        "CREATE TABLE cat_lock (x INT) ENGINE=InnoDB; CREATE TABLE CAT_LOCK (x INT) ENGINE=InnoDB;"
        "CREATE VIEW v_plain AS SELECT id, note FROM plain;"
        "CREATE PROCEDURE p_hello(IN n INT) SELECT n;"
        "CREATE FUNCTION f_twice(n INT) RETURNS INT DETERMINISTIC RETURN n * 2;"
        "CREATE TRIGGER trg_plain BEFORE INSERT ON plain FOR EACH ROW SET NEW.tag = 'x';"
        "CREATE EVENT ev_tidy ON SCHEDULE EVERY 1 DAY DO DELETE FROM no_key;");
  }
  static void TearDownTestSuite() { drop_databases(); }

  // Serves both ends of the suite: IF EXISTS lets the same statements run before anything has been
  // created.
  static void drop_databases() {
    std::string sql;
    // The names are quoted because kOddDb contains a backtick, which quote_ident doubles inside
    // the identifier.
    for (const std::string& db : {kDb, kOddDb, kEmptyDb, kViewsOnlyDb}) sql += "DROP DATABASE IF EXISTS " + quote_ident(db) + ";";
    admin_sql(sql);
  }
};

// --- databases and server facts -------------------------------------------

TEST_F(CatalogTest, ListDatabasesGivesWhatTheServerListsIncludingSystemOnes) {
  Session s;
  std::string r = s.run("list_databases");
  // rfind with position 0 tests for a prefix. It is an ASSERT because the parsing below needs a
  // success, and substr(3) then cuts off the ok: mark.
  ASSERT_EQ(r.rfind("ok:[", 0), 0u) << r;
  Json names = Json::parse(r.substr(3));
  // Membership is checked and not the full list, since other runs keep their own databases on the
  // same server.
  for (const std::string& want : {std::string("information_schema"), std::string("mysql"), kDb, kOddDb}) {
    EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << want << " missing in " << r;
  }
}

TEST_F(CatalogTest, EveryPoolCommandSaysNotConnectedFirst) {
  Session s(std::nullopt);
  struct Case {
    const char* command;
    Json payload;
  };
  // The payloads are well formed, so the missing pool is the first thing that can go wrong. The
  // create_database case has a blank name and an illegal charset word as well, and still has to
  // answer not connected.
  const std::vector<Case> cases = {
      {"list_databases", Json::object()},
      {"server_version", Json::object()},
      {"database_info", {{"db", kDb}}},
      {"charset_catalog", Json::object()},
      // The pool is checked before the name and the charset words.
      {"create_database", {{"name", "  "}, {"charset", "bad;"}, {"collation", ""}}},
      {"drop_database", {{"name", ""}}},
      {"list_tables", {{"db", kDb}}},
      {"list_objects", {{"db", kDb}}},
      {"table_meta", {{"db", kDb}}},
      {"table_structure", {{"db", kDb}, {"table", "plain"}}},
      {"primary_key", {{"db", kDb}, {"table", "plain"}}},
      {"table_indexes", {{"db", kDb}, {"table", "plain"}}},
      {"table_options", {{"db", kDb}, {"table", "plain"}}},
      {"table_foreign_keys", {{"db", kDb}, {"table", "plain"}}},
      {"show_create", {{"db", kDb}, {"kind", "TABLE"}, {"name", "plain"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(s.run(c.command, c.payload), "err:not connected") << c.command;
}

TEST_F(CatalogTest, ArgumentsAreCheckedBeforeThePool) {
  // There is no pool either, so each answer shows which check ran first: a missing or mistyped
  // argument is reported in place of not connected.
  Session s(std::nullopt);
  EXPECT_EQ(s.run("database_info"),
            "err:invalid args `db` for command `database_info`: command database_info missing required key db");
  EXPECT_EQ(s.run("show_create", {{"db", kDb}, {"kind", 1}, {"name", "x"}}),
            "err:invalid args `kind` for command `show_create`: invalid type: integer `1`, expected a string");
}

TEST_F(CatalogTest, ArgumentsAreTakenInTheirOrderAndOnlyTheFirstBadOneIsReported) {
  Session s(std::nullopt);
  struct Case {
    const char* command;
    Json payload;
    const char* key;
    const char* reason;  // nullptr: the missing-key text
  };
  // Several payloads have two things wrong to pin down the order. For table_structure the table is
  // null and db is missing, and db is the one reported. For create_database a collation of the
  // wrong type goes unmentioned because charset is missing before it.
  const std::vector<Case> cases = {
      {"list_remote_databases", Json::object(), "name", nullptr},
      {"database_info", {{"db", nullptr}}, "db", "invalid type: null, expected a string"},
      {"create_database", Json::object(), "name", nullptr},
      {"create_database", {{"name", "x"}, {"collation", 1}}, "charset", nullptr},
      {"create_database", {{"name", "x"}, {"charset", ""}}, "collation", nullptr},
      {"drop_database", {{"db", "x"}}, "name", nullptr},
      {"list_tables", Json::object(), "db", nullptr},
      {"list_objects", {{"db", 1}}, "db", "invalid type: integer `1`, expected a string"},
      {"table_meta", Json::object(), "db", nullptr},
      {"table_structure", {{"table", nullptr}}, "db", nullptr},
      {"primary_key", {{"db", "x"}}, "table", nullptr},
      {"table_indexes", {{"db", "x"}, {"table", false}}, "table", "invalid type: boolean `false`, expected a string"},
      {"table_options", {{"table", "x"}}, "db", nullptr},
      {"table_foreign_keys", {{"db", "x"}}, "table", nullptr},
      {"show_create", {{"kind", "TABLE"}, {"name", "x"}}, "db", nullptr},
      {"show_create", {{"db", "x"}}, "kind", nullptr},
      {"show_create", {{"db", "x"}, {"kind", "TABLE"}}, "name", nullptr},
  };
  for (const Case& c : cases) {
    // A missing key has a text built from command and key, while a value of the wrong type has a
    // reason of its own. Both end up in the same outer sentence.
    const std::string reason = c.reason != nullptr
                                   ? std::string(c.reason)
                                   : "command " + std::string(c.command) + " missing required key " + c.key;
    EXPECT_EQ(s.run(c.command, c.payload),
              "err:invalid args `" + std::string(c.key) + "` for command `" + c.command + "`: " + reason)
        << c.command << " " << c.payload.dump();
  }
}

TEST_F(CatalogTest, ListDatabasesIsExactlyWhatTheUserMaySeeInServerOrder) {
  const std::string user = db_name("_seer");
  // The user is granted the odd database first and the main one second. The expected list has them
  // the other way round, so it does not simply follow the order of the grants.
  admin_sql("DROP USER IF EXISTS '" + user + "'@'%'; CREATE USER '" + user + "'@'%' IDENTIFIED BY 'rc-seer-pw';" +
            "GRANT SELECT ON " + quote_ident(kOddDb) + ".* TO '" + user + "'@'%';" + "GRANT SELECT ON " +
            quote_ident(kDb) + ".* TO '" + user + "'@'%';");
  ConnectionConfig seer = test::test_server();
  seer.user = user;
  seer.password = "rc-seer-pw";
  {
    // The inner scope ends the session, and with it the pool logged in as this user, before the
    // user is dropped.
    Session s(seer);
    // information_schema is kept, nothing is sorted or filtered on our side.
    EXPECT_EQ(s.run("list_databases"), ok(Json::array({"information_schema", kDb, kOddDb})));
  }
  admin_sql("DROP USER IF EXISTS '" + user + "'@'%';");
}

TEST_F(CatalogTest, ServerVersionIsTheWholeVersionText) {
  Session s;
  std::string r = s.run("server_version");
  // The minor version is pinned on purpose, because other expectations in these tests depend on
  // how this server series words its output.
  EXPECT_EQ(r.rfind("ok:\"10.11.", 0), 0u) << r;
  EXPECT_NE(r.find("MariaDB"), std::string::npos) << r;  // the suffix is kept
}

TEST_F(CatalogTest, DatabaseInfoBindsTheNameAndAnswersEmptyForMissing) {
  Session s;
  struct Case {
    std::string db;
    Json want;
  };
  // A database that does not exist gives two empty texts and no error. The last name would match
  // every schema if it were pasted into the statement; as a bound value it is one long name that
  // nothing has.
  const std::vector<Case> cases = {
      {kDb, {{"charset", "utf8mb4"}, {"collation", "utf8mb4_unicode_ci"}}},
      {kOddDb, {{"charset", "latin1"}, {"collation", "latin1_swedish_ci"}}},
      {kMissingDb, {{"charset", ""}, {"collation", ""}}},
      {kDb + "' OR '1'='1", {{"charset", ""}, {"collation", ""}}},
  };
  for (const Case& c : cases) EXPECT_EQ(s.run("database_info", {{"db", c.db}}), ok(c.want)) << c.db;
}

TEST_F(CatalogTest, CharsetCatalogGroupsCollationsAndKeepsCharsetlessOnes) {
  Session s;
  std::string r = s.run("charset_catalog");
  ASSERT_EQ(r.rfind("ok:{", 0), 0u) << r.substr(0, 300);
  Json cat = Json::parse(r.substr(3));
  const Json& sets = cat["charsets"];
  const Json& colls = cat["collations"];
  ASSERT_GT(sets.size(), 10u);
  // Strictly less means the list is sorted and also that no character set appears twice.
  for (size_t i = 1; i < sets.size(); ++i) {
    EXPECT_LT(sets[i - 1]["charset"].get<std::string>(), sets[i]["charset"].get<std::string>());
  }
  bool saw_utf8mb4 = false;
  for (const Json& c : sets) {
    // The flag turns true just when utf8mb4 is listed and its default collation is not empty, so
    // one expectation covers both.
    if (c["charset"] == "utf8mb4") saw_utf8mb4 = !c["defaultCollation"].get<std::string>().empty();
  }
  EXPECT_TRUE(saw_utf8mb4);
  // Grouped by character set, then by name; the uca1400 collations have none.
  size_t charsetless = 0;
  for (size_t i = 1; i < colls.size(); ++i) {
    // The server's collation compares letters without case: '_' sorts after them.
    auto key = [](const Json& c) {
      std::string name = c["collation"].get<std::string>();
      // In ASCII the underscore (5F) lies after Z (5A) and before a (61). Comparing raw lower-case
      // names would put utf8_x before utf8a, while upper case puts it after UTF8A, as the server
      // does.
      for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      return std::make_pair(c["charset"].get<std::string>(), name);
    };
    // Pairs compare by charset first and by name within it, so entries with an empty charset stand
    // at the front of the list.
    EXPECT_LE(key(colls[i - 1]), key(colls[i])) << i;
  }
  for (const Json& c : colls) {
    if (c["charset"] == "") {
      ++charsetless;
      EXPECT_NE(c["collation"].get<std::string>().find("uca1400"), std::string::npos) << c.dump();
    }
  }
  // Without this count the check in the loop would pass on a catalog that had dropped the
  // collations without a character set.
  EXPECT_GT(charsetless, 0u);
}

TEST_F(CatalogTest, RemoteDatabasesUseAPoolOfTheirOwn) {
  Session s;
  ConnectionConfig server = test::test_server();
  // The saved entry points to the same server and user as the connected pool, which makes the two
  // lists comparable at the end.
  Json saved = {{"name", "cat_saved"}, {"host", server.host}, {"port", server.port},
                {"user", server.user}, {"password", server.password}, {"defaultDb", ""}};
  // Names under .invalid are reserved and do not resolve, so the attempt fails while connecting
  // and no answer from a database server is involved.
  Json broken = {{"name", "cat_broken"}, {"host", "cat-unreachable.invalid"}, {"port", 3306},
                 {"user", "nobody"}, {"password", ""}, {"defaultDb", ""}};
  ASSERT_EQ(s.run("save_connection", {{"cfg", saved}}), "ok:null");
  ASSERT_EQ(s.run("save_connection", {{"cfg", broken}}), "ok:null");

  EXPECT_EQ(s.run("list_remote_databases", {{"name", "cat_unknown"}}), "err:connection `cat_unknown` not found");
  // The rest of the text comes from the resolver and differs between systems, so the prefix alone
  // is compared.
  std::string unreachable = s.run("list_remote_databases", {{"name", "cat_broken"}});
  EXPECT_EQ(unreachable.rfind("err:error communicating with database: ", 0), 0u) << unreachable;

  std::string remote = s.run("list_remote_databases", {{"name", "cat_saved"}});
  ASSERT_EQ(remote.rfind("ok:[", 0), 0u) << remote;
  EXPECT_NE(remote.find("\"" + kDb + "\""), std::string::npos) << remote;
  // The connected pool is untouched by all three.
  EXPECT_EQ(s.run("list_databases"), remote);
}

// --- creating and dropping databases ---------------------------------------

TEST_F(CatalogTest, CreateDatabaseChecksNameThenCharsetWordsBeforeSending) {
  Session s;
  struct Case {
    std::string name;
    const char* charset;
    const char* collation;
    const char* want;
  };
  // The first row has both an empty name and a bad charset, and the name is reported. A charset is
  // trimmed before it is checked, so the error shows utf8mb4; without its outer spaces. C2 A0 and
  // E2 80 83 are a no-break space and an em space, which together make a blank name.
  const std::vector<Case> cases = {
      {"", "bad;", "", "err:database name is required"},
      {" \t ", "utf8mb4", "", "err:database name is required"},
      // Unicode white space trims too: one U+3000 once created a database of that name.
      {"\xE3\x80\x80", "", "", "err:database name is required"},
      {"\xC2\xA0\xE2\x80\x83", "utf8mb4", "", "err:database name is required"},
      {kMissingDb, " utf8mb4; ", "", "err:invalid charset/collation name: utf8mb4;"},
      {kMissingDb, "utf8mb4", "x y", "err:invalid charset/collation name: x y"},
      {kMissingDb, "", "utf8mb4_bin`", "err:invalid charset/collation name: utf8mb4_bin`"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s.run("create_database", {{"name", c.name}, {"charset", c.charset}, {"collation", c.collation}}),
              c.want)
        << c.name << "|" << c.charset << "|" << c.collation;
  }
  // Empty charset and collation are the answer for an unknown database, which shows that none of
  // the refused calls created it.
  EXPECT_EQ(s.run("database_info", {{"db", kMissingDb}}), ok({{"charset", ""}, {"collation", ""}}));
  // The empty name is refused on our side with the same words as for create, before any statement
  // is sent.
  EXPECT_EQ(s.run("drop_database", {{"name", ""}}), "err:database name is required");
  // A blank name is a name like any other for a drop; the server judges it.
  std::string blank = s.run("drop_database", {{"name", "  "}});
  EXPECT_EQ(blank.rfind("err:error returned from database: ", 0), 0u) << blank;
}

TEST(CreateDatabaseSql, BuildsTheStatementFromTrimmedParts) {
  struct Case {
    const char* name;
    const char* charset;
    const char* collation;
    const char* want;
  };
  // The literal before cat_u is split because a hex escape takes as many hex digits as follow, and
  // c and a are both digits. A part that is empty after trimming leaves its clause out. E2 80 A8
  // is the line separator U+2028, trimmed like other white space, while a three-byte letter such
  // as E4 B8 AD is kept whole.
  const std::vector<Case> cases = {
      {" cat_a ", " utf8mb4 ", "", "CREATE DATABASE `cat_a` DEFAULT CHARACTER SET = utf8mb4"},
      {"\xE3\x80\x80" "cat_u\xC2\xA0", "\xE3\x80\x80utf8mb4", "utf8mb4_bin\xE2\x80\xA8",
       "CREATE DATABASE `cat_u` DEFAULT CHARACTER SET = utf8mb4 DEFAULT COLLATE = utf8mb4_bin"},
      {"\xE4\xB8\xAD", "", "", "CREATE DATABASE `\xE4\xB8\xAD`"},
      {"cat`b", "", "", "CREATE DATABASE `cat``b`"},
      {"cat_c", "", "latin1_bin", "CREATE DATABASE `cat_c` DEFAULT COLLATE = latin1_bin"},
      {"cat_d", "latin1", "latin1_bin",
       "CREATE DATABASE `cat_d` DEFAULT CHARACTER SET = latin1 DEFAULT COLLATE = latin1_bin"},
  };
  for (const Case& c : cases) {
    Result<std::string> sql = create_database_sql(c.name, c.charset, c.collation);
    ASSERT_TRUE(sql.ok()) << sql.error();
    EXPECT_EQ(*sql, c.want);
  }
  // A drop keeps the spaces and just doubles the backtick, in contrast to create, which trims. The
  // name sent is exactly the one given, even when it is a single U+3000.
  EXPECT_EQ(*drop_database_sql(" cat`e "), "DROP DATABASE ` cat``e `");
  EXPECT_EQ(*drop_database_sql("\xE3\x80\x80"), "DROP DATABASE `\xE3\x80\x80`");
}

TEST_F(CatalogTest, CreateAndDropDatabaseRoundTrip) {
  Session s;
  const std::string tick = db_name("_new`tick");
  const std::string coll = db_name("_coll");
  // Removes leftovers of an earlier run with the same process id, which would make the first
  // create fail as a duplicate.
  admin_sql("DROP DATABASE IF EXISTS " + quote_ident(tick) + "; DROP DATABASE IF EXISTS " + quote_ident(coll) + ";");
  // The spaces around name and charset are trimmed on the way, so the database can be looked up
  // below by its bare name.
  EXPECT_EQ(s.run("create_database", {{"name", " " + tick + " "}, {"charset", " utf8mb4 "}, {"collation", ""}}),
            "ok:null");
  std::string info = s.run("database_info", {{"db", tick}});
  EXPECT_EQ(info.rfind("ok:{\"charset\":\"utf8mb4\"", 0), 0u) << info;
  // The duplicate is found by the server and its error 1007 passes through with number and state.
  // Create does not quietly accept an existing database.
  std::string again = s.run("create_database", {{"name", tick}, {"charset", ""}, {"collation", ""}});
  EXPECT_EQ(again.rfind("err:error returned from database: 1007 (HY000): ", 0), 0u) << again;

  // With a collation alone the server works out the character set: latin1_german2_ci belongs to
  // latin1, which the next lookup confirms.
  EXPECT_EQ(s.run("create_database", {{"name", coll}, {"charset", ""}, {"collation", "latin1_german2_ci"}}),
            "ok:null");
  EXPECT_EQ(s.run("database_info", {{"db", coll}}),
            ok({{"charset", "latin1"}, {"collation", "latin1_german2_ci"}}));
  // nosuchset is well formed, so it passes the local check of the word; whether such a set exists
  // is left to the server, which answers 1115.
  std::string unknown = s.run("create_database", {{"name", db_name("_bad_cs")}, {"charset", "nosuchset"}, {"collation", ""}});
  EXPECT_EQ(unknown.rfind("err:error returned from database: 1115 ", 0), 0u) << unknown;

  EXPECT_EQ(s.run("drop_database", {{"name", tick}}), "ok:null");
  EXPECT_EQ(s.run("drop_database", {{"name", coll}}), "ok:null");
  // The second drop of the same name has to fail with 1008, which also shows that the first one
  // took effect.
  std::string gone = s.run("drop_database", {{"name", coll}});
  EXPECT_EQ(gone.rfind("err:error returned from database: 1008 (HY000): ", 0), 0u) << gone;
}

// Dropping " shop" once dropped `shop`: the name was trimmed on the way.
TEST_F(CatalogTest, DropDatabaseDropsExactlyTheNamedOne) {
  Session s;
  const std::string shop = db_name("_shop");
  const std::string spaced = " " + shop;
  // Both databases are made over the admin connection, since create_database would trim the
  // leading space and produce the first name twice.
  admin_sql("DROP DATABASE IF EXISTS " + quote_ident(shop) + "; DROP DATABASE IF EXISTS " + quote_ident(spaced) +
            "; CREATE DATABASE " + quote_ident(shop) + "; CREATE DATABASE " + quote_ident(spaced) + ";");
  EXPECT_EQ(s.run("drop_database", {{"name", spaced}}), "ok:null");
  std::string list = s.run("list_databases");
  // The quotes are part of the search. An opening quote directly followed by the name cannot match
  // the spaced variant, in which a space comes between them.
  EXPECT_NE(list.find("\"" + shop + "\""), std::string::npos) << list;
  EXPECT_EQ(list.find("\"" + spaced + "\""), std::string::npos) << list;
  EXPECT_EQ(s.run("drop_database", {{"name", shop}}), "ok:null");
}

// A prepared SHOW CREATE run again answers the object as it was when prepared,
// and MariaDB 10.11 crashed on one whose view had become a table since.
TEST_F(CatalogTest, ShowCreateIsPreparedAfreshOnEveryCall) {
  PoolOptions one;
  one.max_connections = 1;  // every call meets the statements of the one before
  Session s(test::test_server(), one);
  // The object is changed over another connection than the pool's, so the pool's single connection
  // gets no direct sign that its statements are out of date.
  auto in_db = [](const std::string& sql) { admin_sql("USE " + quote_ident(kDb) + "; " + sql); };
  // The name cx stays the same in every call while the object behind it changes, so a statement
  // kept from the call before would match by its text.
  auto show = [&](const char* kind) { return s.run("show_create", {{"db", kDb}, {"kind", kind}, {"name", "cx"}}); };
  // Asks for a success as well as the text, so an error message that happens to quote the
  // definition does not count.
  auto holds = [](const std::string& got, const std::string& part) {
    return got.rfind("ok:", 0) == 0 && got.find(part) != std::string::npos;
  };
  // The answer for a view that cannot be shown: the header with nothing after AS, here in its JSON
  // form with the closing quote.
  const std::string fallback_header = "ok:\"CREATE OR REPLACE VIEW `cx` AS \"";

  in_db("DROP VIEW IF EXISTS cx; DROP TABLE IF EXISTS cx; CREATE VIEW cx AS SELECT 1 AS a");
  std::string first = show("VIEW");
  EXPECT_TRUE(holds(first, "select 1 AS `a`")) << first;
  // Replacing the view changes its column from a to b, so an answer from an older prepared
  // statement can be told from a fresh one.
  in_db("CREATE OR REPLACE VIEW cx AS SELECT 2 AS b");
  std::string replaced = show("VIEW");
  EXPECT_TRUE(holds(replaced, "select 2 AS `b`")) << replaced;
  in_db("DROP VIEW cx");
  // With the view gone the call still succeeds and gives the bare header.
  EXPECT_EQ(show("VIEW"), fallback_header);

  in_db("CREATE VIEW cx AS SELECT 1 AS a");
  EXPECT_TRUE(holds(show("VIEW"), "select 1 AS `a`"));
  // Now the name belongs to a table, and asking for it as a view has to give the fallback, not the
  // definition of the table.
  in_db("DROP VIEW cx; CREATE TABLE cx (a INT)");
  EXPECT_EQ(show("VIEW"), fallback_header);  // the server once died here
  std::string table = show("TABLE");
  EXPECT_TRUE(holds(table, "CREATE TABLE `cx`")) << table;
  in_db("DROP TABLE cx; CREATE VIEW cx AS SELECT 3 AS c");
  // SHOW CREATE TABLE on a view answers the view's statement, so the kind TABLE gives a definition
  // here too.
  std::string became_view = show("TABLE");
  EXPECT_TRUE(holds(became_view, "select 3 AS `c`")) << became_view;
  // Leaves kDb without cx, since other tests compare its exact list of views and tables.
  in_db("DROP VIEW cx");
}

// --- table facts ---------------------------------------------------------------

// A second session that holds a table lock until it goes away.
class LockingSession {
 public:
  // It uses a plain client connection because a table lock belongs to the session that took it.
  // The query is sent just when the connection was made, and a failure of either step is recorded
  // with the client's error text.
  explicit LockingSession(const std::string& lock_sql) {
    ConnectionConfig c = test::test_server();
    m_ = mysql_init(nullptr);
    if (mysql_real_connect(m_, c.host.c_str(), c.user.c_str(), c.password.c_str(), kDb.c_str(), c.port, nullptr, 0) ==
            nullptr ||
        mysql_query(m_, lock_sql.c_str()) != 0) {
      ADD_FAILURE() << "lock: " << mysql_error(m_);
    }
  }
  // Closing the connection ends the server session, which releases its locks. The object therefore
  // has to live as long as the lock is needed.
  ~LockingSession() { mysql_close(m_); }

 private:
  MYSQL* m_;
};

TEST_F(CatalogTest, TableMetaListsBaseTablesWithTheirFactsAndLocks) {
  Session s;
  // Declared after the session and kept until the end of the test, so the lock is held while
  // table_meta runs its probe.
  LockingSession lock("LOCK TABLES cat_lock WRITE");
  std::string r = s.run("table_meta", {{"db", kDb}});
  ASSERT_EQ(r.rfind("ok:[", 0), 0u) << r;
  Json metas = Json::parse(r.substr(3));
  std::vector<std::string> names;
  for (const Json& m : metas) names.push_back(m["name"]);
  // By name (binary order puts the upper-case twin first), views left out,
  // the system-versioned table kept.
  const std::vector<std::string> want = {"CAT_LOCK", "cat_lock", "child", "mem",     "no_key",
                                         "parent",   "pk_pair",  "plain", "shapes",  "tick`name",
                                         "versioned"};
  // A sorted copy is compared, so this checks the set of names and leaves the order of the answer
  // open. A table added in SetUpTestSuite has to be added to the wanted list.
  std::vector<std::string> sorted_names = names;
  std::sort(sorted_names.begin(), sorted_names.end());
  EXPECT_EQ(sorted_names, want);

  // An unknown name gives a null Json, which makes the comparisons with true, false or a number
  // fail without ending the test.
  auto find = [&](const std::string& name) {
    for (const Json& m : metas) {
      if (m["name"] == name) return m;
    }
    return Json();
  };
  EXPECT_EQ(find("cat_lock")["locked"], true);
  EXPECT_EQ(find("CAT_LOCK")["locked"], false);  // differs only in letter case
  EXPECT_EQ(find("plain")["locked"], false);

  Json plain = find("plain");
  EXPECT_EQ(plain["comment"], "plain one");
  EXPECT_EQ(plain["engine"], "InnoDB");
  // The counter was set when the table was created and no row has been inserted, so it still
  // stands at 1001.
  EXPECT_EQ(plain["autoIncrement"], 1001);
  // The engine estimates row count and size, so the type is checked and not the value.
  EXPECT_TRUE(plain["rows"].is_number_integer());
  EXPECT_TRUE(plain["dataLength"].is_number_integer());
  // Sixteen characters are a date, a space, hours and minutes: the seconds of the server's time
  // have been cut off.
  EXPECT_EQ(plain["createTime"].get<std::string>().size(), 16u) << plain.dump();
  EXPECT_EQ(plain["updateTime"], plain["createTime"]);  // never written: UPDATE_TIME is NULL
  EXPECT_TRUE(find("no_key")["autoIncrement"].is_null());
  EXPECT_EQ(find("mem")["dataLength"], 0);  // an empty MEMORY table: 0, not null
  // Member order is the record's.
  std::vector<std::string> keys;
  // The client sees the members in this order, and a comparison of Json values by name would not
  // show a change in it.
  for (auto it = plain.begin(); it != plain.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "comment", "engine", "rows", "dataLength", "createTime",
                                            "updateTime", "autoIncrement", "locked"}));

  EXPECT_EQ(s.run("table_meta", {{"db", kEmptyDb}}), "ok:[]");
}

TEST_F(CatalogTest, TableMetaIgnoresALockProbeTheServerRefuses) {
  Session s;
  // The server cannot parse a NUL inside a quoted name, yet the bound
  // information_schema query takes it: only the probe fails.
  const std::string db("rc\0x", 4);
  Result<Pool> pool = Pool::create(test::test_server());
  ASSERT_TRUE(pool.ok()) << pool.error();
  // Runs the probe directly to confirm that the server refuses it; without that, the expectation
  // on table_meta below would not show that a failure was ignored.
  Result<CatalogRows> probe = fetch_all(*pool, "SHOW OPEN TABLES FROM `" + db + "` WHERE In_use > 0");
  EXPECT_FALSE(probe.ok());
  pool->close();
  // The failed probe costs the lock facts and nothing else. The main query matches no table, so
  // the answer is an empty list and not an error.
  EXPECT_EQ(s.run("table_meta", {{"db", db}}), "ok:[]");
}

TEST(TableMetaText, ParsesTrimmedIntegersAndCutsTimes) {
  struct Case {
    const char* text;
    std::optional<int64_t> want;
  };
  // One more than INT64_MAX has no value rather than wrapping round, while both ends of the range
  // still parse. A sign without digits, an empty text and a fraction are not integers.
  const std::vector<Case> cases = {
      {" 42 ", 42}, {"+7", 7}, {"-", std::nullopt}, {"", std::nullopt}, {"1.5", std::nullopt},
      {"9223372036854775807", INT64_MAX}, {"9223372036854775808", std::nullopt},
      {"-9223372036854775808", INT64_MIN},
  };
  // The brackets make leading and trailing spaces visible when a case fails.
  for (const Case& c : cases) EXPECT_EQ(parse_trimmed_i64(c.text), c.want) << "[" << c.text << "]";
  // The first 16 of 19 characters remain. The shorter text below is trimmed and then kept whole,
  // since it has nothing to cut.
  EXPECT_EQ(cut_time_text("2024-05-01 08:09:10"), "2024-05-01 08:09");
  EXPECT_EQ(cut_time_text(" 2024-05 "), "2024-05");
  EXPECT_EQ(cut_time_text(""), "");
}

TEST_F(CatalogTest, TableStructureReadsEveryColumn) {
  Session s;
  // A null default means the server reports none, while the empty text for tag is a default that
  // is really set. The INT column has no collation, and that reads as an empty text and not as
  // null.
  Json want = Json::array({
      {{"name", "id"}, {"dataType", "int(11)"}, {"collation", ""}, {"nullable", false}, {"key", "PRI"},
       {"default", nullptr}, {"extra", "auto_increment"}, {"comment", ""}},
      {{"name", "note"}, {"dataType", "varchar(20)"}, {"collation", "utf8mb4_unicode_ci"}, {"nullable", true},
       {"key", ""}, {"default", nullptr}, {"extra", ""}, {"comment", ""}},
      {{"name", "tag"}, {"dataType", "varchar(10)"}, {"collation", "utf8mb4_unicode_ci"}, {"nullable", false},
       {"key", ""}, {"default", ""}, {"extra", ""}, {"comment", "a tag"}},
  });
  EXPECT_EQ(s.run("table_structure", {{"db", kDb}, {"table", "plain"}}), ok(want));
  // The table name and the column name each contain a backtick, so this covers quoting on the way
  // out and the plain name on the way back.
  std::string tick = s.run("table_structure", {{"db", kDb}, {"table", "tick`name"}});
  EXPECT_EQ(tick.rfind("ok:[{\"name\":\"col`x\"", 0), 0u) << tick;
  // A missing table is an error here, with the server's own text, and not an empty list of
  // columns.
  std::string missing = s.run("table_structure", {{"db", kDb}, {"table", "cat_nope"}});
  EXPECT_EQ(missing, "err:error returned from database: 1146 (42S02): Table '" + kDb + ".cat_nope' doesn't exist");
}

TEST_F(CatalogTest, PrimaryKeyInKeyOrder) {
  Session s;
  struct Case {
    const char* table;
    const char* want;
  };
  // pk_pair declares a before b but its key is (b, a), so reading the key columns in table order
  // would fail. A table without a primary key gives an empty list.
  const std::vector<Case> cases = {
      {"pk_pair", "ok:[\"b\",\"a\"]"},  // key order, not column order
      {"plain", "ok:[\"id\"]"},
      {"no_key", "ok:[]"},
      {"tick`name", "ok:[\"col`x\"]"},
  };
  for (const Case& c : cases) EXPECT_EQ(s.run("primary_key", {{"db", kDb}, {"table", c.table}}), c.want) << c.table;
}

TEST_F(CatalogTest, IndexesByShape) {
  Session s;
  struct Case {
    const char* table;
    Json want;
  };
  // uq_name lists last_name first although the table declares first_name first, because the key's
  // own order counts. Spatial and full-text indexes leave using empty, as the method says nothing
  // beyond the kind. The full-text index comes last although it is declared before the spatial
  // one.
  const std::vector<Case> cases = {
      {"shapes",
       Json::array({{{"name", "uq_name"}, {"columns", {"last_name", "first_name"}}, {"kind", "UNIQUE"},
                     {"using", "BTREE"}},
                    {{"name", "sp_pt"}, {"columns", {"pt"}}, {"kind", "SPATIAL"}, {"using", ""}},
                    {{"name", "ft_body"}, {"columns", {"body"}}, {"kind", "FULLTEXT"}, {"using", ""}}})},
      {"mem", Json::array({{{"name", "hk"}, {"columns", {"k"}}, {"kind", "INDEX"}, {"using", "HASH"}}})},
      {"plain", Json::array()},  // only a primary key
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s.run("table_indexes", {{"db", kDb}, {"table", c.table}}), ok(c.want)) << c.table;
  }
}

TEST_F(CatalogTest, TableOptionsAndTheNoRowText) {
  Session s;
  struct Case {
    const char* table;
    std::string want;
  };
  // A table without an AUTO_INCREMENT column has null there, not 0. A view does have a row, with
  // its NULL cells read as empty texts and the word VIEW as comment. A name that does not exist
  // has no row, and that is an error.
  const std::vector<Case> cases = {
      {"plain", ok({{"engine", "InnoDB"}, {"charset", "utf8mb4"}, {"collation", "utf8mb4_unicode_ci"},
                    {"comment", "plain one"}, {"autoIncrement", 1001}})},
      {"no_key", ok({{"engine", "InnoDB"}, {"charset", "utf8mb4"}, {"collation", "utf8mb4_unicode_ci"},
                     {"comment", ""}, {"autoIncrement", nullptr}})},
      {"v_plain", ok({{"engine", ""}, {"charset", ""}, {"collation", ""}, {"comment", "VIEW"},
                      {"autoIncrement", nullptr}})},
      {"cat_nope", "err:no rows returned by a query that expected to return at least one row"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s.run("table_options", {{"db", kDb}, {"table", c.table}}), c.want) << c.table;
  }
}

TEST_F(CatalogTest, ForeignKeysGroupedByConstraint) {
  Session s;
  // The constraint covers two column pairs and has to come out as one entry. The two lists match
  // by position: c1 refers to p1 and c2 to p2.
  Json want = Json::array({{{"name", "fk_pair"},
                            {"columns", {"c1", "c2"}},
                            {"refSchema", kDb},
                            {"refTable", "parent"},
                            {"refColumns", {"p1", "p2"}},
                            {"onUpdate", "RESTRICT"},
                            {"onDelete", "CASCADE"}}});
  EXPECT_EQ(s.run("table_foreign_keys", {{"db", kDb}, {"table", "child"}}), ok(want));
  EXPECT_EQ(s.run("table_foreign_keys", {{"db", kDb}, {"table", "parent"}}), "ok:[]");  // only referenced
  EXPECT_EQ(s.run("table_foreign_keys", {{"db", kDb}, {"table", "plain"}}), "ok:[]");
}

// --- object lists -----------------------------------------------------------------

TEST_F(CatalogTest, ListTablesKeepsVersionedTablesAndLeavesViewsOut) {
  Session s;
  std::string r = s.run("list_tables", {{"db", kDb}});
  ASSERT_EQ(r.rfind("ok:[", 0), 0u) << r;
  Json names = Json::parse(r.substr(3));
  EXPECT_NE(std::find(names.begin(), names.end(), "versioned"), names.end()) << r;
  EXPECT_EQ(std::find(names.begin(), names.end(), "v_plain"), names.end()) << r;
  // The number stands for the base tables made in SetUpTestSuite, with the two spellings of
  // cat_lock counted apart. It has to change when a table is added or removed there.
  EXPECT_EQ(names.size(), 11u) << r;
  EXPECT_EQ(s.run("list_tables", {{"db", kEmptyDb}}), "ok:[]");
  // A database that does not exist looks the same as an empty one: no names and no error.
  EXPECT_EQ(s.run("list_tables", {{"db", kMissingDb}}), "ok:[]");
}

TEST_F(CatalogTest, ListObjectsGivesViewsRoutinesTriggersAndEvents) {
  Session s;
  // Json::array is written out for lists of records, because a brace list made of pairs that start
  // with a string would turn into an object. Routines carry their kind, as a function and a
  // procedure may share a name.
  Json want = {{"views", {"v_plain"}},
               {"routines", Json::array({{{"name", "f_twice"}, {"kind", "FUNCTION"}},
                                         {{"name", "p_hello"}, {"kind", "PROCEDURE"}}})},
               {"triggers", Json::array({{{"name", "trg_plain"},
                                          {"table", "plain"},
                                          {"timing", "BEFORE"},
                                          {"event", "INSERT"}}})},
               {"events", {"ev_tidy"}}};
  EXPECT_EQ(s.run("list_objects", {{"db", kDb}}), ok(want));
  // All four members are present even when there is nothing to list, so a client can read them
  // without checking for a missing key.
  EXPECT_EQ(s.run("list_objects", {{"db", kEmptyDb}}),
            "ok:{\"views\":[],\"routines\":[],\"triggers\":[],\"events\":[]}");
}

TEST_F(CatalogTest, NamesWithQuoteAndBacktickWorkInEveryTableCommand) {
  Session s;
  struct Case {
    const char* command;
    Json payload;
    std::string want;
  };
  // The database name carries a quote and a backtick, and the table, the column, the index and the
  // view each carry a backtick. The commands have to quote these as identifiers where they are
  // part of a statement, and answer them unquoted. nm shows MUL because it leads a non-unique
  // index.
  const std::vector<Case> cases = {
      {"table_structure", {{"db", kOddDb}, {"table", "t`x"}},
       ok(Json::array({{{"name", "i`d"}, {"dataType", "int(11)"}, {"collation", ""}, {"nullable", false},
                        {"key", "PRI"}, {"default", nullptr}, {"extra", ""}, {"comment", ""}},
                       {{"name", "nm"}, {"dataType", "varchar(10)"}, {"collation", "latin1_swedish_ci"},
                        {"nullable", true}, {"key", "MUL"}, {"default", nullptr}, {"extra", ""}, {"comment", ""}}}))},
      {"primary_key", {{"db", kOddDb}, {"table", "t`x"}}, ok(Json::array({"i`d"}))},
      {"table_indexes", {{"db", kOddDb}, {"table", "t`x"}},
       ok(Json::array({{{"name", "k`n"}, {"columns", {"nm"}}, {"kind", "INDEX"}, {"using", "BTREE"}}}))},
      {"table_foreign_keys", {{"db", kOddDb}, {"table", "t`x"}}, "ok:[]"},
      // A collation without an underscore is its own character set.
      {"table_options", {{"db", kOddDb}, {"table", "raw"}},
       ok({{"engine", "InnoDB"}, {"charset", "binary"}, {"collation", "binary"}, {"comment", ""},
           {"autoIncrement", nullptr}})},
      {"list_tables", {{"db", kOddDb}}, ok(Json::array({"raw", "t`x"}))},
      {"list_objects", {{"db", kOddDb}},
       ok({{"views", {"v`q"}}, {"routines", Json::array()}, {"triggers", Json::array()}, {"events", Json::array()}})},
  };
  for (const Case& c : cases) EXPECT_EQ(s.run(c.command, c.payload), c.want) << c.command;

  // table_meta is checked apart from the cases because its times and estimates are not known in
  // advance; the names are compared and the rest is left alone.
  std::string metas = s.run("table_meta", {{"db", kOddDb}});
  ASSERT_EQ(metas.rfind("ok:[", 0), 0u) << metas;
  std::vector<std::string> names;
  for (const Json& m : Json::parse(metas.substr(3))) names.push_back(m["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"raw", "t`x"}));
  // The definition is SQL text, so here the backtick stays doubled, unlike in the answers above.
  // The column list after the bracket is not compared.
  std::string create = s.run("show_create", {{"db", kOddDb}, {"kind", "TABLE"}, {"name", "t`x"}});
  EXPECT_EQ(create.rfind("ok:\"CREATE TABLE `t``x` (", 0), 0u) << create;
}

TEST_F(CatalogTest, ADatabaseOfOnlyViewsHasNoTables) {
  Session s;
  // The view has a row in the server's table list too, so an empty answer shows that the type of
  // each entry is looked at.
  EXPECT_EQ(s.run("table_meta", {{"db", kViewsOnlyDb}}), "ok:[]");
  EXPECT_EQ(s.run("list_tables", {{"db", kViewsOnlyDb}}), "ok:[]");
  EXPECT_EQ(s.run("list_objects", {{"db", kViewsOnlyDb}}),
            ok({{"views", {"only_v"}}, {"routines", Json::array()}, {"triggers", Json::array()},
                {"events", Json::array()}}));
}

// --- object definitions ---------------------------------------------------------

TEST_F(CatalogTest, ShowCreateForEveryKind) {
  Session s;
  struct Case {
    const char* kind;
    const char* name;
    const char* starts;  // "" means exactly the empty text
  };
  // Kinds are accepted in any letter case. The views, routines, trigger and event are compared up
  // to the definer at most, since that depends on the account that created them.
  const std::vector<Case> cases = {
      {"TABLE", "plain", "CREATE TABLE `plain` ("},
      {"table", "tick`name", "CREATE TABLE `tick``name` ("},
      {"VIEW", "v_plain", "CREATE ALGORITHM=UNDEFINED DEFINER="},
      {"view", "v_plain", "CREATE ALGORITHM=UNDEFINED DEFINER="},
      {"PROCEDURE", "p_hello", "CREATE DEFINER="},
      {"Function", "f_twice", "CREATE DEFINER="},
      {"TRIGGER", "trg_plain", "CREATE DEFINER="},
      {"event", "ev_tidy", "CREATE DEFINER="},
  };
  for (const Case& c : cases) {
    std::string r = s.run("show_create", {{"db", kDb}, {"kind", c.kind}, {"name", c.name}});
    // The answer is JSON text, so the definition begins after an opening quote.
    EXPECT_EQ(r.rfind(std::string("ok:\"") + c.starts, 0), 0u) << c.kind << " " << c.name << ": " << r;
  }
  std::string trigger = s.run("show_create", {{"db", kDb}, {"kind", "TRIGGER"}, {"name", "trg_plain"}});
  // The server returns a trigger as it was typed, so the names have no backticks. An event is
  // written out anew by the server and has them.
  EXPECT_NE(trigger.find("TRIGGER trg_plain BEFORE INSERT ON plain FOR EACH ROW"), std::string::npos) << trigger;
  std::string event = s.run("show_create", {{"db", kDb}, {"kind", "EVENT"}, {"name", "ev_tidy"}});
  EXPECT_NE(event.find("EVENT `ev_tidy` ON SCHEDULE EVERY 1 DAY"), std::string::npos) << event;
}

TEST_F(CatalogTest, ShowCreateOfMissingObjectsFallsBack) {
  Session s;
  struct Case {
    const char* kind;
    const char* name;
    std::string want;
  };
  // Tables, triggers and events fall back to an empty text, while views, procedures and functions
  // get a bare first line with the name quoted. The expected line for a routine ends in a line
  // break, which ok writes as an escape in the JSON text.
  const std::vector<Case> cases = {
      {"TABLE", "cat_nope", "ok:\"\""},
      {"TRIGGER", "cat_nope", "ok:\"\""},
      {"EVENT", "cat_nope", "ok:\"\""},
      {"VIEW", "cat_no`pe", ok("CREATE OR REPLACE VIEW `cat_no``pe` AS ")},
      {"procedure", "cat_nope", ok("CREATE PROCEDURE `cat_nope`()\n")},
      {"FUNCTION", "cat_nope", ok("CREATE FUNCTION `cat_nope`()\n")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s.run("show_create", {{"db", kDb}, {"kind", c.kind}, {"name", c.name}}), c.want) << c.kind;
  }
}

TEST_F(CatalogTest, ShowCreateRefusesAnyOtherKind) {
  Session s;
  // A kind cannot be bound as a parameter, so it has to match one of the known words as a whole.
  // This text starts with a valid word and would drop the main database if it were pasted into a
  // statement.
  const std::string injected = "TABLE " + quote_ident(kDb) + ".`plain`; DROP DATABASE " + quote_ident(kDb) + "; --";
  for (const std::string& kind : {std::string("DATABASE"), std::string("USER"), std::string(), injected}) {
    // The refused kind is repeated unchanged in the error, and an empty kind leaves nothing after
    // the colon.
    EXPECT_EQ(s.run("show_create", {{"db", kDb}, {"kind", kind}, {"name", "plain"}}),
              "err:unsupported object kind: " + kind);
  }
  // Nothing was sent: the database is still there.
  EXPECT_EQ(s.run("database_info", {{"db", kDb}}), ok({{"charset", "utf8mb4"}, {"collation", "utf8mb4_unicode_ci"}}));
}

TEST_F(CatalogTest, ShowCreateFallsBackForAUserWhoCannotReadTheBody) {
  const std::string user = db_name("_reader");
  // SELECT and EXECUTE let the user read the tables and call the routines, but they do not include
  // the right to see a routine's body or SHOW VIEW.
  admin_sql("DROP USER IF EXISTS '" + user + "'@'%'; CREATE USER '" + user + "'@'%' IDENTIFIED BY 'rc-reader-pw';"
            "GRANT SELECT, EXECUTE ON " + quote_ident(kDb) + ".* TO '" + user + "'@'%';");
  ConnectionConfig reader = test::test_server();
  reader.user = user;
  reader.password = "rc-reader-pw";
  {
    Session s(reader);
    // SHOW CREATE gives no body to a user who is neither the definer nor has
    // the right to see it, and information_schema gives no definition either.
    EXPECT_EQ(s.run("show_create", {{"db", kDb}, {"kind", "PROCEDURE"}, {"name", "p_hello"}}),
              ok("CREATE PROCEDURE `p_hello`()\n"));
    EXPECT_EQ(s.run("show_create", {{"db", kDb}, {"kind", "function"}, {"name", "f_twice"}}),
              ok("CREATE FUNCTION `f_twice`()\n"));
    // Without SHOW VIEW the view is rebuilt from information_schema.
    std::string view = s.run("show_create", {{"db", kDb}, {"kind", "VIEW"}, {"name", "v_plain"}});
    // Just the rebuilt header is compared; it differs from the server's own text, which would
    // start with CREATE ALGORITHM.
    EXPECT_EQ(view.rfind("ok:\"CREATE OR REPLACE VIEW `v_plain` AS ", 0), 0u) << view;
    // The right to SELECT is enough for SHOW CREATE TABLE, so no fallback is used for the table.
    std::string table = s.run("show_create", {{"db", kDb}, {"kind", "TABLE"}, {"name", "plain"}});
    EXPECT_EQ(table.rfind("ok:\"CREATE TABLE `plain`", 0), 0u) << table;
  }
  admin_sql("DROP USER IF EXISTS '" + user + "'@'%';");
}

}  // namespace
}  // namespace vdb

namespace vdb {
namespace {

// Rows no real catalog gives (NULL counts, unreadable flags, blank names),
// made with plain SELECTs so every cell still comes from the server.
class CatalogRowReadings : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<Pool> pool = Pool::create(test::test_server());
    // A fatal failure in SetUp makes gtest skip the test body but still run TearDown, which is why
    // TearDown checks whether there is a pool.
    ASSERT_TRUE(pool.ok()) << pool.error();
    pool_ = *pool;
  }
  void TearDown() override {
    if (pool_) pool_->close();
  }
  // Not being void, this helper cannot use ASSERT. A failed query is recorded together with its
  // SQL and gives empty rows, so the comparison in the caller fails as well.
  CatalogRows rows(const std::string& sql) {
    Result<CatalogRows> r = fetch_all(*pool_, sql);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error()) << "\n  in: " << sql;
    return r.ok() ? *r : CatalogRows{};
  }
  // Empty until SetUp has succeeded. The tests take it as present.
  std::optional<Pool> pool_;
};

TEST_F(CatalogRowReadings, TableMetaNumbersAndTimes) {
  // The numbers are written as text, so they go through the trimming parser and can hold values
  // that no integer column would. In the third row 9223372036854775808 is one above the 64-bit
  // maximum, 1.5 is a fraction and a lone minus has no digits, so all three become null. Its
  // create time has spaces around it, which are trimmed before the cut to 16 characters.
  const std::string sql =
      "SELECT 'lk' AS n, '' AS c, 'InnoDB' AS e, CAST(NULL AS CHAR) AS r, '0' AS d, CAST(NULL AS CHAR) AS ct, "
      "CAST(NULL AS CHAR) AS ut, CAST(NULL AS CHAR) AS ai "
      "UNION ALL SELECT 'LK', 'x', 'Aria', ' 42 ', '16384', '2024-05-01 08:09:10', '2024-05', '+7' "
      "UNION ALL SELECT 'big', '', '', '9223372036854775808', '1.5', ' 2024-05-01 08:09:10 ', "
      "'2024-06-01 00:00:00', '-'";
  // The second argument is the set of locked names. LK differs from lk in letter case and
  // therefore counts as unlocked.
  Json got = to_json(table_metas_from_rows(rows(sql), {"lk"}));
  Json want = Json::array({
      // TABLE_ROWS NULL is null, not 0; no times give empty texts.
      {{"name", "lk"}, {"comment", ""}, {"engine", "InnoDB"}, {"rows", nullptr}, {"dataLength", 0},
       {"createTime", ""}, {"updateTime", ""}, {"autoIncrement", nullptr}, {"locked", true}},
      // A time shorter than 16 characters stays whole; the lock set is case-sensitive.
      {{"name", "LK"}, {"comment", "x"}, {"engine", "Aria"}, {"rows", 42}, {"dataLength", 16384},
       {"createTime", "2024-05-01 08:09"}, {"updateTime", "2024-05"}, {"autoIncrement", 7}, {"locked", false}},
      {{"name", "big"}, {"comment", ""}, {"engine", ""}, {"rows", nullptr}, {"dataLength", nullptr},
       {"createTime", "2024-05-01 08:09"}, {"updateTime", "2024-06-01 00:00"}, {"autoIncrement", nullptr},
       {"locked", false}},
  });
  EXPECT_EQ(got, want) << got.dump();
  // With an empty lock set the same row is unlocked, so the flag comes from the set and not from
  // the rows.
  EXPECT_EQ(to_json(table_metas_from_rows(rows(sql), {}))[0]["locked"], false);
}

TEST_F(CatalogRowReadings, IndexRowsGroupedByName) {
  // Columns named as SHOW INDEX names them; every statement makes its own
  // column types, so each case is its own SELECT.
  auto row = [](const std::string& key, const std::string& column, const std::string& non_unique,
                const std::string& type) {
    // The arguments are SQL expressions and not values: 0 makes a numeric column, while '0' in
    // quotes makes a text column. That is how the cases reach both ways of reading the flag.
    return "SELECT " + key + " AS Key_name, " + column + " AS Column_name, " + non_unique + " AS Non_unique, " +
           type + " AS Index_type";
  };
  struct Case {
    const char* what;
    std::string sql;
    Json want;
  };
  // An index counts as unique just when its flag reads as zero; text, NULL or anything unreadable
  // counts as non-unique. +0 is accepted but a zero with a space before it is not, unlike
  // parse_trimmed_i64, which trims. The method is put in upper case and kept for BTREE and HASH.
  // In the last case the a1 rows stand apart with A1 between them, and still give one entry with x
  // and z, at the place of the first.
  const std::vector<Case> cases = {
      {"signed 0 is unique", row("'ix'", "'a'", "0", "'BTREE'"),
       Json::array({{{"name", "ix"}, {"columns", {"a"}}, {"kind", "UNIQUE"}, {"using", "BTREE"}}})},
      {"text 0 is unique", row("'ix'", "'a'", "'0'", "'hash'"),
       Json::array({{{"name", "ix"}, {"columns", {"a"}}, {"kind", "UNIQUE"}, {"using", "HASH"}}})},
      {"text +0 is unique", row("'ix'", "'a'", "'+0'", "'BTREE'"),
       Json::array({{{"name", "ix"}, {"columns", {"a"}}, {"kind", "UNIQUE"}, {"using", "BTREE"}}})},
      {"unreadable flag is non-unique", row("'ix'", "'a'", "'x'", "'BTREE'"),
       Json::array({{{"name", "ix"}, {"columns", {"a"}}, {"kind", "INDEX"}, {"using", "BTREE"}}})},
      {"white space is not a number", row("'ix'", "'a'", "' 0'", "'BTREE'"),
       Json::array({{{"name", "ix"}, {"columns", {"a"}}, {"kind", "INDEX"}, {"using", "BTREE"}}})},
      {"NULL flag is non-unique", row("'ix'", "'a'", "CAST(NULL AS SIGNED)", "'BTREE'"),
       Json::array({{{"name", "ix"}, {"columns", {"a"}}, {"kind", "INDEX"}, {"using", "BTREE"}}})},
      {"other methods have no using", row("'ix'", "'a'", "1", "'RTREE'"),
       Json::array({{{"name", "ix"}, {"columns", {"a"}}, {"kind", "INDEX"}, {"using", ""}}})},
      {"spatial beats unique", row("'ix'", "'a'", "0", "'spatial'"),
       Json::array({{{"name", "ix"}, {"columns", {"a"}}, {"kind", "SPATIAL"}, {"using", ""}}})},
      {"primary in any case is left out",
       row("'Primary'", "'a'", "0", "'BTREE'") + " UNION ALL " + row("'PRIMARYX'", "'b'", "1", "'BTREE'"),
       Json::array({{{"name", "PRIMARYX"}, {"columns", {"b"}}, {"kind", "INDEX"}, {"using", "BTREE"}}})},
      {"expression part reads as empty, first row decides",
       row("'ix'", "'a'", "0", "'BTREE'") + " UNION ALL " + row("'ix'", "NULL", "1", "'HASH'"),
       Json::array({{{"name", "ix"}, {"columns", {"a", ""}}, {"kind", "UNIQUE"}, {"using", "BTREE"}}})},
      {"grouped by exact name wherever the rows stand",
       row("'a1'", "'x'", "1", "'BTREE'") + " UNION ALL " + row("'A1'", "'y'", "1", "'BTREE'") + " UNION ALL " +
           row("'a1'", "'z'", "1", "'BTREE'"),
       Json::array({{{"name", "a1"}, {"columns", {"x", "z"}}, {"kind", "INDEX"}, {"using", "BTREE"}},
                    {{"name", "A1"}, {"columns", {"y"}}, {"kind", "INDEX"}, {"using", "BTREE"}}})},
  };
  for (const Case& c : cases) {
    // Each query feeds the grouping function directly, so these rules are checked without a table
    // that has such an index.
    Json got = to_json(indexes_from_rows(rows(c.sql)));
    EXPECT_EQ(got, c.want) << c.what << ": " << got.dump();
  }
}

TEST_F(CatalogRowReadings, ObjectRowsSkipUnreadableNames) {
  // The name decides whether a routine is kept. The row with a NULL name goes although its type is
  // readable, while f1 stays without a type.
  Json routines = to_json(routines_from_rows(
      rows("SELECT 'p1' AS n, 'PROCEDURE' AS t UNION ALL SELECT 'f1', NULL UNION ALL SELECT NULL, 'FUNCTION'")));
  // An unreadable type keeps the routine, with kind "".
  EXPECT_EQ(routines, Json::array({{{"name", "p1"}, {"kind", "PROCEDURE"}}, {{"name", "f1"}, {"kind", ""}}}));

  // A trigger with an empty name is dropped just like one with a NULL name. A NULL timing does not
  // drop the row and reads as an empty text.
  Json triggers = to_json(triggers_from_rows(
      rows("SELECT '' AS n, 't' AS tb, 'BEFORE' AS tm, 'INSERT' AS ev UNION ALL SELECT NULL, 't', 'AFTER', "
           "'UPDATE' UNION ALL SELECT 'tr', 't', NULL, 'DELETE'")));
  EXPECT_EQ(triggers, Json::array({{{"name", "tr"}, {"table", "t"}, {"timing", ""}, {"event", "DELETE"}}}));

  // Event names follow the same rule as triggers: the empty and the NULL name are left out and ev
  // remains.
  EXPECT_EQ(event_names_from_rows(rows("SELECT '' AS n UNION ALL SELECT NULL UNION ALL SELECT 'ev'")),
            std::vector<std::string>{"ev"});
}

}  // namespace
}  // namespace vdb
