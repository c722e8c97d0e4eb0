// End-to-end: the real program from start to a connected server, driven
// through the page's own channel in the real webview.
#include <gtest/gtest.h>

#include "tests/shell/e2e_support.h"
#include "tests/shell/harness.h"

namespace vdb::test {
namespace {

TEST(EndToEnd, StartsConnectsAndKeepsItsDataAcrossRestart) {
  Harness h;
  EXPECT_TRUE(h.window_visible("splashscreen"));
  EXPECT_FALSE(h.window_visible("main"));
  EXPECT_TRUE(std::filesystem::exists(h.data_dir() / "key.bin"));
  ASSERT_TRUE(h.wait_for("document.querySelector('#app') && document.querySelector('#app').children.length > 0"));
  ASSERT_TRUE(h.screenshot("e2e-splash", "splashscreen").ok());

  // What the page does once it is ready.
  Result<Json> r = h.invoke("close_splashscreen");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(h.pump_until([&] { return h.shell().window("splashscreen") == nullptr; }));
  EXPECT_TRUE(h.window_visible("main"));

  r = h.invoke("connect", Json{{"cfg", test_server_config()}});
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(r.value().is_array());
  EXPECT_NE(std::find(r.value().begin(), r.value().end(), Json("mysql")), r.value().end()) << to_compact(r.value());
  r = h.invoke("disconnect");
  ASSERT_TRUE(r.ok()) << r.error();

  Result<std::filesystem::path> shot = h.screenshot("e2e-main");
  ASSERT_TRUE(shot.ok()) << shot.error();

  // Same data directory, same key: the program starts again as it was left.
  h.restart();
  EXPECT_TRUE(h.window_visible("splashscreen"));
  EXPECT_FALSE(h.window_visible("main"));
  r = h.invoke("app_version");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), "1.3.0");
}

}  // namespace
}  // namespace vdb::test
