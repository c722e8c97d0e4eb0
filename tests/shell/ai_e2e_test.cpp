// End-to-end scenarios of the AI settings, feedback and About dialogs: the
// real program against local fake services (the maker's over HTTPS with the
// test certificate authority).
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>


#include <fstream>
#include <string>

#include "fake_http_server.h"
#include "tests/shell/e2e_steps.h"

namespace vdb::test {
namespace {

// Waits for an element that matches `selector` and gives false if it does not appear. Dumping the
// selector as JSON turns it into a quoted script string: [data-test="ai-model"] goes in as
// "[data-test=\"ai-model\"]", so its inner quotes do not end the string early.
bool shows(Harness& h, const std::string& selector) {
  return h.wait_for("document.querySelector(" + Json(selector).dump() + ") !== null");
}

// Runs the program against a fake maker service. GoogleTest builds a new fixture for each test, so
// answers set and requests recorded in one test do not reach the next.
class AiDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes GoogleTest skip the test body, so no scenario runs against a page
    // that did not load.
    ASSERT_TRUE(h_.wait_for("document.querySelector('.welcome') !== null"));
    MakerService& m = h_.shell().core().state().maker;
    // The origins are changed in the running program's own state, so this has to come before a
    // dialog sends its first request.
    m.download_origin = maker_.origin();
    m.website_origin = "https://site.example";
    // The fake service's certificate comes from the test authority, which the client has to be
    // told about before it can accept the connection.
    m.ca_file = test_ca_file();
  }

  // Declared before the harness and so destroyed after it: the program is gone before the server
  // it talks to.
  FakeHttpServer maker_{true};
  Harness h_;
};

TEST_F(AiDialogs, AboutFindsANewerVersionAndOpensItsHttpsDownload) {
  FakeAnswer a;
  a.body = R"({"version":"1.4.0","url":"https://site.example/VelmoraDB-1.4.0.exe","notes":"faster"})";
  maker_.answer(a);
  for (const std::string theme : {"dark", "light"}) {
    if (theme == "light") {
      // The dark pass leaves its dialog open. It is closed here so that the light pass starts from
      // the page and goes through the whole check again.
      expect_step(h_, "document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));"
               "click('[data-test=\"theme\"]')");
      ASSERT_TRUE(h_.wait_for("document.body.classList.contains('theme-light')"));
    }
    expect_step(h_, "click('[data-test=\"open-about\"]')");
    ASSERT_TRUE(shows(h_, "[data-test=\"about-check\"]"));
    // This is the program's own version, below the 1.4.0 on offer. A version change must be
    // carried over here and to the appVersion expected by the feedback test.
    ASSERT_TRUE(h_.wait_for("document.querySelector('[data-test=\"about-version\"]').textContent === 'v1.3.0'"));
    expect_step(h_, "click('[data-test=\"about-check\"]')");
    ASSERT_TRUE(shows(h_, "[data-test=\"about-download\"]"));
    settle(h_);
    ASSERT_TRUE(h_.screenshot("about-update-" + theme).ok());
  }
  // Uses the dialog that the light pass left open.
  expect_step(h_, "click('[data-test=\"about-download\"]')");
  ASSERT_TRUE(h_.pump_until([&] { return !h_.desktop_requests().empty(); }));
  EXPECT_EQ(h_.desktop_requests().back(), "open_url https://site.example/VelmoraDB-1.4.0.exe");
  auto reqs = maker_.requests();
  ASSERT_FALSE(reqs.empty());
  EXPECT_EQ(reqs[0].path, "/downloads/latest.json");
}

// The check accepts the answer and still offers the download; the plain http address is refused
// when the button is clicked.
TEST_F(AiDialogs, AboutRefusesADownloadAddressThatIsNotHttps) {
  FakeAnswer a;
  a.body = R"({"version":"9.0","url":"http://site.example/evil.exe"})";
  maker_.answer(a);
  expect_step(h_, "click('[data-test=\"open-about\"]')");
  ASSERT_TRUE(shows(h_, "[data-test=\"about-check\"]"));
  expect_step(h_, "click('[data-test=\"about-check\"]')");
  ASSERT_TRUE(shows(h_, "[data-test=\"about-download\"]"));
  expect_step(h_, "click('[data-test=\"about-download\"]')");
  ASSERT_TRUE(h_.wait_for("document.body.innerText.includes('not an https address')"));
  // Means something only after the refusal has been shown; checked right after the click, the list
  // could be empty just because nothing had happened yet.
  EXPECT_TRUE(h_.desktop_requests().empty());
}

