// End-to-end checks of the page shell's smaller promises in the real window:
// one Escape closes one layer, the document language and naive-ui's own texts
// follow the chosen language, the connection dialog's inputs, the main
// window's first frame, the status after a disconnect, and screenshots that
// wait for transitions.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "fake_http_server.h"
#include "tests/shell/e2e_steps.h"

namespace vdb::test {
namespace {

void open_connection_dialog(Harness& h) {
  expect_step(h, "click('[data-test=\"welcome-new-conn\"]')");
  ASSERT_TRUE(h.wait_for("document.querySelector('[data-test=\"conn-name\"]') !== null"));
  ASSERT_TRUE(h.settle());
}

// One Escape in the palette opened over the connection dialog closed both, and
// the typed form was gone. Only a real key event shows it: the dialog's focus
// trap sees the key after the palette has already let go of its own.
TEST(PageShell, EscapeInThePaletteOverTheConnectionDialogClosesOnlyThePalette) {
  Harness h;
  wait_for_welcome(h);
  open_connection_dialog(h);
  expect_step(h, "type('[data-test=\"conn-name\"]', 'typed by hand')");
  expect_step(h, "pressCtrlK()");
  ASSERT_TRUE(h.wait_for("document.querySelector('[data-test=\"palette-input\"] input') === document.activeElement"));
  ASSERT_TRUE(h.settle());
  ASSERT_TRUE(h.press_key(GDK_KEY_Escape));
  ASSERT_TRUE(h.wait_for("document.querySelector('[data-test=\"palette\"]') === null"));
  ASSERT_TRUE(h.settle());
  EXPECT_EQ(value(h, "q('[data-test=\"conn-name\"] input')?.value ?? 'dialog closed'"), "typed by hand");

  // The next Escape belongs to the dialog.
  ASSERT_TRUE(h.press_key(GDK_KEY_Escape));
  EXPECT_TRUE(h.wait_for("document.querySelector('[data-test=\"conn-name\"]') === null"));
}

// The document stayed lang="en", so Chinese and Korean text took Japanese
// glyph forms, and naive-ui's own texts stayed English.
TEST(PageShell, TheDocumentLanguageAndNaiveUiTextsFollowTheChosenLanguage) {
  Harness h;
  wait_for_welcome(h);
  EXPECT_EQ(value(h, "document.documentElement.lang"), "en");
  struct Case {
    const char* menu_label;
    const char* lang;
    const char* input_placeholder;  // naive-ui's own, of an input without one of ours
  } cases[] = {
      {"한국어", "ko", "입력해 주세요"},
      {"简体中文", "zh-CN", "请输入"},
      {"繁體中文", "zh-TW", "請輸入"},
      {"日本語", "ja", "入力してください"},
      {"English", "en", "Please Input"},
  };
  for (const Case& c : cases) {
    expect_step(h, "click('[data-test=\"language\"]')");
    ASSERT_TRUE(h.wait_for("document.querySelector('.n-dropdown-option-body') !== null"));
    expect_step(h, std::string("pickMenuItem('") + c.menu_label + "')");
    ASSERT_TRUE(h.wait_for(std::string("document.documentElement.lang === '") + c.lang + "'")) << c.lang;
    ASSERT_TRUE(h.settle());
    open_connection_dialog(h);
    EXPECT_EQ(value(h, "q('[data-test=\"conn-default-db\"] input').placeholder"), c.input_placeholder)
        << c.lang;
    if (std::string(c.lang) == "ko") ASSERT_TRUE(h.screenshot("page-shell-dialog-ko-dark").ok());
    expect_step(h, "click('.footer .n-button')");  // Cancel
    ASSERT_TRUE(h.wait_for("document.querySelector('[data-test=\"conn-name\"]') === null"));
  }
}

// The text area was sized for two rows and hid the last line of its
// three-line placeholder; the port took fractions.
TEST(PageShell, ConnectionDialogShowsTheWholePlaceholderAndTakesWholePorts) {
  Harness h;
  wait_for_welcome(h);
  expect_step(h, "click('[data-test=\"theme\"]')");
  ASSERT_TRUE(h.wait_for("document.querySelector('.theme-light') !== null"));
  open_connection_dialog(h);
  expect_step(h, "q('.connstr .n-collapse-item__header-main').click()");
  ASSERT_TRUE(h.wait_for("document.querySelector('[data-test=\"connstr-input\"] textarea') !== null"));
  ASSERT_TRUE(h.settle());
  // The height the placeholder needs, measured as text in a twin of the box.
  const Result<Json> measured = step(h, R"JS(
    const box = q('[data-test="connstr-input"] textarea');
    const twin = box.cloneNode();
    twin.value = box.placeholder;
    twin.style.height = '0px';
    box.parentNode.appendChild(twin);
    const need = twin.scrollHeight;
    twin.remove();
    return [box.clientHeight >= need, box.clientHeight, need];
  )JS");
  ASSERT_TRUE(measured.ok()) << measured.error();
  const Json fits = measured.value();
  EXPECT_EQ(fits[0], true) << fits.dump();
  ASSERT_TRUE(h.screenshot("page-shell-connstr-light").ok());

  expect_step(h, "type('[data-test=\"conn-port\"]', '3307.6'); q('[data-test=\"conn-port\"] input').blur()");
  const Json port = value(h, "q('[data-test=\"conn-port\"] input').value");
  EXPECT_TRUE(port == "3307" || port == "3308") << port.dump();
}

// The main window was shown white until the page's first frame, a blank light
// window between the splash and a dark page.
TEST(PageShell, TheMainWebviewStartsInTheStoredThemesColour) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vdb-e2e-theme-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  struct Case {
    const char* settings;  // settings.json, or nothing
    double red, green, blue;
  } cases[] = {
      {nullptr, 0x1a / 255.0, 0x1d / 255.0, 0x24 / 255.0},
      {R"({"theme":"light"})", 0xf4 / 255.0, 0xf6 / 255.0, 0xfa / 255.0},
      {R"({"theme":"dark"})", 0x1a / 255.0, 0x1d / 255.0, 0x24 / 255.0},
  };
  for (const Case& c : cases) {
    if (c.settings != nullptr) std::ofstream(dir / "settings.json") << c.settings;
    Harness h(dir);
    GdkRGBA bg{};
    webkit_web_view_get_background_color(h.shell().webview("main"), &bg);
    EXPECT_NEAR(bg.red, c.red, 1e-6) << (c.settings ? c.settings : "no settings");
    EXPECT_NEAR(bg.green, c.green, 1e-6);
    EXPECT_NEAR(bg.blue, c.blue, 1e-6);
    EXPECT_DOUBLE_EQ(bg.alpha, 1.0);
    wait_for_welcome(h);
  }
  std::filesystem::remove_all(dir);
}

// The notice cleared the store's status, so it never said "Disconnected".
TEST(PageShell, StatusStaysDisconnectedAfterADisconnect) {
  const Json server = test_server_config("e2e-status");
  ASSERT_FALSE(server["host"].get<std::string>().empty()) << "VDB_TEST_MYSQL_* not set";
  Harness h;
  wait_for_welcome(h);
  // Connect through the page's store, then disconnect through the palette.
  expect_step(h, "q('#app').__vue_app__.config.globalProperties.$pinia._s.get('app').connectAdhoc(" +
                     test_server_js("e2e-status") + ")");
  ASSERT_TRUE(h.wait_for("document.querySelector('[data-test=\"tab-strip\"]') !== null"));
  expect_step(h, "pressCtrlK()");
  ASSERT_TRUE(h.wait_for("document.querySelector('[data-test=\"palette-entry\"]') !== null"));
  expect_step(h, "click('[data-test=\"disconnect\"]')");
  ASSERT_TRUE(h.wait_for("document.querySelector('.n-message__content')?.textContent === 'Disconnected'"));
  EXPECT_EQ(value(h, "store().status"), "Disconnected");
}

// Screenshots were taken mid-transition: the light welcome page came out with
// half-faded, unreadable buttons.
TEST(PageShell, AScreenshotWaitsForRunningTransitions) {
  Harness h;
  wait_for_welcome(h);
  expect_step(h, R"JS(
    const el = document.createElement('div');
    el.id = 'slow-fade';
    el.style.cssText = 'position:fixed;inset:0;background:#f00;opacity:1;transition:opacity 1.5s linear';
    document.body.appendChild(el);
    el.getBoundingClientRect();
    el.style.opacity = '0';
  )JS");
  ASSERT_TRUE(h.wait_for("document.getAnimations().some((a) => a.playState === 'running' &&"
                         " a.effect.getComputedTiming().iterations !== Infinity)"));
  ASSERT_TRUE(h.screenshot("page-shell-after-fade").ok());
  EXPECT_EQ(value(h, "document.getAnimations().filter((a) => a.playState === 'running' &&"
                        " a.effect.getComputedTiming().iterations !== Infinity).length"),
            0);
  expect_step(h, "q('#slow-fade').remove()");
}

// The views whose texts run long in CJK, at 1280 x 800 with both side panels
// open, in Japanese and Traditional Chinese and both looks, for a person to
// look at: nothing may be cut mid-word or drawn over its neighbour.
TEST(PageShell, LongTextViewsInJapaneseAndTraditionalChinese) {
  const std::string db = "looks_" + std::to_string(getpid());
  Harness h;
  save_and_connect(h, test_server_config("e2e-looks"));
  ASSERT_TRUE(h.wait_for("document.querySelector('[data-test=\"query-tab\"]') !== null")) << page_text(h);
  ASSERT_TRUE(h.invoke("execute_write",
                       Json{{"sql", "DROP DATABASE IF EXISTS " + db + "; CREATE DATABASE " + db + "; CREATE TABLE " + db +
                                        ".people (id SMALLINT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,"
                                        " gender ENUM('Genderqueer','Non-binary','Two-spirit','Agender','Bigender')"
                                        " NOT NULL DEFAULT 'Agender', nick VARCHAR(40) COMMENT 'what friends say')"},
                            {"db", nullptr}})
                  .ok());
  expect_step(h, "await store().refreshDatabases?.()");
  const std::pair<const char*, const char*> languages[] = {{"ja", "日本語"}, {"zh-TW", "繁體中文"}};
  for (const auto& [code, label] : languages) {
    expect_step(h, "click('[data-test=\"language\"]')");
    ASSERT_TRUE(h.wait_for("document.querySelector('.n-dropdown-option-body') !== null"));
    expect_step(h, "pickMenuItem(" + js(label) + ")");
    ASSERT_TRUE(wait_js(h, "document.documentElement.lang === " + js(code)));
    for (const std::string theme : {"dark", "light"}) {
      if (value(h, "document.body.classList.contains('theme-" + theme + "')") != true) {
        expect_step(h, "click('[data-test=\"theme\"]')");
        ASSERT_TRUE(h.wait_for("document.body.classList.contains('theme-" + theme + "')"));
      }
      const std::string tag = std::string(code) + "-" + theme;
      expect_step(h, "await store().openObjects(" + js(db) + ")");
      expect_step(h, "if (!dbRow(" + js(db) + ").nextElementSibling) click(dbRow(" + js(db) + "))");
      ASSERT_TRUE(wait_js(h, "qa('[data-test=\"side-group\"]').length > 0"));
      settle_notices(h);
      ASSERT_TRUE(h.screenshot("looks-objects-" + tag).ok());
      // A group's name reads whole, and its new-object buttons keep to one line:
      // none wraps away from the others.
      EXPECT_EQ(value(h, R"JS(qa('[data-test="side-group"]').filter((g) => {
        const label = g.querySelector('.label');
        const tops = new Set([...g.querySelectorAll('[data-test="side-new-object"]')].map((b) => Math.round(b.getBoundingClientRect().top)));
        return label.scrollWidth > label.clientWidth + 1 || tops.size > 1;
      }).map((g) => g.innerText))JS"),
                Json::array());
      expect_step(h, "await store().openStructure(" + js(db) + ", 'people')");
      ASSERT_TRUE(wait_js(h, "document.body.innerText.includes('Genderqueer')"));
      settle(h);
      ASSERT_TRUE(h.screenshot("looks-structure-" + tag).ok());
      // Every column, the comment last, fits beside both side panels without a sideways scroll.
      EXPECT_EQ(value(h, R"JS((() => {
        const tab = q('[data-test="structure-tab"]');
        const right = tab.getBoundingClientRect().right;
        return [...tab.querySelectorAll('th, td')].filter((c) => c.getBoundingClientRect().right > right + 1).map((c) => c.innerText);
      })())JS"),
                Json::array());
      expect_step(h, "await store().designTable(" + js(db) + ", 'people')");
      ASSERT_TRUE(wait_js(h, "q('[data-test=\"design-fields\"]') !== null"));
      settle(h);
      ASSERT_TRUE(h.screenshot("looks-designer-" + tag).ok());
      // A value list reads in a length field wider than a number's, and whole on hover.
      EXPECT_EQ(value(h, R"JS((() => {
        const box = qa('[data-test="design-field-length"]').find((e) => e.querySelector('input').value.startsWith("'Genderqueer'"));
        return [box.getAttribute('title') === box.querySelector('input').value, box.getBoundingClientRect().width >= 130];
      })())JS"),
                Json::array({true, true}));
      expect_step(h, "store().openMonitor()");
      ASSERT_TRUE(wait_js(h, "monRows().length > 0"));
      settle(h);
      ASSERT_TRUE(h.screenshot("looks-monitor-" + tag).ok());
      // The process list fits the tab without a sideways scroll, and no header
      // is cut or wrapped onto a second line.
      EXPECT_EQ(value(h, R"JS((() => {
        const table = q('[data-test="mon-table"]');
        return [...table.querySelectorAll('table')].every((t) => t.getBoundingClientRect().width <= table.clientWidth + 1);
      })())JS"),
                true);
      EXPECT_EQ(value(h, R"JS(qa('[data-test="mon-table"] th').filter((th) => {
        const tops = new Set();
        const walk = document.createTreeWalker(th, NodeFilter.SHOW_TEXT);
        for (let n = walk.nextNode(); n; n = walk.nextNode()) {
          const r = document.createRange();
          r.selectNodeContents(n);
          for (const rect of r.getClientRects()) if (rect.width > 0) tops.add(Math.round(rect.top / 4));
        }
        return tops.size > 1 || [th, ...th.querySelectorAll('*')].some((e) => e.scrollWidth > e.clientWidth + 1);
      }).map((th) => th.innerText))JS"),
                Json::array());
      expect_step(h, "store().openUsers()");
      ASSERT_TRUE(wait_js(h, "q('[data-test=\"usr-new\"]') !== null"));
      expect_step(h, "click('[data-test=\"usr-new\"]')");
      settle(h);
      ASSERT_TRUE(h.screenshot("looks-new-user-" + tag).ok());
      ASSERT_TRUE(h.press_key(GDK_KEY_Escape));
      ASSERT_TRUE(h.wait_for("document.querySelector('.n-modal') === null"));
      expect_step(h, "store().newQueryTab()");
      ASSERT_TRUE(wait_js(h, "q('.cm-content') !== null"));
      // Typing a word's start opens the completion list, as a user's typing does.
      expect_step(h, R"JS(
        q('.cm-content').focus();
        const view = q('.cm-content').cmTile.root.view;
        const text = 'SELECT c';
        view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text }, selection: { anchor: text.length },
          userEvent: 'input.type' });
      )JS");
      ASSERT_TRUE(wait_js(h, "qa('.cm-tooltip-autocomplete .cm-completionIcon').length > 0"));
      settle(h);
      ASSERT_TRUE(h.screenshot("looks-completion-" + tag).ok());
      // Each entry's mark is a plain letter of the editor's font, drawn in the real window.
      EXPECT_EQ(value(h, R"JS(qa('.cm-tooltip-autocomplete .cm-completionIcon')
        .map((e) => getComputedStyle(e, '::after').content)
        .filter((c) => !/^"[A-Za-z]"$/.test(c)))JS"),
                Json::array());
      ASSERT_TRUE(h.press_key(GDK_KEY_Escape));
    }
  }
  static_cast<void>(h.invoke("execute_write", Json{{"sql", "DROP DATABASE " + db}, {"db", nullptr}}));
}

