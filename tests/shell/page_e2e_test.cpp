// End-to-end scenarios of the page: the real program, driven the way a user
// drives it, through the page's own controls in the real webview.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/shell/e2e_support.h"
#include "tests/shell/harness.h"

namespace vdb::test {
namespace {

// Helpers installed into the page before each step that needs them.
const char* const kPageHelpers = R"JS(
  const q = (sel) => document.querySelector(sel);
  const click = (sel) => {
    const el = q(sel);
    if (!el) throw 'no element ' + sel;
    el.click();
  };
  // Types into a naive-ui input the way the browser reports typing.
  const type = (sel, value) => {
    const root = q(sel);
    if (!root) throw 'no element ' + sel;
    const el = root.matches('input,textarea') ? root : root.querySelector('input,textarea');
    el.focus();
    const proto = el.tagName === 'TEXTAREA' ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, String(value));
    el.dispatchEvent(new Event('input', { bubbles: true }));
    el.dispatchEvent(new Event('change', { bubbles: true }));
    el.blur();
  };
  const pressCtrlK = () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'k', ctrlKey: true, bubbles: true }));
  const pickMenuItem = (label) => {
    const item = [...document.querySelectorAll('.n-dropdown-option-body')].find((e) => e.textContent.includes(label));
    if (!item) throw 'no menu item ' + label;
    item.click();
  };
)JS";

Result<Json> step(Harness& h, const std::string& body) { return h.eval_js(std::string(kPageHelpers) + body); }

void expect_step(Harness& h, const std::string& body) {
  Result<Json> r = step(h, body);
  ASSERT_TRUE(r.ok()) << r.error() << "\n  in step: " << body;
}

// The page itself closes the splash once it has its state.
void wait_for_welcome(Harness& h) {
  ASSERT_TRUE(h.wait_for("document.querySelector('.welcome') !== null"));
  ASSERT_TRUE(h.pump_until([&] { return h.shell().window("splashscreen") == nullptr; }))
      << "the page never closed the splash";
  EXPECT_TRUE(h.window_visible("main"));
}

// Waits until every transition and entrance animation has finished, so a
// screenshot shows the page as it stays (the endless decorations excepted).
// Frames come slowly under Xvfb, so a Vue transition can sit in its first
// class for a while before any CSS animation even starts.
void settle(Harness& h) {
  ASSERT_TRUE(h.wait_for(
      "![...document.querySelectorAll('[class]')].some((e) => /-(enter|leave)-(from|active|to)\\b/.test(e.className))"
      " && document.getAnimations().every((a) => a.playState !== 'running' ||"
      " a.effect.getComputedTiming().iterations === Infinity)"));
}

std::string page_text(Harness& h) {
  Result<Json> r = h.eval_js("return document.body.innerText");
  return r.ok() && r.value().is_string() ? r.value().get<std::string>() : std::string();
}

TEST(PageEndToEnd, SavesAndConnectsThenOffersTheConnectionAfterRestart) {
  const Json server = test_server_config("e2e-page");
  ASSERT_FALSE(server["host"].get<std::string>().empty()) << "VDB_TEST_MYSQL_* not set";
  Harness h;
  wait_for_welcome(h);
  EXPECT_TRUE(step(h, "return q('.welcome .empty') !== null").value() == Json(true));

  expect_step(h, "click('[data-test=\"welcome-new-conn\"]')");
  ASSERT_TRUE(h.wait_for("document.querySelector('[data-test=\"conn-host\"]') !== null"));
  expect_step(h, "type('[data-test=\"conn-name\"]', " + Json(server["name"]).dump() + ");"
                 "type('[data-test=\"conn-host\"]', " + Json(server["host"]).dump() + ");"
                 "type('[data-test=\"conn-port\"]', " + Json(server["port"]).dump() + ");"
                 "type('[data-test=\"conn-user\"]', " + Json(server["user"]).dump() + ");"
                 "type('[data-test=\"conn-password\"]', " + Json(server["password"]).dump() + ");");
  expect_step(h, "click('[data-test=\"conn-save-connect\"]')");

  ASSERT_TRUE(h.wait_for("document.querySelector('[data-test=\"tab-strip\"]') !== null")) << page_text(h);
  expect_step(h, "pressCtrlK()");
  ASSERT_TRUE(h.wait_for("document.querySelector('[data-test=\"palette-entry\"][data-key=\"db:mysql\"]') !== null"))
      << page_text(h);
  settle(h);
  ASSERT_TRUE(h.screenshot("page-connected-workspace").ok());

  expect_step(h, "pressCtrlK()");
  expect_step(h, "click('[data-test=\"disconnect\"]')");
  ASSERT_TRUE(h.wait_for("document.querySelector('[data-test=\"conn-card\"]') !== null"));

  // Same data directory: the saved connection (and its sealed password) is back.
  h.restart();
  wait_for_welcome(h);
  ASSERT_TRUE(h.wait_for("document.querySelector('[data-test=\"conn-card\"]') !== null"));
  const std::string card = step(h, "return q('[data-test=\"conn-card\"]').innerText").value().get<std::string>();
  EXPECT_NE(card.find("e2e-page"), std::string::npos) << card;
  EXPECT_NE(card.find(server["user"].get<std::string>() + "@" + server["host"].get<std::string>() + ":" +
                      std::to_string(server["port"].get<int>())),
            std::string::npos)
      << card;
  expect_step(h, "click('[data-test=\"conn-card\"]')");
  ASSERT_TRUE(h.wait_for("document.querySelector('[data-test=\"tab-strip\"]') !== null")) << page_text(h);
}