TEST_F(AiDialogs, FeedbackIsSentTrimmedWithTheVersion) {
  FakeAnswer a;
  a.status = 201;
  a.reason = "Created";
  maker_.answer(a);
  expect_step(h_, "click('[data-test=\"open-feedback\"]')");
  ASSERT_TRUE(shows(h_, "[data-test=\"feedback-message\"]"));
  // The doubled backslash reaches the page as \n, which the script turns into a line break. The
  // outer spaces must be gone from the request, while the break inside the message must survive.
  expect_step(h_, "type('[data-test=\"feedback-message\"]', '  The grid is slow\\non big tables  ');"
                  "type('[data-test=\"feedback-contact\"]', ' me@example.com ');");
  settle(h_);
  ASSERT_TRUE(h_.screenshot("feedback-dialog").ok());
  expect_step(h_, "click('[data-test=\"feedback-send\"]')");
  ASSERT_TRUE(h_.wait_for("document.body.innerText.includes('thank you for your feedback')"));
  auto reqs = maker_.requests();
  // The thanks shown above mean the request has been answered, so the count can be read without
  // waiting. One click must send exactly one request.
  ASSERT_EQ(reqs.size(), 1u);
  Json body = Json::parse(reqs[0].body);
  // The test picks no category, so this is the dialog's default.
  EXPECT_EQ(body["category"], "bug");
  EXPECT_EQ(body["message"], "The grid is slow\non big tables");
  EXPECT_EQ(body["contact"], "me@example.com");
  EXPECT_EQ(body["appVersion"], "1.3.0");
  EXPECT_FALSE(body["platform"].get<std::string>().empty());
}

TEST_F(AiDialogs, AiSettingsPickAModelAndSaveTheKeySealed) {
  expect_step(h_, "click('[data-test=\"open-ai-settings\"]')");
  ASSERT_TRUE(shows(h_, "[data-test=\"ai-model\"]"));
  settle(h_);
  // Types part of the name and focuses the field so that the list of suggestions opens; the full
  // name must then be among them.
  expect_step(h_, "type('[data-test=\"ai-model\"]', 'qwen2.5-cod'); q('[data-test=\"ai-model\"] input').focus();");
  ASSERT_TRUE(h_.wait_for("[...document.querySelectorAll('.n-base-select-option')].some((e) => e.textContent === "
                          "'qwen2.5-coder')"));
  settle(h_);
  ASSERT_TRUE(h_.screenshot("ai-settings-models").ok());
  // More than one option element may carry this text; pop() takes the last of them.
  expect_step(h_, "[...document.querySelectorAll('.n-base-select-option')].filter((e) => e.textContent === "
                  "'qwen2.5-coder').pop().click();");
  // No address was typed: picking the model fills it in.
  ASSERT_TRUE(h_.wait_for("document.querySelector('[data-test=\"ai-base-url\"] input').value === "
                          "'http://localhost:11434/v1'"));
  expect_step(h_, "type('[data-test=\"ai-api-key\"]', 'sk-e2e-secret'); click('[data-test=\"ai-save\"]')");
  // Saving goes on after the click returns, so the file is read afresh on each try. A file that
  // does not exist yet reads as empty text and the wait goes on.
  ASSERT_TRUE(h_.pump_until([&] {
    std::ifstream in(h_.data_dir() / "settings.json");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    return text.find("qwen2.5-coder") != std::string::npos;
  }));
  std::ifstream in(h_.data_dir() / "settings.json");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // The wait above saw the new model in the file, so this looks at saved settings and not at a
  // file from before the save.
  EXPECT_EQ(text.find("sk-e2e-secret"), std::string::npos) << "the key is stored sealed";
  EXPECT_NE(text.find("http://localhost:11434/v1"), std::string::npos) << text;
}

}  // namespace
}  // namespace vdb::test

namespace vdb::test {
namespace {

// The query tab's AI actions against a fake AI service, on the test server.
class AiQueryActions : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(h_.wait_for("document.querySelector('.welcome') !== null"));
    Result<Json> s = h_.invoke("get_settings");
    ASSERT_TRUE(s.ok()) << s.error();
    // Changes two fields of the current settings and sends the whole object back, so the others
    // keep their values.
    Json settings = s.value();
    settings["aiBaseUrl"] = ai_.origin() + "/v1";
    settings["aiApiKey"] = "sk-e2e";
    ASSERT_TRUE(h_.invoke("set_settings", Json{{"settings", settings}}).ok());
    save_and_connect(h_, test_server_config("e2e-ai"));
    ASSERT_TRUE(shows(h_, "[data-test=\"query-tab\"]"));
  }

