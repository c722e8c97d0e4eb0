// The AI commands, the update check and feedback through the library entry,
// against local fake services (HTTP for the AI service, HTTPS with a test
// certificate authority for the maker's) and the real test server for schemas.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "ai/chat.h"
#include "ai/http_client.h"
#include "ai/maker_service.h"
#include "ai/prompts.h"
#include "app/core.h"
#include "app/stores.h"
#include "db/schema_summary.h"
#include "fake_http_server.h"
#include "test_support.h"
#include "types/json.h"

namespace vdb {
namespace {

using test::FakeAnswer;
using test::FakeHttpServer;

// A minimal service answer with `content` as the assistant's message. Json::array keeps `choices`
// a list even with its single element, and to_compact does the escaping, so content may hold
// quotes and newlines.
std::string chat_answer(const std::string& content) {
  Json j = {{"id", "x"}, {"choices", Json::array({Json{{"message", Json{{"role", "assistant"}, {"content", content}}}}})}};
  return to_compact(j);
}

FakeAnswer ok_json(std::string body) {
  FakeAnswer a;
  a.headers = {{"Content-Type", "application/json"}};
  a.body = std::move(body);
  return a;
}

FakeAnswer status(int code, std::string reason, std::string body = "") {
  FakeAnswer a;
  a.status = code;
  a.reason = std::move(reason);
  a.body = std::move(body);
  return a;
}

// ---- strip_sql_fence and prompts: pure -------------------------------------------------

TEST(StripSqlFence, Cases) {
  // White space around the text goes, U+3000 included. A fence is removed only when the text both
  // starts and ends with one, so a missing end or a leading "Here:" leaves it alone. Only a
  // lower-case `sql` tag goes with it; an upper-case one stays behind as text. With two blocks
  // just the outermost pair goes, leaving the inner fences in place.
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"```sql\nSELECT 1;\n```", "SELECT 1;"},
      {"  \n```sql\r\n\r\nSELECT 1\n```  \n", "SELECT 1"},
      {"```SQL\nSELECT 1\n```", "SQL\nSELECT 1"},
      {"```sql\nSELECT 1", "```sql\nSELECT 1"},
      {"Here:\n```sql\nSELECT 1\n```", "Here:\n```sql\nSELECT 1\n```"},
      {"```sql\nSELECT 1\n```\ntext\n```sql\nSELECT 2\n```", "SELECT 1\n```\ntext\n```sql\nSELECT 2"},
      {"```sql SELECT 1 ```", "SELECT 1"},
      {"\xE3\x80\x80SELECT 1\xE3\x80\x80", "SELECT 1"},
      {"   ", ""},
      {"```\nSELECT 1\n```", "SELECT 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(strip_sql_fence(c.in), c.want) << c.in;
}

TEST(AiPrompts, EachModeBuildsItsExactTexts) {
  const std::string schema = "`t`(`id` int)\n";
  ChatPrompts g = generate_sql_prompts("all rows", schema);
  EXPECT_EQ(g.system,
            "You are a senior MySQL expert. Translate the user's request into a single, valid MySQL statement for the "
            "schema below. Return ONLY raw SQL \xE2\x80\x94 no markdown fences, no comments, no explanation. Use "
            "backticks for identifiers.\n\n=== SCHEMA ===\n`t`(`id` int)\n");
  EXPECT_EQ(g.user, "all rows");
  // True where the prompt asks for bare SQL, here and for followup. An explain answer is prose, so
  // nothing is to be cut from it.
  EXPECT_TRUE(g.strip_fence);

  auto e = assist_prompts("explain", "ja", "SELECT 1", "", "");
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e->system,
            "You are a MySQL expert. Explain the given SQL clearly and concisely in ja. Cover what it does, key "
            "clauses, and any gotchas. Use short paragraphs / bullet points.");
  EXPECT_EQ(e->user, "SQL:\nSELECT 1");
  EXPECT_FALSE(e->strip_fence);

  auto o = assist_prompts("optimize", "en", "SELECT 1", "", schema);
  ASSERT_TRUE(o.ok());
  EXPECT_EQ(o->system,
            "You are a MySQL performance expert. Given the schema and SQL, suggest concrete optimizations (indexes, "
            "rewrites, anti-patterns) in en, then provide an improved SQL in a ```sql block. Schema:\n`t`(`id` int)\n");