// A script (or a dropped link or file) sent the main window to a foreign
// page, with no back button and no reload to return.
TEST(PageShell, TheMainWindowCannotBeSentAwayFromTheAppPage) {
  FakeHttpServer server(false);
  server.answer(FakeAnswer{200, "OK", {{"Content-Type", "text/html"}}, "<p>foreign</p>"});
  const std::string origin = server.origin();
  Harness h;
  wait_for_welcome(h);
  struct Case {
    std::string what;
    std::string script;
    std::string handed_over;  // the address the system's browser gets, or ""
  } cases[] = {
      {"location to http", "location.href = '" + origin + "/away'", origin + "/away"},
      {"location to https", "location.assign('https://example.com/a?b=1')", "https://example.com/a?b=1"},
      {"window.open on a key press",
       "window.addEventListener('keydown', () => window.open('" + origin + "/popup'), {once: true})",
       origin + "/popup"},
      {"plain link click", "const a = Object.assign(document.createElement('a'), {href: '" + origin +
                               "/link'}); document.body.appendChild(a); a.click(); a.remove()",
       origin + "/link"},
      {"a dropped file", "location.href = 'file:///etc/hostname'", ""},
      {"a data page", "location.href = 'data:text/html,<p>x</p>'", ""},
      {"the command channel", "location.href = '/__invoke'", ""},
      {"a form post", "const f = Object.assign(document.createElement('form'), {method: 'post', action: '" + origin +
                          "/form'}); document.body.appendChild(f); f.submit(); f.remove()",
       ""},
  };
  std::vector<std::string> want;
  for (const Case& c : cases) {
    expect_step(h, c.script);
    // Only a page the user acts on may open windows.
    if (c.what == "window.open on a key press") ASSERT_TRUE(h.press_key(GDK_KEY_F2));
    if (!c.handed_over.empty()) want.push_back("open_url " + c.handed_over);
    h.pump_until([&] { return h.desktop_requests().size() > want.size(); }, std::chrono::milliseconds(700));
    EXPECT_EQ(value(h, "location.href"), "velmora://app/index.html") << c.what;
    EXPECT_EQ(h.desktop_requests(), want) << c.what;
  }
  EXPECT_TRUE(server.requests().empty()) << server.requests().front().path;
  EXPECT_EQ(h.shell().webview("main") != nullptr, true);
  // Still the working page: its commands answer.
  Result<Json> v = h.invoke("app_version");
  ASSERT_TRUE(v.ok()) << v.error();
  EXPECT_EQ(v.value(), "1.3.0");
}

}  // namespace
}  // namespace vdb::test
