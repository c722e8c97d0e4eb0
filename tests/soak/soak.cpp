// The soak run: several threads at once send random sequences of the built
// commands through vdb::Core to the test server, and check every answer
// against the server's own view, read over a plain connection of their own.
// Each thread works in a database of its own (so the server's view after a
// command is that command's doing), while connect and disconnect, which any
// thread may send, swap the one connection slot under all of them.
//
//   vdb_soak [--seconds N] [--threads N] [--seed N] [--keep-going]
//
// Needs the VDB_TEST_MYSQL_* variables of scripts/testdb. Prints what it ran;
// exits 1 on a wrong answer, an unexpected error or a command that hangs. The
// first failure ends the run, unless --keep-going asks to see them all.
#include <mysql.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/core.h"
#include "app/shell_host.h"
#include "db/sql_text.h"
#include "fake_http_server.h"
#include "types/json.h"

namespace {

using Clock = std::chrono::steady_clock;
using Row = std::vector<std::optional<std::string>>;

// A command still running after this long counts as hung (the pool's own
// longest wait for a connection is 120 s).
constexpr auto kHangAfter = std::chrono::seconds(150);

// A missing variable ends the whole process with exit code 2, so callers can use the returned text
// without a check of their own. Code 2 stands for a run that could not start; code 1 is kept for a
// run that went wrong.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) {
    std::fprintf(stderr, "soak: %s is not set (start the test server with scripts/testdb start)\n", name);
    std::exit(2);
  }
  return v;
}

// The Core has to be given a ShellHost, but this run has no windows. Events are dropped and each
// window request is answered with true, so commands that touch the shell carry on as if it had
// worked.
class QuietHost : public vdb::ShellHost {
 public:
  void emit(std::string_view, std::string) override {}
  bool close_window(std::string_view) override { return true; }
  bool show_window(std::string_view) override { return true; }
  bool focus_window(std::string_view) override { return true; }
};

// The server's own view: a plain text-protocol connection, outside the code under test.
class ServerView {
 public:
  // Needs the environment variables and a reachable server; either one missing ends the process
  // with code 2. The temporary strings from env() live until the whole mysql_real_connect
  // expression has ended, so their c_str() pointers stay valid for the call.
  // CLIENT_MULTI_STATEMENTS is required because set_up and tear_down send several statements in
  // one text.
  ServerView() {
    m_ = mysql_init(nullptr);
    if (mysql_real_connect(m_, env("VDB_TEST_MYSQL_HOST").c_str(), env("VDB_TEST_MYSQL_USER").c_str(),
                           env("VDB_TEST_MYSQL_PASSWORD").c_str(), nullptr,
                           static_cast<unsigned>(std::stoi(env("VDB_TEST_MYSQL_PORT"))), nullptr,
                           CLIENT_MULTI_STATEMENTS) == nullptr) {
      std::fprintf(stderr, "soak: cannot reach the test server: %s\n", mysql_error(m_));
      std::exit(2);
    }
    // Setting the character set through the client library, rather than with SET NAMES, also tells
    // mysql_real_escape_string which encoding it works in, and literal() depends on that.
    mysql_set_character_set(m_, "utf8mb4");
  }
  ~ServerView() { mysql_close(m_); }
  // The object owns the raw connection handle and closes it in its destructor, so a copy would
  // close it twice.
  ServerView(const ServerView&) = delete;
  ServerView& operator=(const ServerView&) = delete;

  // The rows of the last result of `sql`, or the server's error text.
  vdb::Result<std::vector<Row>> rows(const std::string& sql) {
    // This reports only a failure of the first statement. Errors of later statements in the same
    // text come up while the results are stepped through, and are caught by the mysql_errno check
    // after the loop.
    if (mysql_real_query(m_, sql.data(), sql.size()) != 0) return vdb::Error{mysql_error(m_)};
    std::vector<Row> out;
    do {
      MYSQL_RES* r = mysql_store_result(m_);
      // A statement without a result set, such as CREATE or INSERT, gives null here. In a do-while
      // loop, continue jumps to the condition, so mysql_next_result still runs and the loop moves
      // on.
      if (r == nullptr) continue;
      // Each new result set replaces the one before it. For "USE x; SELECT 1; SELECT 2" the caller
      // gets the single row holding 2.
      out.clear();
      const unsigned n = mysql_num_fields(r);
      while (MYSQL_ROW row = mysql_fetch_row(r)) {
        // Cells are copied by length and not as C strings, because a value may contain zero bytes.
        // The lengths belong to the row just fetched and must be read again for each row.
        unsigned long* len = mysql_fetch_lengths(r);
        Row cells;
        for (unsigned k = 0; k < n; ++k) {
          if (row[k] == nullptr) {
            cells.emplace_back(std::nullopt);
          } else {
            cells.emplace_back(std::string(row[k], len[k]));
          }
        }
        out.push_back(std::move(cells));
      }
      mysql_free_result(r);
    } while (mysql_next_result(m_) == 0);
    // mysql_next_result ends the loop both when nothing is left and when a statement fails; the
    // error number tells the two apart.
    if (mysql_errno(m_) != 0) return vdb::Error{mysql_error(m_)};
    return out;
  }

  // The rows, or a stop of the whole run: the server's view must be readable.
  std::vector<Row> must(const std::string& sql) {
    vdb::Result<std::vector<Row>> r = rows(sql);
    if (!r.ok()) {
      // Most often the server itself went down; the other threads cannot go on either.
      std::fprintf(stderr, "soak: the server's view failed: %s\n  in: %s\n", r.error().c_str(), sql.c_str());
      // _Exit does not promise to flush the streams, so they are flushed first. It also skips
      // destructors and joins no thread, which lets any worker stop the process while the others
      // are still in the middle of a command.
      std::fflush(nullptr);
      std::_Exit(1);
    }
    return *r;
  }

  // Returns the text as a quoted SQL string. Escaping can at most double the length, and the
  // buffer adds room for the quotes and the terminating zero that the library writes. For it's the
  // buffer is 11 bytes, the escaped text takes 5, the resize keeps 6 with the opening quote, and
  // the closing quote makes 7.
  std::string literal(const std::string& text) {
    std::string out(text.size() * 2 + 3, '\0');
    out[0] = '\'';
    unsigned long n = mysql_real_escape_string(m_, out.data() + 1, text.data(), text.size());
    out.resize(n + 1);
    out += '\'';
    return out;
  }

 private:
  MYSQL* m_ = nullptr;
};

// Turns SQL NULL into the word NULL, the form in which browse answers are compared. A stored
// string with that same text could not be told apart from it.
std::string cell(const std::optional<std::string>& c) { return c.has_value() ? *c : "NULL"; }