  // An empty error text still keeps its heading, so the user part ends right after "ERROR:" and a
  // newline; an empty schema likewise leaves "Schema:" with nothing below.
  auto d = assist_prompts("diagnose", "ko", "SELEC 1", "", "");
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d->system,
            "You are a MySQL expert. The SQL failed with an error. Explain the likely cause and how to fix it in ko; "
            "if helpful, give a corrected SQL in a ```sql block. Schema:\n");
  EXPECT_EQ(d->user, "SQL:\nSELEC 1\n\nERROR:\n");

  auto f = assist_prompts("followup", "en", "SELECT 1", "add a limit", schema);
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f->system,
            "You are a senior MySQL expert. Modify the given SQL per the instruction. Return ONLY raw SQL, no markdown "
            "fences, no explanation. Use backticks for identifiers. Schema:\n`t`(`id` int)\n");
  EXPECT_EQ(f->user, "CURRENT SQL:\nSELECT 1\n\nINSTRUCTION:\nadd a limit");
  EXPECT_TRUE(f->strip_fence);

  auto bad = assist_prompts("Explain", "en", "x", "", "");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "unknown assist mode: Explain");
}

// ---- chat_completion against a fake service ------------------------------------------

class ChatClient : public ::testing::Test {
 protected:
  // Plain HTTP. googletest builds a new fixture for each test, so the list of received requests
  // starts empty every time.
  FakeHttpServer server_{false};
};

TEST_F(ChatClient, SendsTheExactBodyAndHeaders) {
  server_.answer(ok_json(chat_answer("\n\nSELECT 1")));
  Result<std::string> r = chat_completion(server_.origin() + "/v1", " sk-1 ", "qwen-plus", "sys \"q\"", "user\n");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "\n\nSELECT 1") << "the answer comes back untrimmed";
  auto reqs = server_.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].path, "/v1/chat/completions");
  // Two spaces follow "Bearer": the separator and the key's own leading space. The key is not
  // trimmed.
  EXPECT_EQ(reqs[0].header("authorization"), "Bearer  sk-1 ");
  EXPECT_EQ(reqs[0].header("content-type"), "application/json");
  EXPECT_FALSE(reqs[0].has_header("user-agent"));
  // Compared as raw text, so the order of members counts too: here they come sorted by name,
  // `content` before `role` and `messages` before `model`.
  EXPECT_EQ(reqs[0].body,
            "{\"messages\":[{\"content\":\"sys \\\"q\\\"\",\"role\":\"system\"},{\"content\":\"user\\n\",\"role\":"
            "\"user\"}],\"model\":\"qwen-plus\",\"temperature\":0.2}");
}

TEST_F(ChatClient, TrailingSlashesOfTheBaseCollapse) {
  server_.answer(ok_json(chat_answer("x")));
  for (const std::string base : {"/v1", "/v1/", "/v1///", ""}) {
    ASSERT_TRUE(chat_completion(server_.origin() + base, "k", "m", "s", "u").ok()) << base;
  }
  auto reqs = server_.requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[0].path, "/v1/chat/completions");
  EXPECT_EQ(reqs[1].path, "/v1/chat/completions");
  EXPECT_EQ(reqs[2].path, "/v1/chat/completions");
  EXPECT_EQ(reqs[3].path, "/chat/completions");
}

// A failing status gives "AI API", the code, the standard phrase for that code and the body. The
// server's own phrase is dropped, so 404 "Nope Nope" reads as Not Found, and 599, which has no
// standard phrase, as unknown. An answer with a good status but no string at
// choices[0].message.content gives "unexpected AI response" and the whole body, and one that is
// not JSON gives the parser's text. The invalid byte FF turns into EF BF BD, the UTF-8 form of
// U+FFFD.
TEST_F(ChatClient, StatusesAndBadAnswers) {
  const std::string err401 = R"({"error":{"message":"Incorrect API key"}})";
  const std::string empty_choices = R"({"choices":[]})";
  const std::string null_content = R"({"choices":[{"message":{"content":null}}]})";
  const std::string number_content = R"({"choices":[{"message":{"content":5}}]})";
  struct Case {
    const char* what;
    FakeAnswer answer;
    std::string want;  // exact, or a prefix when it ends in "*"
  } cases[] = {
      {"401 with a JSON error", status(401, "Unauthorized", err401), "AI API 401 Unauthorized: " + err401},
      {"500 empty", status(500, "Internal Server Error"), "AI API 500 Internal Server Error: "},
      {"599", status(599, "Whatever", "x"), "AI API 599 <unknown status code>: x"},
      {"odd reason phrase", status(404, "Nope Nope", "gone"), "AI API 404 Not Found: gone"},
      {"invalid UTF-8 body", status(502, "Bad", "a\xFFz"), "AI API 502 Bad Gateway: a\xEF\xBF\xBDz"},
      {"empty choices", ok_json(empty_choices), "unexpected AI response: " + empty_choices},
      {"null content", ok_json(null_content), "unexpected AI response: " + null_content},
      {"number content", ok_json(number_content), "unexpected AI response: " + number_content},
      {"not an object", ok_json("[1]"), "unexpected AI response: [1]"},
      {"HTML page", ok_json("<html>busy</html>"), "[json.exception.parse_error*"},
  };
  for (const Case& c : cases) {
    server_.answer(c.answer);
    Result<std::string> r = chat_completion(server_.origin(), "k", "m", "s", "u");
    ASSERT_FALSE(r.ok()) << c.what;
    // rfind with start position 0 can match only at the beginning, so it works as a starts-with
    // test once the star is cut off.
    if (c.want.back() == '*') {
      EXPECT_EQ(r.error().rfind(c.want.substr(0, c.want.size() - 1), 0), 0u) << c.what << ": " << r.error();
    } else {
      EXPECT_EQ(r.error(), c.want) << c.what;
    }
  }
}

