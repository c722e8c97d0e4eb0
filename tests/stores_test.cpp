/*
 * Tests how saved connections and settings are kept in JSON files next to the key file that seals
 * their secrets. Each test runs commands through a Core on a temporary folder, then looks at the
 * answers, at the raw files, or at what a Core restarted on the same folder still knows. Beyond
 * plain saving and reading, the tests cover files that do not parse, a replaced key, leftover temp
 * files, two processes saving at once and refused arguments. A restart keeps the folder, so only
 * what reached the disk carries over.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>

#include "app/core.h"
#include "app/stores.h"
#include "test_support.h"

namespace vdb {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty text, so tests that care whether a file exists ask
// fs::exists instead.
std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is closed at the end of the statement, so the text is on file before the
// next command reads it. Existing content is replaced.
void write_text(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Files named "<name>.corrupt-..." in `dir`, with their content.
std::vector<std::string> kept_aside(const fs::path& dir, const std::string& name) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    if (e.path().filename().string().rfind(name + ".corrupt-", 0) == 0) out.push_back(file_text(e.path()));
  }
  return out;
}

class StoresTest : public ::testing::Test {
 protected:
  void SetUp() override { start(); }

  // Also serves as a restart inside a test. The old core is let go before the new one starts, so
  // this process never runs two of them on the folder at once.
  void start() {
    core_.reset();
    auto c = Core::start(dir(), host_, 2);
    ASSERT_TRUE(c.ok()) << c.error();
    core_ = std::move(c).value();
  }

  const fs::path& dir() const { return tmp_.path(); }
  fs::path connections() const { return dir() / "connections.json"; }
  fs::path settings() const { return dir() / "settings.json"; }

  // The command's JSON answer, or "error:" and its text.
  std::string run(std::string_view name, std::string_view payload = "{}") {
    Result<std::string> r = core_->run_command(name, payload);
    return r.ok() ? *r : "error:" + r.error();
  }

  // Building the payload as Json escapes whatever the name contains. defaultDb is left out and so
  // takes its default, an empty string.
  std::string save(const std::string& name, const std::string& host, const std::string& password) {
    Json cfg = {{"name", name}, {"host", host}, {"port", 3306}, {"user", "root"}, {"password", password}};
    return run("save_connection", to_compact(Json{{"cfg", cfg}}));
  }

  // Looks the connection up directly, because list_connections blanks every password. The ok:
  // prefix keeps an empty password distinct from an error text.
  std::string password_of(const std::string& name) {
    Result<ConnectionConfig> c = find_saved_connection(core_->state(), name);
    return c.ok() ? "ok:" + c->password : c.error();
  }

  test::TempDir tmp_;
  test::RecordingHost host_;
  // Last member, so the core is gone before its host and folder are.
  std::unique_ptr<Core> core_;
};

TEST_F(StoresTest, NothingSavedYet) {
  EXPECT_EQ(run("list_connections"), "[]");
  // The answers are compared as text, so the order of the members counts as well as their values.
  EXPECT_EQ(run("get_settings"), to_compact(to_json(AppSettings{})));
  EXPECT_EQ(password_of("prod"), "connection `prod` not found");
  EXPECT_FALSE(fs::exists(connections())) << "reading never creates the file";
  EXPECT_FALSE(fs::exists(settings()));
}

TEST_F(StoresTest, SavingAgainKeepsPlaceAndPassword) {
  ASSERT_EQ(save("dev", "h0", ""), "null");
  ASSERT_EQ(save("prod", "h1", "pw1"), "null");
  ASSERT_EQ(save("zeta", "h2", ""), "null");
  // Saves the middle entry again with a new host and no password. An empty password means keep the
  // stored one, so h1 becomes h9 while pw1 survives, and the entry stays second instead of moving
  // to the end.
  ASSERT_EQ(save("prod", "h9", ""), "null");
  EXPECT_EQ(run("list_connections"),
            R"([{"name":"dev","host":"h0","port":3306,"user":"root","password":"","defaultDb":""},)"
            R"({"name":"prod","host":"h9","port":3306,"user":"root","password":"","defaultDb":""},)"
            R"({"name":"zeta","host":"h2","port":3306,"user":"root","password":"","defaultDb":""}])");
  EXPECT_EQ(password_of("prod"), "ok:pw1");
  EXPECT_EQ(password_of("zeta"), "ok:");

  ASSERT_EQ(save("prod", "h9", "pw2"), "null");
  EXPECT_EQ(password_of("prod"), "ok:pw2");

  std::string text = file_text(connections());
  EXPECT_EQ(text.find("pw2"), std::string::npos) << "password stored in the clear";
  // The file is indented by two spaces and ends without a line break.
  EXPECT_EQ(text.rfind("[\n  {\n    \"name\": \"dev\",\n", 0), 0u) << text;
  EXPECT_TRUE(text.ends_with("\n  }\n]"));
  auto stored = read_stored_connections_text(text);
  ASSERT_TRUE(stored.ok());
  // An empty password is stored as empty text rather than sealed, so the file itself shows which
  // entries have one.
  EXPECT_EQ((*stored)[0].passwordEnc, "");
  EXPECT_FALSE((*stored)[1].passwordEnc.empty());
}

TEST_F(StoresTest, NamesAreComparedByteForByte) {
  ASSERT_EQ(save("Local", "a", ""), "null");
  ASSERT_EQ(save("local", "b", ""), "null");
  ASSERT_EQ(save("", "c", ""), "null");
  ASSERT_EQ(save(" local", "d", ""), "null");
  // Neither case nor blanks are folded and an empty name is accepted, so four saves make four
  // entries.
  auto list = Json::parse(run("list_connections"));
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(password_of("LOCAL"), "connection `LOCAL` not found");
}

TEST_F(StoresTest, DeleteRemovesEveryEntryOfTheName) {
  EXPECT_EQ(run("delete_connection", R"({"name":"ghost"})"), "null");
  EXPECT_EQ(file_text(connections()), "[]") << "deleting with no file writes the empty list";

  // Written by hand because saving replaces an entry of the same name and so would not produce the
  // two entries called a.
  write_text(connections(), to_pretty(to_json(std::vector<StoredConnection>{
                                {"a", "h", 1, "u", "", ""}, {"b", "h", 2, "u", "", ""}, {"a", "h", 3, "u", "", ""}})));
  EXPECT_EQ(run("delete_connection", R"({"name":"a"})"), "null");
  EXPECT_EQ(run("list_connections"), R"([{"name":"b","host":"h","port":2,"user":"u","password":"","defaultDb":""}])");

  const std::string before = file_text(connections());
  EXPECT_EQ(run("delete_connection", R"({"name":"B"})"), "null");
  EXPECT_EQ(file_text(connections()), before) << "a name that is not saved leaves the list as it was";
}

TEST_F(StoresTest, SettingsKeepTheKeySealed) {
  Json s = to_json(AppSettings{});
  s["aiApiKey"] = "sk-123";
  s["theme"] = "neon";
  s["sidebarWidth"] = 300;
  // Neither the negative width nor the unknown theme is refused; both come back as given.
  s["rightPanelWidth"] = -4.5;
  ASSERT_EQ(run("set_settings", to_compact(Json{{"settings", s}})), "null");
  std::string text = file_text(settings());
  EXPECT_EQ(text.find("sk-123"), std::string::npos);
  // Widths are floating-point values, so the integer 300 is written as 300.0. The later check
  // compares text as well, because as JSON numbers 300 and 300.0 are equal.
  EXPECT_NE(text.find("\"sidebarWidth\": 300.0"), std::string::npos) << text;

  Json back = Json::parse(run("get_settings"));
  EXPECT_EQ(back["aiApiKey"], "sk-123");
  EXPECT_EQ(back["theme"], "neon");
  EXPECT_EQ(to_compact(back["sidebarWidth"]), "300.0");
  EXPECT_EQ(back["rightPanelWidth"], -4.5);

  // Unlike an empty connection password, an empty key does not mean keep the old one: it clears
  // the stored key.
  s["aiApiKey"] = "";
  ASSERT_EQ(run("set_settings", to_compact(Json{{"settings", s}})), "null");
  EXPECT_NE(file_text(settings()).find("\"aiApiKey\": \"\""), std::string::npos);
}

TEST_F(StoresTest, SecretsUnderAnotherKeyFile) {
  ASSERT_EQ(save("prod", "h", "pw"), "null");
  Json s = to_json(AppSettings{});
  s["aiApiKey"] = "sk-1";
  ASSERT_EQ(run("set_settings", to_compact(Json{{"settings", s}})), "null");
  // Taken from the file, so this is the key in its sealed form.
  std::string sealed = read_app_settings_text(file_text(settings()))->aiApiKey;

  // The core is stopped before its key file goes, and the restart then creates a new key that
  // cannot open the old secrets.
  core_.reset();
  fs::remove(dir() / "key.bin");
  start();
  EXPECT_EQ(password_of("prod"), "ok:") << "a password that cannot be opened becomes empty";
  Json got = Json::parse(run("get_settings"));
  EXPECT_EQ(got["aiApiKey"], sealed) << "the stored text comes back unchanged";
  // Saves exactly what was read, as a settings dialog would. The unopened text must survive that
  // round trip without change, so that it is not lost by saving some other setting.
  ASSERT_EQ(run("set_settings", to_compact(Json{{"settings", got}})), "null");
  EXPECT_EQ(Json::parse(run("get_settings"))["aiApiKey"], sealed);
}

// Every state of a data file that does not read: the commands see the empty
// list or the defaults, and the first save keeps the old bytes aside.
TEST_F(StoresTest, UnusableFilesAreKeptAsideBeforeTheNextSave) {
  // In order: an empty file, a cut-off one, two documents in one file, a port above the u16 limit
  // of 65535, a repeated member, and a byte that is never valid UTF-8. The port case has a good
  // first entry, yet "a" is not found either: one bad entry makes the whole list unreadable.
  const std::string connection_states[] = {
      "",
      "{",
      "[] []",
      R"([{"name":"a","host":"h","port":1,"user":"u"},{"name":"b","host":"h","port":70000,"user":"u"}])",
      R"([{"name":"a","name":"a","host":"h","port":1,"user":"u"}])",
      "[\"\xff\"]",
  };
  for (const std::string& bad : connection_states) {
    // Clears what the previous round left, its kept-aside copy included, so that each round can
    // expect exactly one. The key stays because the running core was started with it.
    for (const auto& e : fs::directory_iterator(dir())) {
      if (e.path().filename() != "key.bin") fs::remove(e.path());
    }
    write_text(connections(), bad);
    EXPECT_EQ(run("list_connections"), "[]") << bad;
    EXPECT_EQ(password_of("a"), "connection `a` not found") << bad;
    EXPECT_EQ(file_text(connections()), bad) << "reading leaves the file alone";
    ASSERT_EQ(save("new", "h", ""), "null");
    EXPECT_EQ(kept_aside(dir(), "connections.json"), std::vector<std::string>{bad});
    // The new list starts from empty, so nothing from the unreadable file is carried into it.
    EXPECT_EQ(Json::parse(run("list_connections")).size(), 1u);
  }

  // The third state has a wrong type for lang beside a usable theme, and still every setting falls
  // back to its default.
  const std::string settings_states[] = {"", "{", R"({"lang":5,"theme":"light"})", R"({"theme":"a","theme":"b"})"};
  for (const std::string& bad : settings_states) {
    for (const auto& e : fs::directory_iterator(dir())) {
      if (e.path().filename() != "key.bin") fs::remove(e.path());
    }
    write_text(settings(), bad);
    EXPECT_EQ(run("get_settings"), to_compact(to_json(AppSettings{}))) << bad;
    Json s = to_json(AppSettings{});
    s["lang"] = "ja";
    ASSERT_EQ(run("set_settings", to_compact(Json{{"settings", s}})), "null");
    EXPECT_EQ(kept_aside(dir(), "settings.json"), std::vector<std::string>{bad});
    EXPECT_EQ(Json::parse(run("get_settings"))["lang"], "ja");
  }
}

TEST_F(StoresTest, GoodFilesAreReplacedWithoutLeftovers) {
  ASSERT_EQ(save("a", "h", ""), "null");
  ASSERT_EQ(save("b", "h", "x"), "null");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir())) names.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  // Replacing a file leaves no temp file and no kept-aside copy. The lock file does stay, and
  // settings.json is absent because no settings were saved.
  EXPECT_EQ(names, (std::vector<std::string>{".stores.lock", "connections.json", "key.bin"}));
}

// A process id that no process has any more.
pid_t gone_pid() {
  pid_t child = fork();
  // _exit ends the child without running exit handlers or flushing buffers copied from the parent.
  if (child == 0) _exit(0);
  int status = 0;
  // Until it is waited for, an ended child still holds its process id, so the id is gone only
  // after this call.
  waitpid(child, &status, 0);
  return child;
}

// Each save reads the whole list, changes it and writes it back. If two processes could interleave
// those steps, the later write would drop the entry the other had just added; the forty saves on
// each side give that many chances to happen.
TEST_F(StoresTest, TwoCopiesSavingAtOnceKeepEverySave) {
  constexpr int kRounds = 40;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // Fork only while this process has one thread: a lock held by another thread
  // at the fork (the sanitizer's allocator, say) stays held forever in the child.
  core_.reset();
  pid_t other = fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    // The other copy of the program: its own core on the same data folder.
    test::RecordingHost host;
    auto core = Core::start(dir(), host, 1);
    char go = 1;
    // The byte tells the parent that this core is up. Exit code 2 means the start failed and 1
    // that a save did, and _exit keeps the child from running the fixture's destructors on the
    // shared folder.
    if (!core.ok() || write(ready[1], &go, 1) != 1) _exit(2);
    for (int i = 0; i < kRounds; ++i) {
      Json cfg = {{"name", "other-" + std::to_string(i)}, {"host", "h"}, {"port", 1}, {"user", "u"}, {"password", "p"}};
      Result<std::string> r = (*core)->run_command("save_connection", to_compact(Json{{"cfg", cfg}}));
      if (!r.ok()) _exit(1);
    }
    _exit(0);
  }
  // The parent's core comes back only after the fork, for the reason given above.
  start();
  char go = 0;
  // Blocks until the child is ready, so the two loops overlap instead of one finishing while the
  // other still starts.
  ASSERT_EQ(read(ready[0], &go, 1), 1);
  for (int i = 0; i < kRounds; ++i) ASSERT_EQ(save("this-" + std::to_string(i), "h", "p"), "null");
  int status = 0;
  // The list is read only after the child has ended, when all of its saves are on disk.
  ASSERT_EQ(waitpid(other, &status, 0), other);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other copy's saves failed";
  close(ready[0]);
  close(ready[1]);

  std::set<std::string> names;
  for (const Json& c : Json::parse(run("list_connections"))) names.insert(c["name"].get<std::string>());
  for (const char* copy : {"this-", "other-"}) {
    for (int i = 0; i < kRounds; ++i) EXPECT_EQ(names.count(copy + std::to_string(i)), 1u) << copy << i << " was lost";
  }
  // The password was sealed by the other process and opens here, so both work with the same key
  // file.
  EXPECT_EQ(password_of("other-7"), "ok:p");
}

TEST_F(StoresTest, StartRemovesOnlyTheTempFilesThatSavesLeftBehind) {
  // The two ids cover both situations: a writer that has ended and one, this test process, that is
  // still running.
  const std::string dead = std::to_string(gone_pid());
  const std::string alive = std::to_string(getpid());
  struct Case {
    std::string name;
    bool old;  // written two hours ago
    bool removed;
  } cases[] = {
      {".connections.json.tmp-" + dead + "-3", false, true},
      {".settings.json.tmp-" + dead + "-0", false, true},
      {".key.bin.tmp-" + dead + "-12", false, true},
      {".connections.json.tmp-" + alive + "-4", true, true},
      {".connections.json.tmp-" + alive + "-5", false, false},  // its writer may still be at it
      {".connections.json.tmp-" + dead + "-x", false, false},
      {".connections.json.tmp-" + dead, false, false},
      {".other.json.tmp-" + dead + "-1", false, false},
      {"connections.json.tmp-" + dead + "-1", false, false},
      {"mine.txt", true, false},
  };
  for (const Case& c : cases) {
    write_text(dir() / c.name, "partial");
    if (c.old) fs::last_write_time(dir() / c.name, fs::file_time_type::clock::now() - std::chrono::hours(2));
  }
  // Gives the folder a real connections.json, so the last check can show that the clean-up spares
  // it.
  ASSERT_EQ(save("kept", "h", ""), "null");
  start();
  for (const Case& c : cases) EXPECT_EQ(fs::exists(dir() / c.name), !c.removed) << c.name;
  EXPECT_NE(run("list_connections").find("kept"), std::string::npos);
}

TEST_F(StoresTest, FailedWriteGivesTheSystemText) {
  // With a plain file in place of the folder, each path below it fails with the same system error.
  // Writers report that error, while the list still reads as empty.
  fs::remove_all(dir());
  write_text(dir(), "not a directory");
  EXPECT_EQ(save("a", "h", ""), "error:Not a directory (os error 20)");
  EXPECT_EQ(run("set_settings", R"({"settings":{}})"), "error:Not a directory (os error 20)");
  EXPECT_EQ(run("list_connections"), "[]");
}

TEST_F(StoresTest, ArgumentErrors) {
  struct Case {
    const char* command;
    const char* payload;
    const char* want;
  };
  // The texts are compared whole, so a changed word counts as a failure. A null is not the same as
  // a missing member: defaultDb may be left out, but null is refused. 65536 is one above the
  // largest u16, and three array values are one fewer than the four required.
  const Case cases[] = {
      {"save_connection", "{}",
       "error:invalid args `cfg` for command `save_connection`: command save_connection missing required key cfg"},
      {"save_connection", R"({"cfg":null})",
       "error:invalid args `cfg` for command `save_connection`: invalid type: null, expected struct ConnectionConfig"},
      {"save_connection", R"({"cfg":{"name":"a","host":"h","port":65536,"user":"u"}})",
       "error:invalid args `cfg` for command `save_connection`: invalid value: integer `65536`, expected u16"},
      {"save_connection", R"({"cfg":["a","h",3306]})",
       "error:invalid args `cfg` for command `save_connection`: invalid length 3, expected struct ConnectionConfig with 6 elements"},
      {"save_connection", R"({"cfg":{"name":"a","host":"h","port":1,"user":"u","defaultDb":null}})",
       "error:invalid args `cfg` for command `save_connection`: invalid type: null, expected a string"},
      {"delete_connection", R"({"name":5})",
       "error:invalid args `name` for command `delete_connection`: invalid type: integer `5`, expected a string"},
      {"set_settings", R"({"settings":{"showSidebar":"yes"}})",
       "error:invalid args `settings` for command `set_settings`: invalid type: string \"yes\", expected a boolean"},
      {"set_settings", R"({"settings":"x"})",
       "error:invalid args `settings` for command `set_settings`: invalid type: string \"x\", expected struct AppSettings"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.command, c.payload), c.want) << c.payload;
  EXPECT_FALSE(fs::exists(connections())) << "a refused call writes nothing";
  EXPECT_FALSE(fs::exists(settings()));

  // A record given as an array of its four required values.
  EXPECT_EQ(run("save_connection", R"({"cfg":["arr","h",1,"u"]})"), "null");
  // Values left off the end of the array take their defaults, here an empty password.
  EXPECT_EQ(password_of("arr"), "ok:");
}

// A member given twice inside an argument record once went through with its
// last value; the data files already refused the same text.
TEST_F(StoresTest, AMemberGivenTwiceInAnArgumentRecordIsRefused) {
  struct Case {
    const char* command;
    const char* payload;
    const char* want;
  };
  // In the second case the repeated name under `other` is passed over and the repeated password
  // inside cfg is what gets reported, since only the record the command reads is checked.
  const Case cases[] = {
      {"save_connection", R"({"cfg":{"name":"a","host":"h","port":1,"user":"u","name":"b"}})",
       "error:invalid args `cfg` for command `save_connection`: duplicate field `name`"},
      {"save_connection", R"({"other":{"name":1,"name":2},"cfg":{"name":"a","host":"h","port":1,"user":"u","password":"x","password":"y"}})",
       "error:invalid args `cfg` for command `save_connection`: duplicate field `password`"},
      {"set_settings", R"({"settings":{"lang":"en","theme":"dark","lang":"ja"}})",
       "error:invalid args `settings` for command `set_settings`: duplicate field `lang`"},
      {"test_connection", R"({"cfg":{"name":"a","host":"h","port":1,"port":2,"user":"u"}})",
       "error:invalid args `cfg` for command `test_connection`: duplicate field `port`"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.command, c.payload), c.want) << c.payload;
  EXPECT_FALSE(fs::exists(connections())) << "a refused call writes nothing";
  EXPECT_FALSE(fs::exists(settings()));

  // Members the record does not have are skipped, twice or not, as is a
  // duplicate outside the record and one nested deeper inside it.
  EXPECT_EQ(run("save_connection", R"({"cfg":{"name":"k","x":1,"x":2,"host":"h","port":1,"user":"u"}})"), "null");
  EXPECT_EQ(run("save_connection", R"({"note":{"name":1,"name":2},"cfg":{"name":"k2","host":"h","port":1,"user":"u"}})"),
            "null");
  // `deep` is not a setting, so the pair of lang members inside it is neither compared with the
  // outer lang nor counted as a duplicate.
  EXPECT_EQ(run("set_settings", R"({"settings":{"lang":"en","deep":{"lang":1,"lang":2}}})"), "null");
}

}  // namespace
}  // namespace vdb