// Tallies shared by the threads.
struct Tally {
  // Guards runs and transient, and keeps the lines that fail() prints whole. It is not recursive,
  // so fail() must not be called while it is held.
  std::mutex mu;
  std::map<std::string, long> runs;
  // Commands turned away because another thread had emptied or swapped the connection slot; they
  // are reported at the end but do not fail the run.
  long transient = 0;
  // Atomic because the workers' loops and main poll it without taking the mutex.
  std::atomic<long> failures{0};
  void ran(const std::string& op) {
    std::lock_guard<std::mutex> lock(mu);
    ++runs[op];
  }
};

// The spelling matters: these words go straight into SHOW CREATE statements and are compared with
// what kinds_of reads from the server. Callers index the list with pick(0, 5), so a new kind needs
// that range widened and a branch in create_sql.
const char* const kKinds[] = {"TABLE", "VIEW", "PROCEDURE", "FUNCTION", "TRIGGER", "EVENT"};

// One thread's share of the run: its random source, its database and its own plain connection to
// check against. main calls set_up before the thread starts and tear_down after it is joined, so
// rng_ and view_ need no lock. Only started() and current() are read from outside while run() is
// working.
class Worker {
 public:
  Worker(int index, vdb::Core& core, Tally& tally, std::atomic<bool>& stop, uint64_t seed, bool keep_going)
      : core_(core),
        tally_(tally),
        stop_(stop),
        keep_going_(keep_going),
        rng_(seed),
        db_("vdb_soak_" + std::to_string(index)) {
    // Names of one object of any kind; the odd one tests the quoting.
    names_ = {"o1", "o2", "o3", "odd`name \xC3\xBC"};
  }

  // The start time of the running command, or time_point::max() when none is running. Callers must
  // test for max before subtracting.
  Clock::time_point started() const { return started_.load(); }
  std::string current() const {
    std::lock_guard<std::mutex> lock(current_mu_);
    return current_;
  }

  // The server's view works in this database, as a user of it would.
  void set_up() {
    // The USE makes this the selected database of the checking connection for the rest of the run.
    // SHOW CREATE VIEW leaves the database name out for tables of the selected database, so the
    // texts that show_create compares depend on it. Dropping first clears what an earlier run left
    // behind.
    view_.must("DROP DATABASE IF EXISTS " + vdb::quote_ident(db_) + "; CREATE DATABASE " + vdb::quote_ident(db_) +
               " CHARACTER SET utf8mb4; USE " + vdb::quote_ident(db_) +
               "; CREATE TABLE base (id INT AUTO_INCREMENT PRIMARY KEY, v VARCHAR(40), n INT, KEY k_v (v))"
               // Bytes that are not UTF-8, with every byte the literal writer escapes, for the exports.
               "; CREATE TABLE bytes (id INT PRIMARY KEY, b BLOB, g GEOMETRY)"
               "; INSERT INTO bytes VALUES (1, UNHEX('FF000A0D5C27221A80'), ST_GeomFromText('POINT(1 2)')),"
               " (2, RANDOM_BYTES(1024), NULL)");
  }

  void tear_down() {
    // The _copy database is the one sync_base creates; it may never have been made, hence IF
    // EXISTS.
    view_.must("DROP DATABASE IF EXISTS " + vdb::quote_ident(db_) + "; DROP DATABASE IF EXISTS " +
               vdb::quote_ident(db_ + "_copy"));
  }

  void run() {
    // Without keep_going, a failure in any worker ends every worker's loop, since the tally is
    // shared. A command already under way is finished first.
    while (!stop_.load() && (keep_going_ || tally_.failures.load() == 0)) {
      // The tens digit picks the action, so each case is worth 10 percent: recreate and
      // show_create have two cases and get 20 percent each. The last case divides its share again
      // with rarer draws, tried in order.
      switch (pick(0, 99) / 10) {
        case 0: case 1: recreate(); break;
        case 2: insert_and_count(); break;
        case 3: browse(); break;
        case 4: pick(0, 1) == 0 ? count_rows() : write_checked(); break;
        case 5: list_catalog(); break;
        case 6: case 7: show_create(); break;
        case 8:
          switch (pick(0, 2)) {
            case 0: table_facts(); break;
            case 1: redefine(); break;
            default: import_script();
          }
          break;
        default:
          // One draw in 40 within a 10 percent case, so about one action in 400 swaps the
          // connection. It is kept rare because each swap can turn away commands of all the other
          // threads.
          if (pick(0, 39) == 0) {
            reconnect();
          } else if (pick(0, 19) == 0) {
            sync_base();
          } else if (pick(0, 9) == 0) {
            outside_services();
          } else if (pick(0, 3) == 0) {
            export_dump();
          } else {
            list_databases();
          }
      }
    }
  }

 private:
  // Both ends are included: pick(0, 99) can give 0 and 99.
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  const std::string& any_name() { return names_[static_cast<size_t>(pick(0, static_cast<int>(names_.size()) - 1))]; }
  std::string q(const std::string& name) const { return vdb::quote_ident(name); }
  std::string qualified(const std::string& name) const { return q(db_) + "." + q(name); }

  void fail(const std::string& what) {
    // Takes the tally's mutex itself, so the caller must have released it. The failure is only
    // counted and printed here; run() and main notice the count and decide whether to stop.
    std::lock_guard<std::mutex> lock(tally_.mu);
    ++tally_.failures;
    std::fprintf(stderr, "soak: %s: %s\n", db_.c_str(), what.c_str());
  }

  // Runs one command; nullopt for an error the connection churn explains
  // (the slot was empty or its pool closing), which is counted, not failed.
  std::optional<vdb::Result<vdb::Json>> call(const std::string& name, const vdb::Json& args) {
    tally_.ran(name);
    {
      // The text is stored before the start time, so when the watchdog sees a running command,
      // current() already describes it.
      std::lock_guard<std::mutex> lock(current_mu_);
      current_ = name + " " + vdb::to_compact(args);
    }
    started_.store(Clock::now());
    vdb::Result<std::string> r = core_.run_command(name, vdb::to_compact(args));
    // Back to max as soon as the command returns, so that time spent on the server's view or in
    // the sleep below is not taken for a hanging command.
    started_.store(Clock::time_point::max());
    if (!r.ok()) {
      // These two messages are the only sign of a slot swapped by another thread. They are matched
      // as text, so rewording them in the program would turn ordinary churn into failures here.
      if (r.error() == "not connected" || r.error().find("closed pool") != std::string::npos) {
        {
          std::lock_guard<std::mutex> lock(tally_.mu);
          ++tally_.transient;
        }
        // Give the thread that empties the slot time to fill it again.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return std::nullopt;
      }
      // Any other error goes back to the caller, because some commands may rightly fail, such as
      // table_structure for a name that does not exist.
      return vdb::Result<vdb::Json>(vdb::Error{r.error()});
    }
    vdb::Result<vdb::Json> parsed = vdb::parse_json(*r);
    if (!parsed.ok()) {
      // Checked for every command, so even a call whose result is thrown away still proves that
      // the answer is JSON.
      fail(name + " answered text that is not JSON: " + *r);
      return std::nullopt;
    }
    return parsed;
  }