  // Wraps `content` in the shape of a chat completion: answer("x") serves
  // {"choices":[{"message":{"content":"x"}}]}.
  void answer(const std::string& content) {
    FakeAnswer a;
    a.body = to_compact(Json{{"choices", Json::array({Json{{"message", Json{{"content", content}}}}})}});
    ai_.answer(a);
  }

  // The editor's text as CodeMirror holds it.
  std::string editor_text() {
    Result<Json> r = h_.eval_js("return document.querySelector('.cm-content').cmTile.root.view.state.doc.toString()");
    // A failed or non-text result comes back in angle brackets, such as <null>, so a comparison
    // fails and shows the reason.
    return r.ok() && r.value().is_string() ? r.value().get<std::string>() : "<" + (r.ok() ? r.value().dump() : r.error()) + ">";
  }

  FakeHttpServer ai_{false};
  Harness h_;
};

TEST_F(AiQueryActions, GeneratesIntoTheEditorAsOneUndoableChangeAndExplainsAsText) {
  const char* const kTyped = "SELECT 1";
  // Replaces the whole document and marks the change as typing, which gives the later undo a
  // user's text to return to.
  expect_step(h_, std::string("const v = document.querySelector('.cm-content').cmTile.root.view;"
                       "v.dispatch({ changes: { from: 0, to: v.state.doc.length, insert: '") + kTyped +
               "' }, userEvent: 'input.type' });");
  answer("```sql\nSELECT COUNT(*) FROM `orders`\n```");
  expect_step(h_, "click('[data-test=\"ai-ask\"]')");
  ASSERT_TRUE(shows(h_, "[data-test=\"ai-question\"]"));
  settle(h_);
  expect_step(h_, "type('[data-test=\"ai-question\"]', 'how many orders')");
  ASSERT_TRUE(h_.screenshot("ai-ask-dark").ok());
  expect_step(h_, "click('[data-test=\"ai-generate\"]')");
  ASSERT_TRUE(h_.wait_for("document.querySelector('.cm-content').innerText.includes('COUNT')"));
  // The answer came inside a ```sql fence; the editor must hold the bare statement.
  EXPECT_EQ(editor_text(), "SELECT COUNT(*) FROM `orders`");
  auto reqs = ai_.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].path, "/v1/chat/completions");
  EXPECT_EQ(Json::parse(reqs[0].body)["messages"][1]["content"], "how many orders");

  // One undo brings back what the user had typed.
  expect_step(h_, "const v = document.querySelector('.cm-content').cmTile.root.view; v.focus();"
                  "document.querySelector('.cm-content').dispatchEvent(new KeyboardEvent('keydown',"
                  " { key: 'z', code: 'KeyZ', keyCode: 90, ctrlKey: true, bubbles: true, cancelable: true }));");
  // Had the answer gone in as several changes, a single undo would leave part of it behind.
  ASSERT_TRUE(h_.wait_for("document.querySelector('.cm-content').innerText.trim() === 'SELECT 1'"))
      << editor_text();

  // An explanation with markup in it is shown as text.
  answer("<b>Counts</b> the <i>orders</i>.");
  expect_step(h_, "click('[data-test=\"ai-explain\"]')");
  ASSERT_TRUE(h_.wait_for("(document.querySelector('[data-test=\"ai-result\"]') || {}).value === "
                          "'<b>Counts</b> the <i>orders</i>.'"));
  // Looks for a real <b> element, which would exist if the answer had been parsed as HTML.
  EXPECT_EQ(h_.eval_js("return document.querySelector('[data-test=\"ai-result\"] b') === null").value(), Json(true));
  settle(h_);
  ASSERT_TRUE(h_.screenshot("ai-explain-dark").ok());
  expect_step(h_, "click('[data-test=\"theme\"]')");
  ASSERT_TRUE(h_.wait_for("document.body.classList.contains('theme-light')"));
  settle(h_);
  ASSERT_TRUE(h_.screenshot("ai-explain-light").ok());
}

