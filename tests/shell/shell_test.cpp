// The window shell under a real display: windows, the embedded page, the
// invoke channel, events, the plugin operations and their path rule.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "fake_http_server.h"
#include "shell/app_context.h"
#include "tests/shell/harness.h"

namespace vdb::test {
namespace {

// The result is pasted into script source as a complete string literal, quotes included: a target
// of _blank has to arrive in the script as "_blank". Splicing raw text instead would break on a
// quote or a backslash in the value.
std::string js_text(const std::string& s) {
  std::string out;
  append_json_string(out, s);
  return out;
}

// The splash is inspected first because the page closes it by itself once the main loop has run
// for long enough. After the two waits further down, the pointer kept in splash belongs to a
// closed window and must not be used again.
TEST(ShellWindows, SplashFirstMainOnlyAfterCloseSplashscreen) {
  Harness h;
  EXPECT_TRUE(h.window_visible("splashscreen"));
  EXPECT_FALSE(h.window_visible("main"));

  GtkWindow* splash = h.shell().window("splashscreen");
  ASSERT_NE(splash, nullptr);
  EXPECT_FALSE(gtk_window_get_resizable(splash));
  EXPECT_FALSE(gtk_window_get_decorated(splash));
  int w = 0, hgt = 0;
  gtk_window_get_size(splash, &w, &hgt);
  EXPECT_EQ(w, 440);
  EXPECT_EQ(hgt, 280);

  GtkWindow* main = h.shell().window("main");
  ASSERT_NE(main, nullptr);
  EXPECT_STREQ(gtk_window_get_title(main), "VelmoraDB");
  EXPECT_TRUE(gtk_window_get_resizable(main));
  // The main window is still hidden here, so the size it will open with is read from its default
  // size. The splash is already on screen and is asked for its current size instead.
  gtk_window_get_default_size(main, &w, &hgt);
  // 1280 x 820, or the screen's work area where that is smaller.
  GdkRectangle area{};
  gdk_monitor_get_workarea(gdk_display_get_monitor(gdk_display_get_default(), 0), &area);
  // Each side is limited separately: on a work area of 1280 x 773, the width stays min(1280, 1280)
  // = 1280 and the height becomes min(820, 773) = 773.
  EXPECT_EQ(w, std::min(1280, area.width));
  EXPECT_EQ(hgt, std::min(820, area.height));

  // The page sends close_splashscreen itself once its store is ready; until
  // then the main window stays hidden behind the splash.
  ASSERT_TRUE(h.screenshot_screen("shell-splash").ok());
  // Showing the main window and dropping the splash are two separate changes, so each gets its own
  // wait and neither is assumed to follow from the other.
  ASSERT_TRUE(h.pump_until([&] { return h.window_visible("main"); }));
  ASSERT_TRUE(h.pump_until([&] { return h.shell().window("splashscreen") == nullptr; }));

  // The page has made this call already, so the command is run here for its answer and to show
  // that a repeat leaves the main window visible.
  Result<Json> r = h.invoke("close_splashscreen");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), nullptr);
  EXPECT_TRUE(h.window_visible("main"));

  // Another call finds no splash window and still answers null.
  r = h.invoke("close_splashscreen");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(h.window_visible("main"));

  Result<std::filesystem::path> shot = h.screenshot("shell-main");
  ASSERT_TRUE(shot.ok()) << shot.error();
  // The limit is a floor against an empty or cut-off image. It says nothing about what the picture
  // shows.
  EXPECT_GT(std::filesystem::file_size(shot.value()), 1000u);
  ASSERT_TRUE(h.screenshot_screen("shell-main-screen").ok());
}

