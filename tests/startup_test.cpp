#include <gtest/gtest.h>

#include <fstream>

#include "app/core.h"
#include "test_support.h"

namespace vdb {
namespace {

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = Core::start(tmp_.path(), host_, 2);
    ASSERT_TRUE(c.ok()) << c.error();
    core_ = std::move(c).value();
  }
  std::string run(std::string_view name, std::string_view payload = "{}") {
    Result<std::string> r = core_->run_command(name, payload);
    return r.ok() ? *r : "error:" + r.error();
  }
  test::TempDir tmp_;
  test::RecordingHost host_;
  std::unique_ptr<Core> core_;
};

TEST_F(StartupTest, AppVersion) {
  EXPECT_EQ(run("app_version"), "\"1.3.0\"");
  EXPECT_EQ(run("app_version", R"({"unused":[1]})"), "\"1.3.0\"");
}

TEST_F(StartupTest, CloseSplashscreenClosesThenShowsAndFocusesMain) {
  EXPECT_EQ(run("close_splashscreen"), "null");
  EXPECT_EQ(host_.calls(), (std::vector<std::string>{"close:splashscreen", "show:main", "focus:main"}));
  // Again: the splash is gone, main is still shown and focused.
  EXPECT_EQ(run("close_splashscreen"), "null");
  EXPECT_EQ(host_.calls().size(), 6u);
  EXPECT_EQ(host_.calls()[4], "show:main");
  EXPECT_EQ(host_.calls()[5], "focus:main");
}

TEST_F(StartupTest, CancelSyncSetsTheFlagOnly) {
  EXPECT_FALSE(core_->state().sync_cancel->load());
  EXPECT_EQ(run("cancel_sync"), "null");
  EXPECT_EQ(run("cancel_sync"), "null");
  EXPECT_TRUE(core_->state().sync_cancel->load());
  EXPECT_FALSE(core_->state().import_cancel->load());
  EXPECT_FALSE(core_->state().export_cancel->load());
}

TEST_F(StartupTest, UnknownNamesAreNotFound) {
  for (const char* name : {"App_Version", "app_version ", "cancel_export", "cancel_import", ""}) {
    EXPECT_EQ(run(name), std::string("error:Command ") + name + " not found");
  }
}

TEST(CoreStartTest, BadKeyFileStopsStartUp) {
  test::TempDir tmp;
  std::ofstream(tmp.path() / "key.bin") << std::string(31, 'k');
  test::RecordingHost host;
  auto c = Core::start(tmp.path(), host, 1);
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error(), "init encryption key: key file has unexpected length");
}

}  // namespace
}  // namespace vdb
