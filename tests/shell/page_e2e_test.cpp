// End-to-end scenarios of the page: the real program, driven the way a user
// drives it, through the page's own controls in the real webview.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/shell/e2e_steps.h"

namespace vdb::test {
namespace {

TEST(PageEndToEnd, SavesAndConnectsThenOffersTheConnectionAfterRestart) {
  const Json server = test_server_config("e2e-page");
  ASSERT_FALSE(server["host"].get<std::string>().empty()) << "VDB_TEST_MYSQL_* not set";
  Harness h;
  wait_for_welcome(h);
  EXPECT_TRUE(step(h, "return q('.welcome .empty') !== null").value() == Json(true));

  save_and_connect(h, server);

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