TEST_F(ChatClient, KeyThatCannotBeAHeaderIsRefusedBeforeSending) {
  // A good answer is ready, so a key that slipped through would make the call succeed and the
  // first assertion fail.
  server_.answer(ok_json(chat_answer("x")));
  // Line breaks, a NUL and DEL each make a key unfit for a header line. The length 4 is needed for
  // the NUL case, since a string built from the literal alone would end at "sk".
  for (const std::string& key : std::vector<std::string>{"sk-1\r\nX-Evil: 1", "sk\n", std::string("sk\0x", 4), "sk\x7f"}) {
    Result<std::string> r = chat_completion(server_.origin(), key, "m", "s", "u");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().find("sk"), std::string::npos) << "the key never shows in an error: " << r.error();
  }
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(ChatClient, StalledServiceEndsWithAClearError) {
  FakeAnswer a = ok_json(chat_answer("late"));
  // Three seconds of silence against a stall limit of one, so the client gives up before the
  // answer starts. delay_ms has to stay above stall_seconds * 1000.
  a.delay_ms = 3000;
  server_.answer(a);
  ChatTransport t;
  t.stall_seconds = 1;
  Result<std::string> r = chat_completion(server_.origin(), "k", "m", "s", "u", t);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("the AI service sent nothing for 1 seconds", 0), 0u) << r.error();
}

TEST_F(ChatClient, DrippingServiceEndsAtTheOverallLimit) {
  // One byte every 200 ms never trips the stall limit; only the overall one ends it.
  FakeAnswer a = ok_json(chat_answer(std::string(200, 'x')));
  // The body is over 200 bytes, so at this pace it would need more than 40 seconds, far past the
  // limit of two.
  a.drip_ms = 200;
  server_.answer(a);
  ChatTransport t;
  t.stall_seconds = 1;
  t.total_seconds = 2;
  Result<std::string> r = chat_completion(server_.origin(), "k", "m", "s", "u", t);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "the AI service did not finish its answer within 2 seconds; the request was ended (" +
                           server_.origin() + "/chat/completions)");
  EXPECT_EQ(ChatTransport{}.total_seconds, 600) << "ten minutes unless a test says otherwise";
}

TEST_F(ChatClient, AnswersOverTheCapAreRefused) {
  const std::string url = server_.origin() + "/chat/completions";
  const std::string too_large = "AI service: the answer is larger than 2 MiB (" + url + ")";
  // The content alone fills the cap, so the JSON around it pushes the body over. With no length
  // announced, the client can notice only by counting what arrives.
  FakeAnswer unannounced = ok_json(chat_answer(std::string(kMaxAnswerBytes, 'y')));
  unannounced.close_delimited = true;
  FakeAnswer fits = ok_json(chat_answer(std::string(kMaxAnswerBytes - 200, 'z')));
  fits.close_delimited = true;
  struct Case {
    const char* what;
    FakeAnswer answer;
    std::string want_error;  // "" when the answer comes back whole
  } cases[] = {
      {"announced length over the cap", ok_json(chat_answer(std::string(kMaxAnswerBytes, 'x'))), too_large},
      {"no length, body runs past the cap", unannounced, too_large},
      {"error status with a huge body", status(500, "Internal Server Error", std::string(3 * 1024 * 1024, 'e')),
       too_large},
      {"just under the cap", fits, ""},
  };
  for (const Case& c : cases) {
    server_.answer(c.answer);
    Result<std::string> r = chat_completion(server_.origin(), "k", "m", "s", "u");
    if (c.want_error.empty()) {
      ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
      EXPECT_EQ(r->size(), kMaxAnswerBytes - 200) << c.what;
    } else {
      ASSERT_FALSE(r.ok()) << c.what;
      EXPECT_EQ(r.error(), c.want_error) << c.what;
    }
  }
}