  // The answer of a command that must succeed, or nullopt (failed or churned).
  std::optional<vdb::Json> ok_call(const std::string& name, const vdb::Json& args) {
    // An empty result means that there is nothing to compare: either the refusal was counted or
    // the failure was already reported. Callers just return.
    auto r = call(name, args);
    if (!r.has_value()) return std::nullopt;
    if (!r->ok()) {
      fail(name + " " + vdb::to_compact(args) + " failed: " + r->error());
      return std::nullopt;
    }
    return **r;
  }

  // The kinds the server has for `name` in this database.
  std::set<std::string> kinds_of(const std::string& name) {
    // Tables and views share one namespace, but routines, triggers and events each have their own,
    // so one name can be several things at once. That is why a set is returned; it is empty when
    // the name is unused.
    const std::string d = view_.literal(db_), n = view_.literal(name);
    std::set<std::string> out;
    for (const Row& r : view_.must(
             "SELECT IF(TABLE_TYPE = 'VIEW', 'VIEW', 'TABLE') FROM information_schema.TABLES WHERE TABLE_SCHEMA=" +
             d + " AND TABLE_NAME=" + n + " UNION ALL SELECT ROUTINE_TYPE FROM information_schema.ROUTINES "
             "WHERE ROUTINE_SCHEMA=" + d + " AND ROUTINE_NAME=" + n +
             " UNION ALL SELECT 'TRIGGER' FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA=" + d +
             " AND TRIGGER_NAME=" + n + " UNION ALL SELECT 'EVENT' FROM information_schema.EVENTS WHERE "
             "EVENT_SCHEMA=" + d + " AND EVENT_NAME=" + n)) {
      out.insert(cell(r[0]));
    }
    return out;
  }

  // Every kind but TABLE has to do with base, or can stand without it, so base itself is never
  // dropped by these texts. Tables made here always have the primary key id and the one further
  // index k_label, which table_facts relies on. The names are unqualified: the text must run with
  // this worker's database selected.
  std::string create_sql(const std::string& kind, const std::string& name) {
    const std::string n = q(name);
    if (kind == "TABLE") return "CREATE TABLE " + n + " (id INT PRIMARY KEY, label VARCHAR(20), KEY k_label (label))";
    if (kind == "VIEW") return "CREATE VIEW " + n + " AS SELECT id, v FROM base WHERE id % 2 = 0";
    if (kind == "PROCEDURE") return "CREATE PROCEDURE " + n + "(IN x INT) SELECT x + 1 AS y";
    if (kind == "FUNCTION") return "CREATE FUNCTION " + n + "(x INT) RETURNS INT DETERMINISTIC RETURN x * 2";
    // While such a trigger exists, every row inserted into base gets n = 7, whatever
    // insert_and_count asked for. The checks therefore compare with the server and not with the
    // values sent.
    if (kind == "TRIGGER") return "CREATE TRIGGER " + n + " BEFORE INSERT ON base FOR EACH ROW SET NEW.n = 7";
    // The event is disabled and its condition is false, so it can never change base behind the
    // checks.
    return "CREATE EVENT " + n + " ON SCHEDULE EVERY 1 DAY DISABLE DO UPDATE base SET n = 0 WHERE 1 = 0";
  }

  // Imports a small script into this database and compares the rows with the
  // server's; now and then asks for a cancel, which may stop any thread's
  // import (the flag is shared), so a cancelled answer is only checked for sums.
  void import_script() {
    const int rows = pick(1, 300);
    // Two tables as a dump writes them, which the importer loads side by side.
    std::string script;
    for (const char* table : {"imported", "imported2"}) {
      const std::string t = table;
      script += "DROP TABLE IF EXISTS " + t + ";\n/*!40101 SET @saved_cs_client = @@character_set_client */;\n"
                "/*!40101 SET character_set_client = utf8mb4 */;\n"
                "CREATE TABLE " + t + " (id INT PRIMARY KEY, v VARCHAR(40));\n"
                "/*!40101 SET character_set_client = @saved_cs_client */;\n";
      // Every third row is not ASCII, which must not load in a binary session.
      for (int i = 0; i < rows; ++i) {
        // The doubled quote and the semicolon sit inside the string and must not end the
        // statement. Row 3 holds café 3, row 4 holds it's ;4.
        script += "INSERT INTO " + t + " VALUES (" + std::to_string(i) + ", '" +
                  (i % 3 == 0 ? "caf\u00e9 " : "it''s ;") + std::to_string(i) + "');\n";
      }
    }
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("vdb_soak_import_" + db_ + "_" + std::to_string(getpid()) + ".sql");
    {
      FILE* f = std::fopen(path.c_str(), "wb");
      if (f == nullptr) return fail("cannot write " + path.string());
      std::fwrite(script.data(), 1, script.size(), f);
      std::fclose(f);
    }
    // Sent before the import to leave a cancel request standing; whether it stops this import,
    // another one or none is left open, and the checks below allow for each.
    if (pick(0, 9) == 0) (void)call("cancel_import", vdb::Json::object());
    // toMysql is sent as true or false at random, and the rows must come out the same either way.
    auto got = ok_call("import_sql_file", {{"path", path.string()}, {"db", db_}, {"toMysql", pick(0, 1) == 1}});
    // Removed before the first early return, so no outcome leaves the script behind.
    std::filesystem::remove(path);
    if (!got) return;
    const auto n = [&](const char* key) { return (*got)[key].get<uint64_t>(); };
    // Holds for a cancelled import too: every statement counted in total has either been done or
    // failed. The row counts are compared only when nothing was cancelled.
    if (n("total") != n("done") + n("failed")) fail("import_sql_file answered " + vdb::to_compact(*got));
    if ((*got)["cancelled"].get<bool>()) return;
    const std::vector<Row> server = view_.must("SELECT (SELECT COUNT(*) FROM " + qualified("imported") +
                                               ") + (SELECT COUNT(*) FROM " + qualified("imported2") + "), "
                                               "(SELECT COUNT(*) FROM " + qualified("imported") +
                                               " WHERE v LIKE 'caf\u00e9 %')");
    // With rows = 4 the two tables hold 8 rows together, and rowsAffected must be 8 as well, so
    // the DROP, CREATE and SET statements may add nothing to it. In the first table rows 0 and 3
    // start with café, and (4 + 2) / 3 = 2. A wrong count there means the accented text was loaded
    // in the wrong character set.
    if (n("failed") != 0 || cell(server[0][0]) != std::to_string(2 * rows) || n("rowsAffected") != uint64_t(2 * rows) ||
        cell(server[0][1]) != std::to_string((rows + 2) / 3)) {
      fail("import_sql_file of " + std::to_string(rows) + " rows answered " + vdb::to_compact(*got) +
           ", the server has " + cell(server[0][0]));
    }
  }