TEST(ShellWindows, ConfiguredSizeShrinksToTheScreenWorkArea) {
  struct Case {
    // In this order: the configured size, the work area of the screen, and the size the window
    // should get. The first case changes the height alone, the second both sides, and the last
    // treats 0 x 0 as an unknown area, not as a limit of zero.
    shell::WindowSize size, area, want;
  };
  const Case cases[] = {
      {{1280, 820}, {1280, 773}, {1280, 773}},   // a 1280 x 800 screen less its panel
      {{1280, 820}, {1024, 740}, {1024, 740}},   // smaller both ways
      {{1280, 820}, {1920, 1040}, {1280, 820}},  // room to spare: as configured
      {{1280, 820}, {0, 0}, {1280, 820}},        // no work area known
  };
  for (const Case& c : cases) {
    const shell::WindowSize got = shell::fit_to_work_area(c.size, c.area);
    // The configured size is the same in every case, so the work area is what tells a reader which
    // case failed.
    EXPECT_EQ(got.width, c.want.width) << c.area.width << "x" << c.area.height;
    EXPECT_EQ(got.height, c.want.height) << c.area.width << "x" << c.area.height;
  }
}

// Both windows are checked: eval_js runs in the window named by its second argument, and in the
// main page when none is given.
TEST(ShellPage, EmbeddedPagesDecodeUtf8) {
  Harness h;
  // The splash page's logo and caption are multi-byte UTF-8 in the file.
  Result<Json> logo = h.eval_js("return document.querySelector('.logo').textContent", "splashscreen");
  ASSERT_TRUE(logo.ok()) << logo.error();
  // These four bytes are the UTF-8 form of one character, U+1F42C. Read in a single-byte character
  // set they would come back as four characters and the comparison would fail.
  EXPECT_EQ(logo.value(), "\xF0\x9F\x90\xAC");
  Result<Json> title = h.eval_js("return [document.title, document.characterSet]", "splashscreen");
  ASSERT_TRUE(title.ok()) << title.error();
  EXPECT_EQ(title.value(), Json::parse(R"(["VelmoraDB","UTF-8"])"));

  Result<Json> main = h.eval_js("return [document.characterSet, location.href]");
  ASSERT_TRUE(main.ok()) << main.error();
  // The scheme and host in this address are the ones the invoke tests post to, so a change of
  // either has to be carried over there too.
  EXPECT_EQ(main.value(), Json::parse(R"(["UTF-8","velmora://app/index.html"])"));
  // The page's module script ran: the app is mounted.
  EXPECT_TRUE(h.wait_for("document.querySelector('#app') && document.querySelector('#app').children.length > 0"));
  // Text is served as UTF-8 even where a file declares nothing itself.
  Result<Json> types = h.eval_js(R"(
    const out = [];
    for (const p of ['/index.html', '/splashscreen.html', '/no-such-file.js']) {
      try { const r = await fetch(p); out.push(r.headers.get('content-type')); } catch (e) { out.push('failed'); }
    }
    return out;
  )");
  ASSERT_TRUE(types.ok()) << types.error();
  // The third path does not exist. Its fetch rejects instead of resolving with an error status, so
  // the catch branch supplies 'failed' in place of a content type.
  EXPECT_EQ(types.value(), Json::parse(R"(["text/html; charset=utf-8","text/html; charset=utf-8","failed"])"));
  // A secure context, so the page may use what https pages may.
  EXPECT_EQ(h.eval_js("return window.isSecureContext").value(), true);
}

TEST(ShellInvoke, AnswersResolveRejectAndUnknownNames) {
  Harness h;
  // The bridge object appears while the page loads. A script that used it before then would fail
  // on an undefined value, so the tests that go through it begin with this wait.
  ASSERT_TRUE(h.wait_for("window.__velmora !== undefined"));

  struct Case {
    const char* cmd;
    Json args;
    bool ok;
    Json want;  // the value, or the rejection text
  };
  // Names are matched exactly: App_Version is refused although app_version exists, and an unknown
  // name with a plugin prefix gets the same text as one without. The empty name leaves two spaces
  // in its message, since the name is put between them unchanged.
  const Case cases[] = {
      {"app_version", Json::object(), true, "1.3.0"},
      {"no_such_command", Json::object(), false, "Command no_such_command not found"},
      {"App_Version", Json::object(), false, "Command App_Version not found"},
      {"plugin:nothing|here", Json::object(), false, "Command plugin:nothing|here not found"},
      {"", Json::object(), false, "Command  not found"},
      {"plugin:", Json::object(), false, "Command plugin: not found"},
      // Task commands answer from a worker thread: the argument error arrives through the main loop.
      {"test_connection", Json::object(), false,
       "invalid args `cfg` for command `test_connection`: command test_connection missing required key cfg"},
      {"plugin:opener|open_url", Json{{"url", "file:///etc/passwd"}}, false,
       "not allowed to open url file:///etc/passwd"},
      {"plugin:opener|open_url", Json{{"url", "javascript:alert(1)"}}, false,
       "not allowed to open url javascript:alert(1)"},
      {"plugin:opener|open_url", Json::object(), false,
       "invalid args `url` for command `plugin:opener|open_url`: command plugin:opener|open_url missing required "
       "key url"},
  };
  for (const Case& c : cases) {
    Result<Json> r = h.invoke(c.cmd, c.args);
    // This has to be an ASSERT: the lines below read either value() or error(), and ok() decides
    // which of the two there is to read.
    ASSERT_EQ(r.ok(), c.ok) << c.cmd << ": " << (r.ok() ? to_compact(r.value()) : r.error());
    if (c.ok) {
      EXPECT_EQ(r.value(), c.want) << c.cmd;
    } else {
      // The expected rejection is kept as Json so that one field serves both outcomes. It is
      // unwrapped here because error() is compared as a plain string.
      EXPECT_EQ(r.error(), c.want.get<std::string>()) << c.cmd;
    }
  }

  // Many calls in flight at once are each answered exactly once, in any order.
  Result<Json> many = h.eval_js(R"(
    const calls = [];
    for (let i = 0; i < 50; i++) {
      calls.push(window.__velmora.invoke(i % 2 ? 'app_version' : 'test_connection', {}).then(v => 'ok:' + v, e => 'err'));
    }
    const got = await Promise.all(calls);
    return [got.filter(x => x === 'ok:1.3.0').length, got.filter(x => x === 'err').length];
  )");
  ASSERT_TRUE(many.ok()) << many.error();
  // The index runs from 0 to 49: the 25 odd turns call app_version and the 25 even ones call
  // test_connection without its cfg, which is refused. The rejection handler turns a refusal into
  // 'err', so Promise.all waits for all 50 answers instead of ending at the first refusal.
  EXPECT_EQ(many.value(), Json::parse("[25,25]"));
}

// On this channel a refused command is still a completed fetch: the outcome stands in the body as
// ok with a value or an error, so the script never needs to catch a rejection for it.
TEST(ShellInvoke, CallsPostedToThePageSchemeAnswerAsStreams) {
  Harness h;
  ASSERT_TRUE(h.wait_for("window.__velmora !== undefined"));
  // The helper post returns a pair, the content type at index 0 and the parsed body at index 1.
  // That is why the checks below read [1] when they care about the answer alone.
  Result<Json> r = h.eval_js(R"(
    const post = async (body) => {
      const res = await fetch('velmora://app/__invoke', { method: 'POST', body });
      return [res.headers.get('Content-Type'), await res.json()];
    };
    const calls = [];
    for (let i = 0; i < 20; i++) calls.push(post(JSON.stringify({ cmd: i % 2 ? 'app_version' : 'nope', args: {} })));
    const many = await Promise.all(calls);
    return {
      version: await post(JSON.stringify({ cmd: 'app_version' })),
      unknown: await post(JSON.stringify({ cmd: 'nope', args: {} })),
      missingArg: (await post(JSON.stringify({ cmd: 'test_connection', args: {} })))[1].ok,
      malformed: await post('not json'),
      noName: await post(JSON.stringify({ args: {} })),
      many: [many.filter((m) => m[1].ok && m[1].value === '1.3.0').length, many.filter((m) => !m[1].ok).length],
    };
  )");
  ASSERT_TRUE(r.ok()) << r.error();
  // This request carries no args member at all, so the check also shows that a command without
  // parameters may leave it out.
  EXPECT_EQ(r.value()["version"], Json::parse(R"(["application/json",{"ok":true,"value":"1.3.0"}])"));
  EXPECT_EQ(r.value()["unknown"][1], Json::parse(R"({"ok":false,"error":"Command nope not found"})"));
  EXPECT_EQ(r.value()["missingArg"], Json(false));
  // Text that is not JSON and JSON without a cmd end in the same message, so a caller cannot tell
  // the two apart by it.
  EXPECT_EQ(r.value()["malformed"][1], Json::parse(R"({"ok":false,"error":"invalid invoke message"})"));
  EXPECT_EQ(r.value()["noName"][1], Json::parse(R"({"ok":false,"error":"invalid invoke message"})"));
  // Of the 20 calls, the 10 with an odd index name a real command and the 10 with an even index an
  // unknown one. A mixed-up answer between parallel requests would shift these counts.
  EXPECT_EQ(r.value()["many"], Json::parse("[10,10]"));
}

TEST(ShellInvoke, OnlyTheAppPagesTopFrameMayCallCommands) {
  // Served without its policy, the page can hold a frame of another origin
  // at all; both channels must still refuse it. Its calls would open these
  // addresses, which the desktop would then have been asked for.
  Harness h({}, /*real_dialogs=*/false, /*page_policy=*/false);
  ASSERT_TRUE(h.wait_for("window.__velmora !== undefined"));
  // The sandbox attribute lacks allow-same-origin, which gives the frame an opaque origin although
  // its markup comes from the page. The message listener is registered before the frame is added,
  // so the frame's report cannot arrive unheard. The frame gathers its outcomes in one object and
  // sends them as text.
  Result<Json> r = h.eval_js(R"(
    const frameScript = `
      const call = (url) => JSON.stringify({ cmd: 'plugin:opener|open_url', args: { url } });
      const handler = window.webkit.messageHandlers.velmoraInvoke;
      const post = (m) => handler.postMessage(m).then((a) => String(a), (e) => 'rejected: ' + e);
      (async () => {
        const out = {};
        out.handler = await post(call('https://frame.example/handler'));
        out.handlerNoKey = await post(JSON.stringify({ cmd: 'app_version', args: {}, key: '' }));
        try {
          const res = await fetch('velmora://app/__invoke', { method: 'POST', mode: 'no-cors', body: call('https://frame.example/scheme') });
          out.scheme = res.type;
        } catch (e) {
          out.scheme = 'failed';
        }
        parent.postMessage(JSON.stringify(out), '*');
      })();`;
    const got = new Promise((resolve) => window.addEventListener('message', (e) => resolve(JSON.parse(e.data)), { once: true }));
    const f = document.createElement('iframe');
    f.sandbox = 'allow-scripts';
    f.srcdoc = '<script>' + frameScript + '</' + 'script>';
    document.body.appendChild(f);
    const out = await got;
    f.remove();
    // The app page itself still calls through both channels.
    out.topHandler = await window.__velmora.invoke('app_version');
    const res = await fetch('velmora://app/__invoke', { method: 'POST', body: JSON.stringify({ cmd: 'app_version' }) });
    out.topScheme = await res.json();
    // A message posted by hand, as any frame can, lacks the bridge's key.
    out.topByHand = await window.webkit.messageHandlers.velmoraInvoke
      .postMessage(JSON.stringify({ cmd: 'app_version', args: {} }));
    return out;
  )");
  ASSERT_TRUE(r.ok()) << r.error();
  // The raw message handler resolves with JSON text and does not reject, so a refusal is compared
  // as a string. The answer in topScheme went through res.json() and is compared as an object.
  const std::string refused = R"({"ok":false,"error":"commands are only available to the application page"})";
  EXPECT_EQ(r.value()["handler"], refused);
  // The command tried here takes no url and works from the page itself, so the refusal does not
  // hinge on what the command would do.
  EXPECT_EQ(r.value()["handlerNoKey"], refused);
  EXPECT_EQ(r.value()["topHandler"], "1.3.0");
  EXPECT_EQ(r.value()["topScheme"], Json::parse(R"({"ok":true,"value":"1.3.0"})"));
  EXPECT_EQ(r.value()["topByHand"], refused);
  // The condition is never true, so the main loop runs for the full 500 ms. A request that had
  // slipped through would get that time to show up in the list.
  h.pump_until([] { return false; }, std::chrono::milliseconds(500));
  // The frame's scheme call was made with no-cors and its response type is not checked, so this
  // empty list is what proves that the call had no effect. The message after the arrows is
  // evaluated only on failure, which keeps front() away from an empty list.
  EXPECT_TRUE(h.desktop_requests().empty()) << h.desktop_requests().front();
}

TEST(ShellPage, ThePolicyKeepsOutForeignFramesScriptsStylesAndConnections) {
  test::FakeHttpServer server(false);
  // The server has a real answer ready, so a load that got past the policy would succeed and be
  // recorded instead of failing for some other reason.
  server.answer(test::FakeAnswer{200, "OK", {{"Content-Type", "text/html"}}, "<p>foreign</p>"});
  Harness h;
  ASSERT_TRUE(h.wait_for("window.__velmora !== undefined"));
  // Violations are reported as events and can arrive after the load was refused, hence the pause
  // of one second before the list is read. The listener is in place before the first element is
  // added.
  Result<Json> r = h.eval_js(R"(
    const origin = )" + js_text(server.origin()) + R"(;
    const blocked = [];
    document.addEventListener('securitypolicyviolation', (e) => blocked.push(e.effectiveDirective));
    const add = (tag, props) => {
      const el = Object.assign(document.createElement(tag), props);
      document.body.appendChild(el);
      return el;
    };
    add('iframe', { src: origin + '/frame' });
    add('iframe', { src: 'data:text/html,<p>data</p>' });
    add('script', { src: origin + '/script.js' });
    add('link', { rel: 'stylesheet', href: origin + '/style.css' });
    let connect = 'sent';
    try { await fetch(origin + '/connect'); } catch (e) { connect = 'refused'; }
    await new Promise((r) => setTimeout(r, 1000));
    const page = await fetch('/index.html');
    return {
      policy: page.headers.get('content-security-policy'),
      blocked: [...new Set(blocked)].sort(),
      connect,
      mounted: document.querySelector('#app').children.length > 0,
    };
  )");
  ASSERT_TRUE(r.ok()) << r.error();
  // The header is compared with the constant the shell itself uses, so editing the policy there
  // does not break this line. The directives listed below would still have to match.
  EXPECT_EQ(r.value()["policy"], shell::kPagePolicy);
  // Both frames, the one from the server and the one from a data address, report frame-src. The
  // Set folds them into one entry, and sorting makes the result independent of the order in which
  // the events came.
  EXPECT_EQ(r.value()["blocked"], Json::parse(R"(["connect-src","frame-src","script-src-elem","style-src-elem"])"));
  EXPECT_EQ(r.value()["connect"], "refused");
  // The policy must keep foreign content out without stopping the page's own scripts, which are
  // what fills the app element.
  EXPECT_EQ(r.value()["mounted"], true);
  // An empty request list shows that the loads were stopped before anything was sent, not merely
  // that their answers were thrown away.
  EXPECT_TRUE(server.requests().empty()) << server.requests().front().path;
  EXPECT_TRUE(h.desktop_requests().empty()) << h.desktop_requests().front();
  ASSERT_TRUE(h.screenshot("shell-page-policy").ok());
}

TEST(ShellInvoke, EventsReachListenersFromAnyThread) {
  Harness h;
  ASSERT_TRUE(h.wait_for("window.__velmora !== undefined"));
  // The function listen returns removes that one listener. The second listener is removed before
  // the first event is sent, so the text 'second' in the list would mean that off had no effect or
  // had removed the wrong one.
  ASSERT_TRUE(h.eval_js(R"(
    window.got = [];
    window.__velmora.listen('import-progress', p => window.got.push(p));
    const off = window.__velmora.listen('import-progress', p => window.got.push('second'));
    off();
    return null;
  )").ok());
  // The main thread waits in join while this runs, so emit has to return without the main loop
  // turning. An emit that waited for the page to receive the event would lock up here.
  std::thread worker([&] { h.shell().emit("import-progress", R"({"message":"Zeile ü 中 🐬","done":3})"); });
  worker.join();
  // Nothing listens for this name. It is sent after the first event so that a delivery to the
  // wrong listener would add a second entry to the list.
  h.shell().emit("other-event", "{}");
  ASSERT_TRUE(h.wait_for("window.got.length === 1"));
  EXPECT_EQ(h.eval_js("return window.got").value(), Json::parse(R"([{"message":"Zeile ü 中 🐬","done":3}])"));
}

TEST(ShellPlugins, FilesOnlyThroughPathsADialogReturned) {
  Harness h;
  ASSERT_TRUE(h.wait_for("window.__velmora !== undefined"));
  // Both files lie beside the data directory, not in it, and differ in one respect that matters:
  // picked.txt is later returned by a dialog and other.txt is not.
  const std::filesystem::path picked = h.data_dir().parent_path() / "picked.txt";
  const std::filesystem::path other = h.data_dir().parent_path() / "other.txt";
  { std::ofstream(other) << "secret"; }
  // Quotes, a comma, line breaks and characters of two, three and four bytes have to come back
  // from the file unchanged.
  const std::string text = "a,b\n\"ü\",中文 🐬\n";

  // Nothing picked yet: both directions are refused and nothing is written.
  Result<Json> r = h.invoke("plugin:fs|write_text_file", {{"path", picked.string()}, {"contents", text}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "access denied: " + picked.string() + " was not chosen in a file dialog");
  EXPECT_FALSE(std::filesystem::exists(picked));
  // This file exists and can be read, so the denial comes from the path rule and not from a
  // missing file.
  r = h.invoke("plugin:fs|read_text_file", {{"path", other.string()}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "access denied: " + other.string() + " was not chosen in a file dialog");

  // The save dialog returns a path; that path (and only it) may then be written and read.
  h.answer_next_dialog(picked.string());
  // The harness stands in for the user, and its answer has to be queued before the call: the
  // invoke does not return until the dialog has been answered.
  r = h.invoke("plugin:dialog|save", {{"title", "Export"}, {"filters", {{{"name", "CSV"}, {"extensions", {"csv"}}}}}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), picked.string());
  r = h.invoke("plugin:fs|write_text_file", {{"path", picked.string()}, {"contents", text}});
  ASSERT_TRUE(r.ok()) << r.error();
  // The path is spelled with an extra "." step and still names the chosen file. The rule therefore
  // has to compare the places the paths lead to, not their letters.
  r = h.invoke("plugin:fs|read_text_file", {{"path", (picked.parent_path() / "." / "picked.txt").string()}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), text);
  // The earlier permission covers one path and not its folder: the neighbour in the same directory
  // stays refused.
  r = h.invoke("plugin:fs|read_text_file", {{"path", other.string()}});
  EXPECT_FALSE(r.ok());

  // A cancelled dialog answers null and allows nothing.
  h.answer_next_dialog(nullptr);
  r = h.invoke("plugin:dialog|open", {{"directory", false}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), nullptr);

  h.answer_next_dialog(true);
  r = h.invoke("plugin:dialog|ask", {{"message", "Drop database `x`?"}, {"kind", "warning"}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), true);
  EXPECT_TRUE(h.unanswered_dialogs().empty());

  r = h.invoke("plugin:path|download_dir");
  ASSERT_TRUE(r.ok()) << r.error();
  // The folder depends on the user's system, so the test settles for a string that is not empty.
  EXPECT_TRUE(r.value().is_string() && !r.value().get<std::string>().empty());
}

TEST(ShellPlugins, LinkClicksGoToTheSystemHandlerByTheRule) {
  Harness h;
  ASSERT_TRUE(h.wait_for("window.__velmora !== undefined"));
  struct Case {
    const char* href;
    const char* target;
    const char* init;  // MouseEvent options
    // One flag stands for two effects that must go together: the click's default action is
    // prevented in the page, and the address is passed to the desktop.
    bool handed_over;
  };
  // A link qualifies through a _blank target or through Ctrl or Shift, which is why two of the
  // accepted rows have an empty target. The refused rows all have a _blank target and fail on one
  // point each: the ftp scheme, Alt, Meta or the middle button.
  const Case cases[] = {
      {"https://example.com/a", "_blank", "{}", true},
      {"mailto:someone@example.com", "_blank", "{}", true},
      {"http://example.com/ctrl", "", "{ctrlKey: true}", true},
      {"tel:+123", "", "{shiftKey: true}", true},
      {"ftp://example.com/f", "_blank", "{}", false},
      {"https://example.com/alt", "_blank", "{altKey: true}", false},
      {"https://example.com/meta", "_blank", "{metaKey: true}", false},
      {"https://example.com/middle", "_blank", "{button: 1}", false},
  };
  size_t expected = 0;
  for (const Case& c : cases) {
    // The event has to bubble to reach a listener higher up in the page, and it has to be
    // cancelable or defaultPrevented would stay false in every case. The init text is pasted in as
    // script, unlike href and target, which are quoted first.
    Result<Json> r = h.eval_js(std::string(R"(
      const a = document.createElement('a');
      a.href = )") + js_text(c.href) + "; a.target = " + js_text(c.target) + R"(;
      a.textContent = 'link';
      document.body.appendChild(a);
      const ev = new MouseEvent('click', Object.assign({bubbles: true, cancelable: true}, )" +
                               c.init + R"());
      a.dispatchEvent(ev);
      a.remove();
      await new Promise(r => setTimeout(r, 0));
      return ev.defaultPrevented;
    )");
    ASSERT_TRUE(r.ok()) << r.error();
    if (c.handed_over) ++expected;
    EXPECT_EQ(r.value(), c.handed_over) << c.href;
  }
  // Requests reach the desktop list separately from the script's answer. Waiting for at least four
  // lets the exact comparison below report a surplus one instead of a timeout.
  ASSERT_TRUE(h.pump_until([&] { return h.desktop_requests().size() >= expected; }));
  EXPECT_EQ(h.desktop_requests(),
            (std::vector<std::string>{"open_url https://example.com/a", "open_url mailto:someone@example.com",
                                      "open_url http://example.com/ctrl", "open_url tel:+123"}));

  // A click the page already handled is left alone.
  Result<Json> r = h.eval_js(R"(
    const a = document.createElement('a');
    a.href = 'https://example.com/handled'; a.target = '_blank';
    a.addEventListener('click', e => e.preventDefault());
    document.body.appendChild(a);
    a.click();
    a.remove();
    return null;
  )");
  ASSERT_TRUE(r.ok()) << r.error();
  // Nothing is expected to happen, so there is no event to wait for. The loop runs for 100 ms to
  // let an unwanted fifth request arrive before the count is taken.
  h.pump_until([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(h.desktop_requests().size(), expected);
}

TEST(ShellStorage, LocalStorageSurvivesRestart) {
  Harness h;
  ASSERT_TRUE(h.wait_for("window.__velmora !== undefined"));
  ASSERT_TRUE(h.eval_js("localStorage.setItem('vdb_history', '[\"SELECT 1 -- ü\"]'); return null").ok());
  h.restart();
  // The restart loads the page anew, so the bridge has to be waited for a second time before a
  // script can ask for the stored text.
  ASSERT_TRUE(h.wait_for("window.__velmora !== undefined"));
  EXPECT_EQ(h.eval_js("return localStorage.getItem('vdb_history')").value(), "[\"SELECT 1 -- ü\"]");
  EXPECT_TRUE(std::filesystem::exists(h.data_dir() / "webview"));
}

}  // namespace
}  // namespace vdb::test

namespace vdb::test {
namespace {

// The first toplevel window of GTK type `type` that the shell did not create.
GtkWidget* find_dialog(GType type) {
  GList* all = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* l = all; l != nullptr && found == nullptr; l = l->next) {
    // GTK also lists hidden toplevels, so a dialog counts once it is visible. The type check
    // accepts subclasses of the wanted type as well.
    if (G_TYPE_CHECK_INSTANCE_TYPE(l->data, type) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
      found = GTK_WIDGET(l->data);
    }
  }
  // The list belongs to the caller but the windows in it do not, so the list alone is freed. The
  // returned widget is borrowed and holds good only until its dialog is closed.
  g_list_free(all);
  return found;
}

TEST(ShellPlugins, RealDialogsAnswerThroughTheirButtons) {
  Harness h({}, /*real_dialogs=*/true);
  ASSERT_TRUE(h.wait_for("window.__velmora !== undefined"));

  // The Yes/No box: the call stays open until the user answers.
  ASSERT_TRUE(h.eval_js("window.asked = 'pending'; window.__velmora.invoke('plugin:dialog|ask', "
                        "{message: 'Drop table `t`?', title: 'Confirm'}).then(v => window.asked = v); return null")
                  .ok());
  GtkWidget* box = nullptr;
  // The condition also stores the dialog it finds in box, so the wait ends with the pointer ready
  // for use.
  ASSERT_TRUE(h.pump_until([&] { return (box = find_dialog(GTK_TYPE_MESSAGE_DIALOG)) != nullptr; }));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(box)), "Confirm");
  // That this script gets an answer at all shows that the open box does not block the page. The
  // value shows that the call has not been answered early.
  EXPECT_EQ(h.eval_js("return window.asked").value(), "pending");
  // This sends the same response signal a click on the button would send, without needing a
  // pointer on the test display.
  gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_YES);
  ASSERT_TRUE(h.wait_for("window.asked === true"));

  // The save picker: its chosen file comes back and may then be written.
  const std::string target = (h.data_dir().parent_path() / "result.csv").string();
  ASSERT_TRUE(h.eval_js("window.saved = 'pending'; window.__velmora.invoke('plugin:dialog|save', "
                        "{title: 'Save result', filters: [{name: 'CSV', extensions: ['csv']}]})"
                        ".then(v => window.saved = v); return null")
                  .ok());
  GtkWidget* picker = nullptr;
  ASSERT_TRUE(h.pump_until([&] { return (picker = find_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG)) != nullptr; }));
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(picker), h.data_dir().parent_path().c_str());
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(picker), "result.csv");
  gtk_dialog_response(GTK_DIALOG(picker), GTK_RESPONSE_ACCEPT);
  // Waiting for a change, and not for the target itself, lets a null or a wrong path end the wait,
  // so the comparison below can print what really came back.
  ASSERT_TRUE(h.wait_for("window.saved !== 'pending'"));
  EXPECT_EQ(h.eval_js("return window.saved").value(), target);
  // The permission has to come from the real picker just as it does from a queued answer, so the
  // returned path is used for a write at once.
  Result<Json> w = h.invoke("plugin:fs|write_text_file", {{"path", target}, {"contents", "a\n"}});
  EXPECT_TRUE(w.ok()) << w.error();
}

}  // namespace
}  // namespace vdb::test