TEST_F(ChatClient, UnreachableServiceGivesTheClientsText) {
  // Nothing is expected to listen on port 1 of the local machine, so connecting fails.
  Result<std::string> r = chat_completion("http://127.0.0.1:1/v1", "k", "m", "s", "u");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("127.0.0.1"), std::string::npos) << r.error();
}

// ---- the AI commands through the library entry -----------------------------------------

const std::string kAiDb = "ai_schema_" + std::to_string(getpid());

class AiCommands : public ::testing::Test {
 protected:
  // Runs once for the whole suite. The leading DROP clears what a broken-off run with the same
  // process id left. The doubled backtick creates a table whose name holds a single one, and the
  // view is there because summaries list views as well.
  static void SetUpTestSuite() {
    test::admin_sql("DROP DATABASE IF EXISTS " + kAiDb + "; CREATE DATABASE " + kAiDb + "; CREATE TABLE " + kAiDb +
                    ".people (id int, name varchar(20)); CREATE TABLE " + kAiDb +
                    ".`we``ird` (a int unsigned); CREATE VIEW " + kAiDb + ".v AS SELECT id FROM " + kAiDb + ".people");
  }
  static void TearDownTestSuite() { test::admin_sql("DROP DATABASE IF EXISTS " + kAiDb); }

  void SetUp() override {
    // Each test gets its own core on its own directory. It starts unconnected; a test that needs
    // the database calls connect() itself.
    auto started = Core::start(dir_.path(), host_, 4);
    ASSERT_TRUE(started.ok()) << started.error();
    core_ = std::move(started).value();
    set_key("sk-test");
  }

  // Goes through the real set_settings command, so the tests use the key as it was stored. The
  // whole settings record is sent, with members not set here at their defaults. The slash at the
  // end of the base URL must not double: the tests expect requests at /v1/chat/completions.
  void set_key(const std::string& key) {
    AppSettings s;
    s.aiBaseUrl = server_.origin() + "/v1/";
    s.aiModel = "m1";
    s.aiApiKey = key;
    Json p = {{"settings", Json::parse(to_compact(to_json(s)))}};
    ASSERT_TRUE(core_->run_command("set_settings", to_compact(p)).ok());
  }

  void connect() {
    Json p = {{"cfg", Json::parse(to_compact(to_json(test::test_server())))}};
    auto r = core_->run_command("connect", to_compact(p));
    ASSERT_TRUE(r.ok()) << r.error();
  }

  Result<std::string> run(std::string_view name, const Json& payload) {
    return core_->run_command(name, to_compact(payload));
  }

  // The system prompt of the last request the fake service received.
  std::string last_system() {
    // The first message is the system prompt, the second the user's. The text returned for an
    // empty list lets a comparison fail with a readable message, where back() on an empty vector
    // would be undefined.
    auto reqs = server_.requests();
    if (reqs.empty()) return "<no request>";
    return Json::parse(reqs.back().body)["messages"][0]["content"].get<std::string>();
  }

  FakeHttpServer server_{false};
  test::TempDir dir_;
  test::RecordingHost host_;
  // Declared last, so it is destroyed first, while the directory, the host and the server it works
  // with still exist.
  std::unique_ptr<Core> core_;
};

TEST_F(AiCommands, BlankKeyFailsBeforeAnyDatabaseOrNetworkWork) {
  // Space, tab and U+3000 together count as blank. No connection is open, so getting the key error
  // instead of "not connected" shows that the key is checked first.
  set_key(" \t\xE3\x80\x80");
  for (auto [cmd, payload] : {std::pair<const char*, Json>{"ai_generate_sql", {{"question", "q"}, {"db", kAiDb}}},
                              {"ai_assist", {{"mode", "optimize"}, {"lang", "en"}, {"sql", "x"}, {"db", kAiDb}}}}) {
    auto r = run(cmd, payload);
    ASSERT_FALSE(r.ok()) << cmd;
    EXPECT_EQ(r.error(), "AI API key not set (open AI settings)");
  }
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(AiCommands, KeyWithSpacesIsSentAsStoredAndTheAnswerUnfenced) {
  set_key(" sk-2 ");
  server_.answer(ok_json(chat_answer("```sql\nSELECT * FROM `people`\n```")));
  // With `db` null no schema is read, so the command works without a connection and the prompt
  // ends right after the schema heading.
  auto r = run("ai_generate_sql", {{"question", "everyone"}, {"db", nullptr}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "\"SELECT * FROM `people`\"");
  auto reqs = server_.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].path, "/v1/chat/completions");
  EXPECT_EQ(reqs[0].header("authorization"), "Bearer  sk-2 ");
  EXPECT_EQ(Json::parse(reqs[0].body)["model"], "m1");
  const std::string sys = last_system();
  EXPECT_TRUE(sys.ends_with("identifiers.\n\n=== SCHEMA ===\n")) << "no db: an empty schema; " << sys;
}