  // Drops whatever `name` is and creates it as another kind, through one of
  // the three execute commands, then asks the server what the name is now.
  void recreate() {
    const std::string name = any_name();
    const std::string kind = kKinds[pick(0, 5)];
    const std::string n = q(name);
    // All six kinds are dropped because the name could exist in several namespaces at once;
    // leaving one out would make the check below see two kinds.
    const std::string sql = "DROP TRIGGER IF EXISTS " + n + "; DROP EVENT IF EXISTS " + n +
                            "; DROP PROCEDURE IF EXISTS " + n + "; DROP FUNCTION IF EXISTS " + n +
                            "; DROP VIEW IF EXISTS " + n + "; DROP TABLE IF EXISTS " + n + ";\n" +
                            create_sql(kind, name);
    static const char* const kRunners[] = {"execute", "execute_write", "execute_raw"};
    const std::string runner = kRunners[pick(0, 2)];
    // A refusal here may leave the name dropped or half remade. That is allowed: the other actions
    // ask kinds_of what a name is now and do not remember what they made.
    if (!ok_call(runner, {{"sql", sql}, {"db", db_}})) return;
    const std::set<std::string> now = kinds_of(name);
    // The set must hold exactly this kind, so a DROP that silently did nothing shows up just as a
    // CREATE that did not run.
    if (now != std::set<std::string>{kind}) {
      std::string seen;
      for (const std::string& k : now) seen += k + " ";
      fail(runner + " made " + name + " a " + kind + ", but the server has: " + seen);
    }
  }

  // Remakes a name as a view, routine or event through execute_definition,
  // under a session sql_mode and time zone of its own or the pool's, then
  // checks what the server made and that no other call sees the changed session.
  void redefine() {
    static const char* const kMadeKinds[] = {"VIEW", "PROCEDURE", "FUNCTION", "EVENT"};
    static const char* const kModes[] = {"", "ANSI_QUOTES,STRICT_ALL_TABLES", "PIPES_AS_CONCAT"};
    const std::string name = any_name();
    const std::string kind = kMadeKinds[pick(0, 3)];
    const std::string n = q(name);
    const std::string sql = "DROP TRIGGER IF EXISTS " + n + "; DROP EVENT IF EXISTS " + n +
                            "; DROP PROCEDURE IF EXISTS " + n + "; DROP FUNCTION IF EXISTS " + n +
                            "; DROP VIEW IF EXISTS " + n + "; DROP TABLE IF EXISTS " + n + ";\n" +
                            create_sql(kind, name);
    // A null stands for the pool's own setting. The mode is set in two runs of three and may also
    // be set to the empty string, which is different from null and must reach the server as an
    // empty sql_mode. The time zone is set in half of the runs.
    vdb::Json mode = nullptr, zone = nullptr;
    if (pick(0, 2) != 0) mode = kModes[pick(0, 2)];
    if (pick(0, 1) == 0) zone = "+05:00";
    if (!ok_call("execute_definition", {{"sql", sql}, {"db", db_}, {"sqlMode", mode}, {"timeZone", zone}})) return;
    if (kinds_of(name) != std::set<std::string>{kind}) fail("execute_definition did not make " + name + " a " + kind);
    // SHOW CREATE VIEW has no sql_mode column. For procedures, functions and events it is the
    // second column, index 1.
    if (kind != "VIEW") {
      const int column = 1;
      auto shown = view_.must("SHOW CREATE " + kind + " " + qualified(name));
      const std::string got = shown.empty() ? "" : cell(shown[0][column]);
      const std::string want = mode.is_null() ? "PIPES_AS_CONCAT" : mode.get<std::string>();
      // With a mode of its own, the object must carry exactly that mode. With null it carries the
      // pool's full list, of which only PIPES_AS_CONCAT is looked for.
      if (mode.is_null() ? got.find(want) == std::string::npos : got != want) {
        fail("execute_definition made " + kind + " " + name + " under sql_mode " + got + ", not " + want);
      }
    }
    // The pool may hand this call the very connection the definition ran on, so a mode or zone
    // that was not put back would show here. The pool's sessions are expected to have
    // PIPES_AS_CONCAT and the zone +00:00.
    auto session = ok_call("execute", {{"sql", "SELECT @@SESSION.sql_mode, @@SESSION.time_zone"}, {"db", db_}});
    if (!session) return;
    const vdb::Json& row = (*session)[0]["rows"][0];
    if (row[0].get<std::string>().find("PIPES_AS_CONCAT") == std::string::npos || row[1] != "+00:00") {
      fail("a later call saw a changed session: " + vdb::to_compact(row));
    }
  }

  // A mixed text: a trim now and then, an insert and two row-returning
  // statements. The answer holds the two result sets, then a summary of the rest.
  void insert_and_count() {
    // Each value is hard on a statement splitter or on quoting: a quote, backslashes, four-byte
    // UTF-8, a semicolon and double quotes.
    static const char* const kValues[] = {"plain", "it's", "back\\\\slash", "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80",
                                          "semi;colon", "\"dq\""};
    const std::string v = kValues[pick(0, 5)];
    std::string text;
    if (pick(0, 4) == 0) text = "DELETE FROM base ORDER BY id LIMIT " + std::to_string(pick(1, 20)) + ";\n";
    // Comments with semicolons and quotes in them belong to their statement.
    static const char* const kComments[] = {" ", " -- the row; it's new\n", " /* count; 'all' */ ", " # max;\n"};
    // The line breaks at the end of the -- and # comments are needed: without them the rest of the
    // statement would be part of the comment.
    text += "INSERT INTO base (v, n) VALUES (" + view_.literal(v) + ", " + std::to_string(pick(-5, 5)) +
            ");\nSELECT COUNT(*) AS c" + kComments[pick(0, 3)] + "FROM base; SELECT MAX(id) AS m FROM base" +
            kComments[pick(0, 3)];
    auto got = ok_call("execute", {{"sql", text}, {"db", db_}});
    if (!got) return;
    // Reading after the command is sound because no other worker writes to this database, so the
    // counts cannot have moved in between.
    const std::vector<Row> server = view_.must("SELECT COUNT(*), MAX(id) FROM " + qualified("base"));
    // The insert guarantees at least one row, so MAX(id) is never NULL here. The size must be 3
    // whether or not the DELETE was sent, since statements without rows share the one summary.
    if (!got->is_array() || got->size() != 3 || (*got)[0]["rows"] != vdb::Json::array({{cell(server[0][0])}}) ||
        (*got)[1]["rows"] != vdb::Json::array({{cell(server[0][1])}})) {
      fail("execute of a mixed text answered " + vdb::to_compact(*got) + ", but the server has " +
           cell(server[0][0]) + " rows, max id " + cell(server[0][1]));
    }
  }