// A service that never finished its answer kept the Generate button
// spinning, and its late answer (or error) still landed in the editor or the
// banner after the user had closed the dialog.
TEST_F(AiQueryActions, ClosingTheDialogsGivesUpTheirRequests) {
  // Must stay shorter than the 4 second wait at the end of this test, which relies on both
  // requests having hit this limit.
  h_.shell().core().state().ai_transport.total_seconds = 3;
  FakeAnswer dripping;
  dripping.body = std::string(200, ' ');
  dripping.drip_ms = 100;
  ai_.answer(dripping);
  expect_step(h_, "const v = document.querySelector('.cm-content').cmTile.root.view;"
                  "v.dispatch({ changes: { from: 0, to: v.state.doc.length, insert: 'SELECT 1' } });");

  expect_step(h_, "click('[data-test=\"ai-ask\"]')");
  ASSERT_TRUE(shows(h_, "[data-test=\"ai-question\"]"));
  expect_step(h_, "type('[data-test=\"ai-question\"]', 'how many orders'); click('[data-test=\"ai-generate\"]')");
  // Makes sure the request is running before Escape; otherwise there would be nothing to give up.
  ASSERT_TRUE(h_.wait_for("document.querySelector('[data-test=\"ai-generate\"]').classList.contains('n-button--loading')"));
  ASSERT_TRUE(h_.press_key(GDK_KEY_Escape));
  ASSERT_TRUE(h_.wait_for("document.querySelector('[data-test=\"ai-question\"]') === null"));
  // Free at once: the dialog opens again ready for a question.
  expect_step(h_, "click('[data-test=\"ai-ask\"]')");
  ASSERT_TRUE(shows(h_, "[data-test=\"ai-question\"]"));
  // Read once, without waiting: a wait could also pass after the 3 second limit had ended the
  // request by itself.
  EXPECT_EQ(h_.eval_js("return document.querySelector('[data-test=\"ai-generate\"]').classList.contains("
                       "'n-button--loading')").value(),
            Json(false));
  ASSERT_TRUE(h_.press_key(GDK_KEY_Escape));
  ASSERT_TRUE(h_.wait_for("document.querySelector('[data-test=\"ai-question\"]') === null"));

  // An explanation closed while it runs: its late error shows nowhere.
  expect_step(h_, "click('[data-test=\"ai-explain\"]')");
  ASSERT_TRUE(shows(h_, "[data-test=\"ai-result\"]"));
  ASSERT_TRUE(h_.press_key(GDK_KEY_Escape));
  ASSERT_TRUE(h_.wait_for("document.querySelector('[data-test=\"ai-result\"]') === null"));

  // Both requests end at the overall limit; nothing of them reaches the page.
  ASSERT_TRUE(h_.pump_until([&] { return ai_.requests().size() >= 2; }));
  // The condition is never true, so this just lets the program run for 4 seconds, one more than
  // the limit, giving late results time to show up.
  h_.pump_until([] { return false; }, std::chrono::milliseconds(4000));
  EXPECT_EQ(editor_text(), "SELECT 1");
  // Reads the error from the page's store, so a late one is caught there even if it is not on
  // screen.
  EXPECT_EQ(h_.eval_js("return document.querySelector('#app').__vue_app__.config.globalProperties.$pinia"
                       ".state.value.app.error").value(),
            nullptr);
  EXPECT_EQ(h_.eval_js("return document.querySelector('[data-test=\"ai-result\"]') === null").value(), Json(true));
}

// A long answer is shown whole, and the dialog still closes.
TEST_F(AiQueryActions, ALongExplanationIsShownAndTheDialogCloses) {
  std::string text;
  while (text.size() < 1800 * 1024) text += "Line " + std::to_string(text.size()) + ": the orders table is scanned whole.\n";
  // Marks the end, so the wait below cannot pass on a shortened text.
  text += "END";
  answer(text);
  expect_step(h_, "const v = document.querySelector('.cm-content').cmTile.root.view;"
                  "v.dispatch({ changes: { from: 0, to: v.state.doc.length, insert: 'SELECT 1' } });"
                  "click('[data-test=\"ai-explain\"]')");
  ASSERT_TRUE(h_.wait_for("(document.querySelector('[data-test=\"ai-result\"]') || {value: ''}).value"
                          ".endsWith('END')", "main", std::chrono::seconds(60)));
  ASSERT_TRUE(h_.screenshot("ai-explain-long-dark").ok());
  ASSERT_TRUE(h_.press_key(GDK_KEY_Escape));
  ASSERT_TRUE(h_.wait_for("document.querySelector('[data-test=\"ai-result\"]') === null"));
}

}  // namespace
}  // namespace vdb::test