TEST_F(AiCommands, SchemaNeedsAConnectionExceptForExplain) {
  server_.answer(ok_json(chat_answer("  it counts  ")));
  // connect() was not called. Naming a database makes ai_generate_sql fail before anything is
  // sent; explain below gets the same `db` and works, as its prompt has no schema.
  auto g = run("ai_generate_sql", {{"question", "q"}, {"db", kAiDb}});
  ASSERT_FALSE(g.ok());
  EXPECT_EQ(g.error(), "not connected");
  EXPECT_TRUE(server_.requests().empty());

  auto e = run("ai_assist", {{"mode", "explain"}, {"lang", "en"}, {"sql", "SELECT 1"}, {"db", kAiDb}});
  ASSERT_TRUE(e.ok()) << e.error();
  EXPECT_EQ(*e, "\"it counts\"");
}

TEST_F(AiCommands, SchemaGoesIntoThePromptAndUnknownModesFailAfterReadingIt) {
  connect();
  server_.answer(ok_json(chat_answer("```sql\nSELECT 1\n```")));
  auto o = run("ai_assist", {{"mode", "optimize"}, {"lang", "en"}, {"sql", "SELECT 1"}, {"db", kAiDb}});
  ASSERT_TRUE(o.ok()) << o.error();
  EXPECT_EQ(*o, "\"```sql\\nSELECT 1\\n```\"") << "optimize answers keep their fences";
  const std::string sys = last_system();
  // Tables and views come in name order, one per line. Types are in the server's spelling, `int`
  // as `int(11)`, so this needs a server that reports display widths. The backtick inside we`ird
  // is written once here, not doubled as in SQL.
  EXPECT_NE(sys.find("Schema:\n`people`(`id` int(11), `name` varchar(20))\n`v`(`id` int(11))\n`we`ird`(`a` int(10) unsigned)\n"),
            std::string::npos)
      << "got " << sys;

  auto bad = run("ai_assist", {{"mode", "Explain"}, {"lang", "en"}, {"sql", "x"}, {"db", kAiDb}});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "unknown assist mode: Explain");

  auto diag = run("ai_assist", {{"mode", "diagnose"}, {"lang", "en"}, {"sql", "SELEC"}, {"extra", nullptr}});
  ASSERT_TRUE(diag.ok()) << diag.error();
  EXPECT_EQ(Json::parse(server_.requests().back().body)["messages"][1]["content"], "SQL:\nSELEC\n\nERROR:\n");
}