TEST(PageEndToEnd, SwitchesThemeAndLanguageAndKeepsThem) {
  Harness h;
  wait_for_welcome(h);
  ASSERT_TRUE(h.wait_for("document.querySelector('.theme-dark') !== null"));
  settle(h);
  ASSERT_TRUE(h.screenshot("page-welcome-dark").ok());

  expect_step(h, "click('[data-test=\"theme\"]')");
  ASSERT_TRUE(h.wait_for("document.querySelector('.theme-light') !== null"));
  settle(h);
  ASSERT_TRUE(h.screenshot("page-welcome-light").ok());

  expect_step(h, "click('[data-test=\"language\"]')");
  ASSERT_TRUE(h.wait_for("document.querySelector('.n-dropdown-option-body') !== null"));
  expect_step(h, "pickMenuItem('日本語')");
  ASSERT_TRUE(h.wait_for("document.body.innerText.includes('新しい接続')")) << page_text(h);

  h.restart();
  wait_for_welcome(h);
  EXPECT_TRUE(h.wait_for("document.querySelector('.theme-light') !== null"));
  EXPECT_TRUE(h.wait_for("document.body.innerText.includes('新しい接続')")) << page_text(h);
}

// The drifting background, the welcome mark and the title's shimmer move while
// the user is at work and come to rest when nobody is: an idle window must not
// repaint forever.
TEST(PageEndToEnd, DecorationsComeToRestWhenIdleAndMoveAgainOnInput) {
  Harness h;
  wait_for_welcome(h);
  const std::string running =
      "document.getAnimations().filter((a) => a.playState === 'running').map((a) => a.animationName).sort().join(' ')";
  const std::string decorations_moving =
      "['drift', 'float', 'shimmer'].every((n) => (" + running + ").split(' ').some((r) => r.startsWith(n)))";
  // Fresh on screen, they move.
  EXPECT_EQ(step(h, "return " + decorations_moving).value(), Json(true)) << step(h, "return " + running).value();

  // Without input they rest within a few seconds, and nothing else runs.
  h.pump_until([] { return false; }, std::chrono::seconds(6));
  EXPECT_EQ(step(h, "return " + running).value(), Json("")) << "still running while idle";
  EXPECT_EQ(step(h, "return document.documentElement.classList.contains('motion-rest')").value(), Json(true));
  for (const char* theme : {"dark", "light"}) {
    if (std::string(theme) == "light") expect_step(h, "click('[data-test=\"theme\"]')");
    ASSERT_TRUE(h.wait_for(std::string("document.querySelector('.theme-") + theme + "') !== null"));
    settle(h);
    ASSERT_TRUE(h.screenshot(std::string("page-welcome-at-rest-") + theme).ok());
  }

  // A key press wakes them.
  ASSERT_TRUE(h.press_key(GDK_KEY_Shift_L));
  EXPECT_TRUE(h.wait_for(decorations_moving)) << step(h, "return " + running).value();
}

}  // namespace
}  // namespace vdb::test