  // No value, a filter on the key, one that also matches NULL, one ending in a comment, and one of
  // blanks only. The blank one must act like no filter, and the comment must not swallow what the
  // program adds after it.
  std::optional<std::string> random_where() {
    switch (pick(0, 4)) {
      case 0: return std::nullopt;
      case 1: return "id > " + std::to_string(pick(0, 300));
      case 2: return "n IS NULL OR n < " + std::to_string(pick(-5, 5));
      case 3: return "id > " + std::to_string(pick(0, 300)) + " -- the newer ones";
      default: return "   ";
    }
  }

  void browse() {
    const bool on_view = pick(0, 3) == 0;
    std::string table = on_view ? any_name() : "base";
    // A random name is browsed only if it is a view and nothing else at this moment; otherwise
    // base is used. The filters are kept for base, because the views have no column n.
    if (on_view && kinds_of(table) != std::set<std::string>{"VIEW"}) table = "base";
    const std::optional<std::string> where = table == "base" ? random_where() : std::nullopt;
    const int limit = pick(1, 60), offset = pick(0, 40);
    vdb::Json args = {{"db", db_},       {"table", table},  {"whereClause", where ? vdb::Json(*where) : vdb::Json()},
                      {"orderBy", "id"}, {"limit", limit}, {"offset", offset}};
    auto got = ok_call("browse", args);
    if (!got) return;
    std::string sql = "SELECT * FROM " + qualified(table);
    if (where && vdb::has_non_white_space(*where)) sql += " WHERE " + *where;
    // The line break before ORDER BY ends a filter such as "id > 5 -- the newer ones"; on the same
    // line, ORDER BY and LIMIT would vanish into the comment. Ordering by the unique id makes the
    // page the same on both sides.
    sql += "\nORDER BY id\nLIMIT " + std::to_string(limit) + " OFFSET " + std::to_string(offset);
    vdb::Json want = vdb::Json::array();
    for (const Row& r : view_.must(sql)) {
      vdb::Json row = vdb::Json::array();
      for (const auto& c : r) row.push_back(cell(c));
      want.push_back(std::move(row));
    }
    if ((*got)["rows"] != want) {
      fail("browse " + vdb::to_compact(args) + " answered " + vdb::to_compact((*got)["rows"]) + ", the server has " +
           vdb::to_compact(want));
    }
  }

  // Changes one row of base through write_checked, sometimes beside a step
  // whose row does not exist: then nothing of the batch may stay.
  void write_checked() {
    const std::vector<Row> some = view_.must("SELECT id, n FROM " + qualified("base") + " ORDER BY RAND() LIMIT 1");
    if (some.empty()) return;
    const std::string id = cell(some[0][0]);
    const std::string before = cell(some[0][1]);
    // The range 100 to 999 lies outside what inserts store (-5 to 5, or 7 from a trigger), so the
    // new value is recognisable. It can still equal one from an earlier write_checked, which is
    // why before is compared as well.
    const int n = pick(100, 999);
    const bool with_missing = pick(0, 2) == 0;
    // Each step carries a query that counts the rows it is about to change, locking them with FOR
    // UPDATE. A count of 1 lets the batch through; the step for id -1 counts 0, and then the whole
    // batch must be refused.
    auto counted = [](const std::string& where) { return "SELECT COUNT(*) FROM base WHERE " + where + " FOR UPDATE"; };
    vdb::Json steps = vdb::Json::array();
    steps.push_back({{"sql", "UPDATE base SET n = " + std::to_string(n) + " WHERE id = " + id + " LIMIT 1"},
                     {"checks", {counted("id = " + id)}}});
    if (with_missing) {
      steps.push_back({{"sql", "DELETE FROM base WHERE id = -1 LIMIT 1"}, {"checks", {counted("id = -1")}}});
    }
    auto got = ok_call("write_checked", {{"db", db_}, {"steps", steps}});
    if (!got) return;
    const std::vector<Row> after = view_.must("SELECT n FROM " + qualified("base") + " WHERE id = " + id);
    if (after.empty()) return;  // another worker's trim took the row meanwhile
    // committed must be true exactly when no missing row was in the batch.
    if ((*got)["committed"] != !with_missing) {
      // The second branch is reached only when the answer itself was right. It looks for the
      // update that should have been rolled back: the row now holds n although it did not before.
      fail("write_checked " + vdb::to_compact(steps) + " answered " + vdb::to_compact(*got));
    } else if (with_missing && cell(after[0][0]) == std::to_string(n) && before != std::to_string(n)) {
      fail("write_checked refused " + vdb::to_compact(steps) + " but its update stayed");
    }
  }

  void count_rows() {
    const std::optional<std::string> where = random_where();
    vdb::Json args = {{"db", db_}, {"table", "base"}, {"whereClause", where ? vdb::Json(*where) : vdb::Json()}};
    auto got = ok_call("count_rows", args);
    if (!got) return;
    std::string sql = "SELECT COUNT(*) FROM " + qualified("base");
    if (where && vdb::has_non_white_space(*where)) sql += " WHERE " + *where;
    const std::string want = cell(view_.must(sql)[0][0]);
    // The answer is a bare JSON number, so its compact text can be compared directly with the
    // digits the server returned.
    if (vdb::to_compact(*got) != want) fail("count_rows " + vdb::to_compact(args) + " answered " + vdb::to_compact(*got) + ", the server counts " + want);
  }

  std::set<std::string> names_from(const std::string& sql) {
    std::set<std::string> out;
    for (const Row& r : view_.must(sql)) out.insert(cell(r[0]));
    return out;
  }

  // Takes a list of plain strings, or with member a list of objects from which that field is read.
  // Both sides become sets, so the order of the answer is not checked, and a procedure and a
  // function of the same name count once.
  static std::set<std::string> name_set(const vdb::Json& list, const char* member = nullptr) {
    std::set<std::string> out;
    for (const vdb::Json& e : list) out.insert(member ? e[member].get<std::string>() : e.get<std::string>());
    return out;
  }