TEST_F(AiCommands, ServiceErrorsReachThePageUnchanged) {
  server_.answer(status(401, "Unauthorized", "{\"error\":\"bad key\"}"));
  auto r = run("ai_assist", {{"mode", "followup"}, {"lang", "en"}, {"sql", "SELECT 1"}, {"extra", "more"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "AI API 401 Unauthorized: {\"error\":\"bad key\"}");
}

TEST_F(AiCommands, SchemaSummaryShapesAndCap) {
  Pool pool = test::open_test_pool();
  auto empty = schema_summary(pool, "ai_no_such_db");
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(*empty, "");

  const std::string big = kAiDb + "_big";
  std::string ddl = "DROP DATABASE IF EXISTS " + big + "; CREATE DATABASE " + big + ";";
  // 40 tables of 10 columns, about 240 bytes a line: the cap falls inside.
  for (int t = 0; t < 40; ++t) {
    // The zero in front makes name order equal number order: t09 comes before t10. The last-line
    // check below turns a line index into a table name on that basis.
    ddl += "CREATE TABLE " + big + ".t" + std::string(t < 10 ? "0" : "") + std::to_string(t) + " (";
    for (int c = 0; c < 10; ++c) ddl += std::string(c ? "," : "") + "column_" + std::to_string(c) + " varchar(20)";
    ddl += ");";
  }
  test::admin_sql(ddl);
  auto s = schema_summary(pool, big);
  // Dropped before the first assertion on the result, since a failed ASSERT leaves the test at
  // once and the database would stay behind.
  test::admin_sql("DROP DATABASE " + big);
  ASSERT_TRUE(s.ok()) << s.error();
  // Whole lines until the text passes 8000 bytes, then one line holding only
  // the next table's first column.
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < s->size()) {
    size_t nl = s->find('\n', pos);
    lines.push_back(s->substr(pos, nl - pos));
    pos = nl + 1;
  }
  ASSERT_GE(lines.size(), 2u);
  // A full line is 245 bytes plus its newline. 32 lines make 7872 bytes, still within 8000, and 33
  // make 8118, so t00 to t32 are whole and t33 is cut: 34 lines, with index 33 last.
  EXPECT_EQ(lines.back(), "`t" + std::to_string(lines.size() - 1) + "`(`column_0` varchar(20))");
  const size_t before_last = s->size() - lines.back().size() - 1;
  EXPECT_GT(before_last, 8000u);
  EXPECT_LE(before_last - lines[lines.size() - 2].size() - 1, 8000u);
  pool.close();
}

// ---- update check and feedback against an HTTPS fake ------------------------------------

TEST(VersionCompare, Table) {
  struct Case {
    const char* latest;
    bool newer;
  } cases[] = {
      {"1.4.0", true},     {"1.10.0", true}, {"1.3", false},         {"1.3.0.1", true},
      {"1.4.0-beta", true}, {"1.3.0-beta", false}, {"v1.4.0", false}, {" 1.4 ", true},
      {"1..4", false},     {"+2.0", true},   {"", false},            {"1.3.0.0", false},
      {"18446744073709551616.0", false},   {"1.3.-1", false}, {"1 .4", true},
  };
  for (const Case& c : cases) EXPECT_EQ(version_is_newer(c.latest, "1.3.0"), c.newer) << "'" << c.latest << "'";
  EXPECT_EQ(collect_version_parts(".1."), (std::vector<uint64_t>{0, 1, 0}));
  // The literal is split so that the 7 is not read as part of the \x83 escape. The bytes before it
  // are U+2003, a space outside ASCII, which is skipped like the tab.
  EXPECT_EQ(parse_version_piece("\xE2\x80\x83" "7\t"), 7u);
  EXPECT_EQ(parse_version_piece("+"), 0u);
}

TEST(LatestManifest, Table) {
  // Only `version` is required, and it must be a string; `url` and `notes` become "" when missing,
  // yet a null `notes` fails. Unknown members are skipped, and the array form takes at most three
  // elements. White space may follow the value, but further text fails, and so does a member given
  // twice.
  struct Case {
    const char* json;
    bool ok;
    const char* version;
    const char* url;
    const char* notes;
  } cases[] = {
      {R"({"version":"1.4.0","url":"https://x/y.exe","notes":"n"})", true, "1.4.0", "https://x/y.exe", "n"},
      {R"({"version":"1.4.0"})", true, "1.4.0", "", ""},
      {R"({"version":"1.4.0","released":"2026-01-01","size":5})", true, "1.4.0", "", ""},
      {R"(["2.0","u"])", true, "2.0", "u", ""},
      {"{\"version\":\"1\"} \r\n\t", true, "1", "", ""},
      {R"({"url":"x"})", false, "", "", ""},
      {R"({"version":1.4})", false, "", "", ""},
      {R"({"version":"1","notes":null})", false, "", "", ""},
      {R"({"version":"1"}{"version":"2"})", false, "", "", ""},
      {R"({"version":"1"} x)", false, "", "", ""},
      {R"({"version":"1","version":"2"})", false, "", "", ""},
      {R"([])", false, "", "", ""},
      {R"(["1","2","3","4"])", false, "", "", ""},
  };
  for (const Case& c : cases) {
    auto m = latest_manifest_from_json(c.json);
    // The error is fetched only from a failed result, because error() on a good one would throw.
    ASSERT_EQ(m.ok(), c.ok) << c.json << (m.ok() ? "" : " -> " + m.error());
    if (!c.ok) continue;
    EXPECT_EQ(m->version, c.version);
    EXPECT_EQ(m->url, c.url);
    EXPECT_EQ(m->notes, c.notes);
  }
}

class MakerServices : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = Core::start(dir_.path(), host_, 4);
    ASSERT_TRUE(started.ok()) << started.error();
    core_ = std::move(started).value();
    MakerService& m = core_->state().maker;
    m.download_origin = server_.origin();
    m.website_origin = "https://site.example";
    m.ca_file = test::test_ca_file();
    // The deliberately slow answers below last 2500 ms, so both limits must stay under that.
    m.update_timeout_ms = 1500;
    m.feedback_timeout_ms = 1500;
  }
  Result<std::string> run(std::string_view name, const std::string& payload = "{}") {
    return core_->run_command(name, payload);
  }

  FakeHttpServer server_{true};
  test::TempDir dir_;
  test::RecordingHost host_;
  std::unique_ptr<Core> core_;
};