  void list_catalog() {
    const std::string d = view_.literal(db_);
    if (pick(0, 1) == 0) {
      auto got = ok_call("list_tables", {{"db", db_}});
      if (!got) return;
      // Views are left out because list_tables must name base tables only; the views are checked
      // through list_objects.
      auto want = names_from("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA=" + d +
                             " AND TABLE_TYPE <> 'VIEW'");
      if (name_set(*got) != want) fail("list_tables answered " + vdb::to_compact(*got));
      return;
    }
    auto got = ok_call("list_objects", {{"db", db_}});
    if (!got) return;
    auto views = names_from("SELECT TABLE_NAME FROM information_schema.VIEWS WHERE TABLE_SCHEMA=" + d);
    auto routines = names_from("SELECT ROUTINE_NAME FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA=" + d);
    auto triggers = names_from("SELECT TRIGGER_NAME FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA=" + d);
    auto events = names_from("SELECT EVENT_NAME FROM information_schema.EVENTS WHERE EVENT_SCHEMA=" + d);
    // The answer mixes two shapes: views and events are plain names, while routines and triggers
    // are objects with a name.
    if (name_set((*got)["views"]) != views || name_set((*got)["routines"], "name") != routines ||
        name_set((*got)["triggers"], "name") != triggers || name_set((*got)["events"]) != events) {
      fail("list_objects answered " + vdb::to_compact(*got));
    }
  }

  // SHOW CREATE of a name under any kind, the name's own kind more often than not.
  void show_create() {
    const std::string name = any_name();
    std::set<std::string> kinds = kinds_of(name);
    std::string kind = kKinds[pick(0, 5)];
    // A purely random kind would mostly miss, so the real kind is used in two cases of three. The
    // misses are wanted too: they reach the fallback texts below.
    if (!kinds.empty() && pick(0, 2) != 0) kind = *kinds.begin();
    std::string sent = kind;  // the kind in any letter case
    if (pick(0, 1) == 0) {
      // Works without a test for capitals because the kinds consist of capital letters only: 'T' -
      // 'A' + 'a' is 't'.
      for (char& c : sent) c = static_cast<char>(c - 'A' + 'a');
    }
    auto got = call("show_create", {{"db", db_}, {"kind", sent}, {"name", name}});
    if (!got) return;
    if (!got->ok()) {
      fail("show_create " + kind + " " + name + " failed: " + got->error());
      return;
    }
    // The position of the definition in the server's answer: index 1 for tables and views, 2 after
    // name and sql_mode for routines and triggers, 3 for events, which have a time zone in
    // between.
    const int column = kind == "EVENT" ? 3 : (kind == "TABLE" || kind == "VIEW") ? 1 : 2;
    std::string want;
    // Uses rows() and not must(), since an error is an expected answer when the name is not of
    // this kind.
    vdb::Result<std::vector<Row>> server = view_.rows("SHOW CREATE " + kind + " " + qualified(name));
    bool from_server = server.ok() && !server->empty() && server->front().size() > static_cast<size_t>(column) &&
                       vdb::has_non_white_space(cell(server->front()[column]));
    if (from_server) {
      // Where the server has no text, the command is expected to build one from
      // information_schema, or to give a bare frame. For an unknown procedure o1 that is CREATE
      // PROCEDURE `o1`() and a line break. For a table, trigger or event want stays empty.
      want = cell(server->front()[column]);
    } else if (kind == "VIEW") {
      auto body = view_.must("SELECT VIEW_DEFINITION FROM information_schema.VIEWS WHERE TABLE_SCHEMA=" +
                             view_.literal(db_) + " AND TABLE_NAME=" + view_.literal(name));
      want = "CREATE OR REPLACE VIEW " + q(name) + " AS " + (body.empty() ? "" : cell(body[0][0]));
    } else if (kind == "PROCEDURE" || kind == "FUNCTION") {
      auto body = view_.must("SELECT ROUTINE_DEFINITION FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA=" +
                             view_.literal(db_) + " AND ROUTINE_NAME=" + view_.literal(name) +
                             " AND ROUTINE_TYPE='" + kind + "'");
      want = "CREATE " + kind + " " + q(name) + "()\n" + (body.empty() ? "" : cell(body[0][0]));
    }
    if (**got == want) return;
    fail("show_create " + kind + " " + name + " answered " + vdb::to_compact(**got) + ", the server gives " + want);
  }

  // The table facts of a name that is a table, a view or nothing at all.
  void table_facts() {
    // Uses call() and not ok_call(), because the name may not exist. An error from table_structure
    // counts as a failure only for a table or view; for the key and index lists only a wrong
    // answer counts. The last three commands are sent just to see that they return JSON.
    const std::string name = pick(0, 3) == 0 ? std::string("base") : any_name();
    const std::set<std::string> kinds = kinds_of(name);
    const bool relation = kinds.count("TABLE") || kinds.count("VIEW") || name == "base";
    vdb::Json args = {{"db", db_}, {"table", name}};
    auto columns = call("table_structure", args);
    if (columns && columns->ok()) {
      std::vector<std::string> want;
      for (const Row& r : view_.must("SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA=" +
                                      view_.literal(db_) + " AND TABLE_NAME=" + view_.literal(name) +
                                      " ORDER BY ORDINAL_POSITION")) {
        want.push_back(cell(r[0]));
      }
      std::vector<std::string> seen;
      for (const vdb::Json& c : **columns) seen.push_back(c["name"].get<std::string>());
      // The order of columns matters here, so vectors are compared and not sets. For an unknown
      // name an empty list is a right answer too.
      if (seen != want) fail("table_structure " + name + " answered " + vdb::to_compact(**columns));
    } else if (columns && relation) {
      fail("table_structure " + name + " failed: " + columns->error());
    }
    auto key = call("primary_key", args);
    // Every table the soak makes under these names has id as its only key column, so the expected
    // answer can be fixed.
    if (key && key->ok() && kinds.count("TABLE") && **key != vdb::Json::array({"id"})) {
      fail("primary_key " + name + " answered " + vdb::to_compact(**key));
    }
    auto indexes = call("table_indexes", args);
    if (indexes && indexes->ok() && kinds.count("TABLE")) {
      const char* want = name == "base" ? "k_v" : "k_label";
      // Exactly one index is expected although each table also has a primary key, so the answer
      // must not list the primary key.
      if (indexes->value().size() != 1 || indexes->value()[0]["name"] != want) {
        fail("table_indexes " + name + " answered " + vdb::to_compact(**indexes));
      }
    }
    (void)call("table_options", args);
    (void)call("table_foreign_keys", args);
    (void)call("table_meta", {{"db", db_}});
  }

  void list_databases() {
    auto got = ok_call("list_databases", vdb::Json::object());
    // Only the presence of this database can be checked; the other workers' databases come and go
    // while the list is read.
    if (got && !name_set(*got).count(db_)) fail("list_databases left out " + db_ + ": " + vdb::to_compact(*got));
  }