TEST_F(MakerServices, UpdateCheckReadsTheManifest) {
  // The manifest's url is passed on with its spaces when it holds anything else; a blank or
  // missing one is replaced by the installer address on the website. `current` is the program's
  // own version, so these texts have to follow it when it changes.
  struct Case {
    std::string manifest;
    std::string want;
  } cases[] = {
      {R"({"version":"1.4.0","url":" https://dl/x.exe ","notes":"fixes"})",
       R"({"current":"1.3.0","latest":"1.4.0","hasUpdate":true,"url":" https://dl/x.exe ","notes":"fixes"})"},
      {R"({"version":"v1.4.0","url":"  "})",
       R"({"current":"1.3.0","latest":"v1.4.0","hasUpdate":false,"url":"https://site.example/downloads/VelmoraDB-Setup.exe","notes":""})"},
      {R"({"version":"1.3.0.0"})",
       R"({"current":"1.3.0","latest":"1.3.0.0","hasUpdate":false,"url":"https://site.example/downloads/VelmoraDB-Setup.exe","notes":""})"},
  };
  for (const Case& c : cases) {
    server_.answer(ok_json(c.manifest));
    auto r = run("check_update");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, c.want);
  }
  auto reqs = server_.requests();
  ASSERT_FALSE(reqs.empty());
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].path, "/downloads/latest.json");
  EXPECT_EQ(reqs[0].header("cache-control"), "no-cache");
  EXPECT_FALSE(reqs[0].has_header("user-agent"));
  EXPECT_EQ(reqs[0].body, "");
}

TEST_F(MakerServices, UpdateCheckFailures) {
  // The phase in which time runs out decides the prefix: before the headers it is a network error,
  // during the body a parse error. The dripping answer never pauses for long, yet at 100 ms a byte
  // its 100 and more bytes need over ten seconds.
  FakeAnswer slow = ok_json(R"({"version":"9"})");
  slow.delay_ms = 2500;
  FakeAnswer stalled_body = ok_json(R"({"version":"9"})");
  stalled_body.stall_ms = 2500;
  FakeAnswer dripping = ok_json(R"({"version":"9","notes":")" + std::string(100, 'n') + "\"}");
  dripping.drip_ms = 100;
  FakeAnswer to_file = status(302, "Found");
  to_file.headers = {{"Location", "file:///etc/passwd"}};
  FakeAnswer huge = ok_json(R"({"version":"9","notes":")" + std::string(kMaxAnswerBytes, 'n') + "\"}");
  const std::string url = server_.origin() + "/downloads/latest.json";
  struct Case {
    const char* what;
    FakeAnswer answer;
    std::string want_prefix;
  } cases[] = {
      {"404", status(404, "Not Found", "<html>"), "server returned 404 Not Found"},
      {"304", status(304, "Not Modified"), "server returned 304 Not Modified"},
      {"500", status(500, "Oops"), "server returned 500 Internal Server Error"},
      {"204 empty", status(204, "No Content"), "parse error: error decoding response body"},
      {"not a manifest", ok_json(R"({"version":1.4})"), "parse error: error decoding response body"},
      {"trailing text", ok_json(R"({"version":"2"} and more)"), "parse error: error decoding response body"},
      {"answer after the limit", slow, "network error: "},
      {"body stalls past the limit", stalled_body, "parse error: "},
      {"body drips past the limit", dripping, "parse error: "},
      {"redirect to a file", to_file,
       "network error: redirect to file:///etc/passwd refused: only http and https addresses are followed (" + url +
           ")"},
      {"manifest over the cap", huge, "parse error: the answer is larger than 2 MiB (" + url + ")"},
  };
  for (const Case& c : cases) {
    server_.answer(c.answer);
    auto r = run("check_update");
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error().rfind(c.want_prefix, 0), 0u) << c.what << ": " << r.error();
    // A final space marks a prefix whose rest varies; any other text must match the whole error.
    // "network error: " is open, "server returned 404 Not Found" is exact.
    if (c.want_prefix.back() != ' ') {
      EXPECT_EQ(r.error(), c.want_prefix) << c.what;
    }
  }
}

TEST_F(MakerServices, CertificatesAreVerified) {
  core_->state().maker.ca_file.clear();  // the system's roots do not know the test authority
  // An acceptable answer is ready, so the certificate is what makes the calls fail. Both commands
  // are tried, and no request is recorded because the TLS handshake ends first.
  server_.answer(ok_json(R"({"version":"9"})"));
  auto r = run("check_update");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("network error: ", 0), 0u) << r.error();
  auto f = run("submit_feedback", R"({"payload":{"category":"bug","message":"m"}})");
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.error().rfind("network error: ", 0), 0u) << f.error();
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(MakerServices, FeedbackIsSentAsGiven) {
  server_.answer(status(201, "Created"));
  auto r = run("submit_feedback",
               R"({"payload":{"message":"  slow grid  ","category":"bug","extra":1,"platform":"linux \u00e9"}})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "null");
  server_.answer(status(204, "No Content"));
  ASSERT_TRUE(run("submit_feedback", R"({"payload":["other","hi","me@x","1.3.0","win"]})").ok());
  auto reqs = server_.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].path, "/api/feedback");
  EXPECT_EQ(reqs[0].header("content-type"), "application/json");
  EXPECT_EQ(reqs[0].body,
            "{\"category\":\"bug\",\"message\":\"  slow grid  \",\"contact\":\"\",\"appVersion\":\"\",\"platform\":"
            "\"linux \xC3\xA9\"}");
  EXPECT_EQ(reqs[1].body,
            R"({"category":"other","message":"hi","contact":"me@x","appVersion":"1.3.0","platform":"win"})");
}

TEST_F(MakerServices, FeedbackFailures) {
  // The status arrives but the body does not come in time, so the error gives the status with
  // nothing after the colon. A body over the cap ends the same way, unlike in the update check,
  // where the size is the error.
  FakeAnswer stalled = status(500, "Internal Server Error", "late body");
  stalled.stall_ms = 2500;
  FakeAnswer slow = status(201, "Created");
  slow.delay_ms = 2500;
  struct Case {
    const char* what;
    std::string payload;
    FakeAnswer answer;
    std::string want;  // exact, or a prefix when it ends in "*"
  } cases[] = {
      {"blank message", R"({"payload":{"category":"bug","message":" \t\n"}})", status(200, "OK"), "empty feedback"},
      {"500 oops", R"({"payload":{"category":"bug","message":"m"}})", status(500, "Internal Server Error", "oops"),
       "server returned 500 Internal Server Error: oops"},
      {"404 empty", R"({"payload":{"category":"bug","message":"m"}})", status(404, "Not Found"),
       "server returned 404 Not Found: "},
      {"500 whose body stalls", R"({"payload":{"category":"bug","message":"m"}})", stalled,
       "server returned 500 Internal Server Error: "},
      {"answer after the limit", R"({"payload":{"category":"bug","message":"m"}})", slow, "network error: *"},
      {"500 with a body over the cap", R"({"payload":{"category":"bug","message":"m"}})",
       status(500, "Internal Server Error", std::string(kMaxAnswerBytes + 1, 'b')),
       "server returned 500 Internal Server Error: "},
      {"null message", R"({"payload":{"category":"bug","message":null}})", status(200, "OK"),
       "invalid args `payload` for command `submit_feedback`: invalid type: null, expected a string"},
      {"missing category", R"({"payload":{"message":"m"}})", status(200, "OK"),
       "invalid args `payload` for command `submit_feedback`: missing field `category`"},
      {"not a record", R"({"payload":"m"})", status(200, "OK"),
       "invalid args `payload` for command `submit_feedback`: invalid type: string \"m\", expected struct "
       "FeedbackPayload"},
  };
  for (const Case& c : cases) {
    const size_t before = server_.requests().size();
    server_.answer(c.answer);
    auto r = run("submit_feedback", c.payload);
    ASSERT_FALSE(r.ok()) << c.what;
    if (c.want.back() == '*') {
      EXPECT_EQ(r.error().rfind(c.want.substr(0, c.want.size() - 1), 0), 0u) << c.what << ": " << r.error();
    } else {
      EXPECT_EQ(r.error(), c.want) << c.what;
    }
    // The rows left are those refused before sending: blank message, null, missing member, wrong
    // type. The two prefixes mark the rows in which the server is contacted.
    if (c.want.rfind("server returned", 0) != 0 && c.want.rfind("network", 0) != 0) {
      EXPECT_EQ(server_.requests().size(), before) << c.what << ": nothing is sent";
    }
  }
}

}  // namespace
}  // namespace vdb