  // Copies base (rows and triggers) into a database of its own through a saved
  // connection to the same server; both tables must then hold the same rows.
  void sync_base() {
    const std::string copy = db_ + "_copy";
    // targetConn names the connection that main saved before the threads started. With
    // structureOnly false and no row limit the whole table is copied, which the checksum
    // comparison needs.
    vdb::Json req = {{"sourceDb", db_},       {"targetConn", "soak target"},   {"targetDb", copy},
                     {"createTarget", true},  {"tables", {"base"}},            {"views", vdb::Json::array()},
                     {"routines", vdb::Json::array()}, {"structureOnly", false}, {"rowLimit", nullptr}};
    auto got = ok_call("sync_objects", {{"req", req}});
    if (!got) return;
    // Only base was asked for, so exactly one object may be exported, and nothing may fail or be
    // cancelled.
    if ((*got)["exported"] != 1 || (*got)["exportFailed"] != 0 || (*got)["importFailed"] != 0 ||
        (*got)["cancelled"] != false) {
      std::string log;
      // The closed pool shows only in the log files here and not as an error of the command, so
      // call() cannot sort it out and it is looked for by hand.
      for (const char* key : {"exportLogPath", "importLogPath"}) {
        if (!(*got)[key].is_string()) continue;
        std::ifstream in((*got)[key].get<std::string>());
        log += std::string(std::istreambuf_iterator<char>(in), {});
      }
      // Another thread's disconnect closed the pool the export read from.
      if (log.find("closed pool") != std::string::npos) {
        std::lock_guard<std::mutex> lock(tally_.mu);
        ++tally_.transient;
        return;
      }
      fail("sync_objects of base answered " + vdb::to_compact(*got) + "\n" + log);
      return;
    }
    // Column 1 of CHECKSUM TABLE is the checksum, after the table name. base cannot change between
    // the copy and this line, because only this worker writes to it.
    const std::string ours = cell(view_.must("CHECKSUM TABLE " + qualified("base"))[0][1]);
    const std::string theirs = cell(view_.must("CHECKSUM TABLE " + q(copy) + ".base")[0][1]);
    if (ours != theirs) fail("sync_objects copied base with checksum " + theirs + ", the source has " + ours);
  }

  // The AI requests (schema read from this database) and the maker's services,
  // all answered by local fakes with fixed answers.
  void outside_services() {
    switch (pick(0, 3)) {
      case 0: {
        auto got = ok_call("ai_generate_sql", {{"db", db_}, {"question", "every row of base"}});
        // The fake answers with a fenced code block, and this command must return the bare
        // statement from inside it. ai_assist gets the same answer and must hand it on with the
        // fence kept.
        if (got && *got != "SELECT 1") fail("ai_generate_sql answered " + vdb::to_compact(*got));
        break;
      }
      case 1: {
        const char* mode = pick(0, 1) == 0 ? "explain" : "optimize";
        auto got = ok_call("ai_assist", {{"mode", mode}, {"lang", "en"}, {"sql", "SELECT * FROM base"}, {"db", db_}});
        if (got && *got != "```sql\nSELECT 1\n```") fail(std::string("ai_assist ") + mode + " answered " + vdb::to_compact(*got));
        break;
      }
      case 2: {
        auto got = ok_call("check_update", vdb::Json::object());
        // The fake manifest always offers 9.0.0, so an update has to be reported.
        if (got && ((*got)["latest"] != "9.0.0" || (*got)["hasUpdate"] != true)) {
          fail("check_update answered " + vdb::to_compact(*got));
        }
        break;
      }
      default: {
        auto got = ok_call("submit_feedback", {{"payload", {{"category", "bug"}, {"message", "soak " + db_}}}});
        if (got && !got->is_null()) fail("submit_feedback answered " + vdb::to_compact(*got));
      }
    }
  }

  // Exports everything the database holds and checks the answer against the
  // file; now and then cancels, which may stop another thread's export too.
  void export_dump() {
    const std::string d = view_.literal(db_);
    vdb::Json tables = vdb::Json::array(), views = vdb::Json::array(), routines = vdb::Json::array();
    // The lists are read from the server just before the export. Since only this worker changes
    // the database, they still match when the command runs.
    for (const Row& r : view_.must("SELECT TABLE_NAME, TABLE_TYPE FROM information_schema.TABLES WHERE TABLE_SCHEMA=" +
                                   d + " ORDER BY TABLE_NAME")) {
      (cell(r[1]) == "VIEW" ? views : tables).push_back(cell(r[0]));
    }
    for (const Row& r : view_.must("SELECT ROUTINE_NAME, ROUTINE_TYPE FROM information_schema.ROUTINES WHERE "
                                   "ROUTINE_SCHEMA=" + d)) {
      routines.push_back({{"name", cell(r[0])}, {"kind", cell(r[1])}});
    }
    if (pick(0, 9) == 0) (void)ok_call("cancel_export", vdb::Json::object());
    // The process id and the database name keep the paths of parallel runs and workers apart.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("vdb-soak-" + std::to_string(::getpid()) + "-" + db_ + ".sql");
    auto got = ok_call("export_dump", {{"db", db_}, {"path", file.string()}, {"tables", tables}, {"views", views},
                                       {"routines", routines}, {"rowLimit", pick(0, 3) == 0 ? vdb::Json(5) : vdb::Json()}});
    std::error_code ec;
    // A cancelled export leaves no file: nothing was at the path before.
    const bool exists = std::filesystem::exists(file, ec);
    // Read before the file is removed. A missing file counts as 0 bytes, which is also the size a
    // cancelled export must report.
    const uint64_t size = exists ? std::filesystem::file_size(file, ec) : 0;
    std::filesystem::remove(file, ec);
    if (!got) return;
    const uint64_t total = tables.size() + views.size() + routines.size();
    const vdb::Json& r = *got;
    // The file must exist exactly when the export was not cancelled, so equal values are wrong.
    // Single objects may fail, but in a finished export done and failed must add up to everything
    // asked for; a cancelled one may stop short.
    if (r["total"] != total || r["size"] != size || exists == r["cancelled"].get<bool>() ||
        (!r["cancelled"].get<bool>() && r["done"].get<uint64_t>() + r["failed"].get<uint64_t>() != total)) {
      fail("export_dump of " + std::to_string(total) + " objects (" + std::to_string(size) + " bytes) answered " +
           vdb::to_compact(r));
    }
  }

  void reconnect() {
    // Half the time the slot is emptied first, so other threads meet "not connected"; otherwise
    // connect replaces a live pool under them, and they meet a closed one.
    if (pick(0, 1) == 0) (void)call("disconnect", vdb::Json::object());
    vdb::Json cfg = {{"name", "soak"},
                     {"host", env("VDB_TEST_MYSQL_HOST")},
                     {"port", std::stoi(env("VDB_TEST_MYSQL_PORT"))},
                     {"user", env("VDB_TEST_MYSQL_USER")},
                     {"password", env("VDB_TEST_MYSQL_PASSWORD")},
                     {"defaultDb", ""}};
    (void)ok_call("connect", {{"cfg", cfg}});
  }

  vdb::Core& core_;
  Tally& tally_;
  std::atomic<bool>& stop_;
  const bool keep_going_;
  std::mt19937_64 rng_;
  std::string db_;
  std::vector<std::string> names_;
  // The worker's own connection, never shared and not part of the pool, so it keeps working while
  // the slot is empty.
  ServerView view_;
  // Written by the worker, read by the watchdog loop in main. It holds max whenever no command is
  // running.
  std::atomic<Clock::time_point> started_{Clock::time_point::max()};
  mutable std::mutex current_mu_;
  std::string current_;  // the running command, for the watchdog
};

}  // namespace

int main(int argc, char** argv) {
  long seconds = 60;
  int threads = 8;
  // Printed at the start, so that a run can be repeated with --seed. The threads still interleave
  // in their own way, so a repeat draws from the same random source but need not meet the same
  // timing.
  uint64_t seed = std::random_device{}();
  bool keep_going = false;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    // A flag that needs a value but comes last falls through to the usage text.
    const bool has_value = i + 1 < argc;
    if (flag == "--keep-going") {
      keep_going = true;
    } else if (flag == "--seconds" && has_value) {
      seconds = std::stol(argv[++i]);
    } else if (flag == "--threads" && has_value) {
      threads = std::stoi(argv[++i]);
    } else if (flag == "--seed" && has_value) {
      seed = std::stoull(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: vdb_soak [--seconds N] [--threads N] [--seed N] [--keep-going]\n");
      return 2;
    }
  }
  // The client library's start-up is not thread-safe, so it happens here, before any connection or
  // thread exists.
  mysql_library_init(0, nullptr, nullptr);
  std::printf("soak: %d threads for %ld s, seed %llu\n", threads, seconds, static_cast<unsigned long long>(seed));

  const std::filesystem::path data_dir =
      std::filesystem::temp_directory_path() / ("vdb-soak-" + std::to_string(seed));
  // Declared before the Core, which is handed a reference to it, so that it is destroyed after the
  // Core.
  QuietHost host;
  vdb::Result<std::unique_ptr<vdb::Core>> core = vdb::Core::start(data_dir, host);
  if (!core.ok()) {
    std::fprintf(stderr, "soak: %s\n", core.error().c_str());
    return 2;
  }

  Tally tally;
  std::atomic<bool> stop{false};
  std::vector<std::unique_ptr<Worker>> workers;
  for (int i = 0; i < threads; ++i) {
    // Consecutive seeds give each worker its own sequence. The databases are set up one after the
    // other here, before any thread runs.
    workers.push_back(std::make_unique<Worker>(i, **core, tally, stop, seed + static_cast<uint64_t>(i), keep_going));
    workers.back()->set_up();
  }
  {
    // Connecting before the threads start means that the first commands find a filled slot. The
    // same settings are then saved as "soak target", the name under which sync_base looks up its
    // target.
    vdb::Json cfg = {{"name", "soak"},
                     {"host", env("VDB_TEST_MYSQL_HOST")},
                     {"port", std::stoi(env("VDB_TEST_MYSQL_PORT"))},
                     {"user", env("VDB_TEST_MYSQL_USER")},
                     {"password", env("VDB_TEST_MYSQL_PASSWORD")},
                     {"defaultDb", ""}};
    vdb::Result<std::string> c = (*core)->run_command("connect", vdb::to_compact({{"cfg", cfg}}));
    vdb::Json target = cfg;
    target["name"] = "soak target";
    if (c.ok()) c = (*core)->run_command("save_connection", vdb::to_compact({{"cfg", target}}));
    if (!c.ok()) {
      std::fprintf(stderr, "soak: connect or save: %s\n", c.error().c_str());
      return 2;
    }
  }

  // The AI service over HTTP and the maker's service over HTTPS, both local.
  vdb::test::FakeHttpServer ai(false), maker(true);
  vdb::test::FakeAnswer chat;
  // One fixed reply serves both AI commands: the fenced text is unwrapped by one and passed on by
  // the other.
  chat.body = R"({"choices":[{"message":{"content":"```sql\nSELECT 1\n```"}}]})";
  ai.answer(chat);
  vdb::test::FakeAnswer manifest;
  manifest.body = R"({"version":"9.0.0"})";
  maker.answer(manifest);
  (*core)->state().maker.download_origin = maker.origin();
  (*core)->state().maker.ca_file = vdb::test::test_ca_file();
  {
    // The settings are read, changed and written back as a whole, so that the fields not touched
    // here keep their values.
    vdb::Json settings = vdb::Json::parse(*(*core)->run_command("get_settings", "{}"));
    settings["aiBaseUrl"] = ai.origin();
    settings["aiApiKey"] = "soak-key";
    (void)(*core)->run_command("set_settings", vdb::to_compact({{"settings", settings}}));
  }

  std::vector<std::thread> running;
  // The lambda keeps a reference to the vector's element, so workers must not grow or shrink once
  // the threads are running.
  for (auto& w : workers) running.emplace_back([&w] { w->run(); });
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  bool hung = false;
  while (Clock::now() < end && !hung) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (!keep_going && tally.failures.load() > 0) break;
    for (auto& w : workers) {
      // Read once into a local: the worker may reset the time between two reads, and subtracting
      // max would give nonsense.
      const auto since = w->started();
      if (since != Clock::time_point::max() && Clock::now() - since > kHangAfter) {
        std::fprintf(stderr, "soak: hang: %s\n", w->current().c_str());
        hung = true;
      }
    }
  }
  if (hung) std::_Exit(1);  // a hung command never returns; joining would hang too
  // The workers look at this flag only between commands, so each join waits for the command in
  // hand and its check.
  stop.store(true);
  for (auto& t : running) t.join();
  // The databases are dropped only after all threads are joined, since view_ may not be used by
  // two threads at once.
  for (auto& w : workers) w->tear_down();
  // The Core is destroyed before its data directory is deleted, so that it is no longer using the
  // files there.
  core->reset();
  std::error_code ec;
  std::filesystem::remove_all(data_dir, ec);

  long total = 0;
  // No lock is needed any more: the threads that wrote the tally have been joined.
  for (const auto& [op, n] : tally.runs) {
    std::printf("  %-20s %8ld\n", op.c_str(), n);
    total += n;
  }
  std::printf("soak: %ld commands, %ld refused while the slot changed, %ld failures\n", total, tally.transient,
              tally.failures.load());
  mysql_library_end();
  return tally.failures == 0 ? 0 : 1;
}
