/*
 * Tests bringing up a Core on a data folder, the small commands for the version, the splash screen
 * and cancelling, and the choice of the default folder. The fixture gives each of its tests a new
 * temporary folder, a host that records window calls and a running Core, and sends commands by
 * name with a JSON payload. The remaining tests call Core::start or default_data_dir themselves,
 * because they need a special folder, a failing start or a changed environment.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "app/core.h"
#include "test_support.h"

namespace vdb {
namespace {

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = Core::start(tmp_.path(), host_, 2);
    // A fatal failure in SetUp makes the test framework skip the test body, so run() never meets a
    // null core_.
    ASSERT_TRUE(c.ok()) << c.error();
    core_ = std::move(c).value();
  }
  std::string run(std::string_view name, std::string_view payload = "{}") {
    Result<std::string> r = core_->run_command(name, payload);
    // A JSON answer cannot begin with error:, so one string tells success and failure apart.
    // String answers keep their JSON quotes.
    return r.ok() ? *r : "error:" + r.error();
  }
  test::TempDir tmp_;
  test::RecordingHost host_;
  // Declared last so that it is destroyed first, while the host and folder it was started with
  // still exist.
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
  // The record keeps growing: the first call filled entries 0 to 2 and the second entries 3 to 5.
  EXPECT_EQ(host_.calls().size(), 6u);
  EXPECT_EQ(host_.calls()[4], "show:main");
  EXPECT_EQ(host_.calls()[5], "focus:main");
}

TEST_F(StartupTest, CancelSyncSetsTheFlagOnly) {
  EXPECT_FALSE(core_->state().sync_cancel->load());
  EXPECT_EQ(run("cancel_sync"), "null");
  // A second cancel leaves the flag set, it does not toggle it.
  EXPECT_EQ(run("cancel_sync"), "null");
  EXPECT_TRUE(core_->state().sync_cancel->load());
  EXPECT_FALSE(core_->state().import_cancel->load());
  EXPECT_FALSE(core_->state().export_cancel->load());
}

TEST_F(StartupTest, UnknownNamesAreNotFound) {
  // Names must match exactly, in case and in blanks, and the error repeats the name as given.
  for (const char* name : {"App_Version", "app_version ", "Cancel_Export", "Cancel_Import", ""}) {
    EXPECT_EQ(run(name), std::string("error:Command ") + name + " not found");
  }
}

TEST(CoreStartTest, MissingDataDirectoryIsCreatedWithAFreshKey) {
  test::TempDir tmp;
  const std::filesystem::path dir = tmp.path() / "share" / kAppIdentifier;
  test::RecordingHost host;
  auto c = Core::start(dir, host, 1);
  ASSERT_TRUE(c.ok()) << c.error();
  struct stat st{};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  // The mask drops the file type bits, leaving read, write and search for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(std::filesystem::file_size(dir / "key.bin"), 32u);
  // The array gives the record's values by position. It carries a password, so the save has to
  // work with the key just created.
  Result<std::string> saved = (*c)->run_command("save_connection", R"({"cfg":["a","h",1,"u","pw"]})");
  EXPECT_TRUE(saved.ok()) << saved.error();
}

TEST(DataDirTest, XdgDataHomeThenHomeThenTheCurrentDirectory) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* want;
  };
  // An empty XDG_DATA_HOME or HOME counts as unset. When neither helps, the result is a bare "."
  // without the application folder.
  const Case cases[] = {
      {"/x/data", "/home/u", "/x/data/com.velmora.velmoradb"},
      {"", "/home/u", "/home/u/.local/share/com.velmora.velmoradb"},
      {nullptr, "/home/u", "/home/u/.local/share/com.velmora.velmoradb"},
      {nullptr, "", "."},
      {nullptr, nullptr, "."},
  };
  for (const Case& c : cases) {
    test::ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    test::ScopedEnv home("HOME", c.home);
    EXPECT_EQ(default_data_dir().string(), c.want) << (c.xdg ? c.xdg : "unset") << " / " << (c.home ? c.home : "unset");
  }
}

TEST(CoreStartTest, DataFolderThatCannotBeCreatedStopsStartUpSayingWhy) {
  test::TempDir tmp;
  // A plain file as parent makes creating the folder fail for every user, root included, which
  // missing permissions would not.
  std::ofstream(tmp.path() / "plain-file") << "x";
  const std::filesystem::path dir = tmp.path() / "plain-file" / kAppIdentifier;
  test::RecordingHost host;
  auto c = Core::start(dir, host, 1);
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error(), "init encryption key: cannot create the data folder " + dir.string() +
                           ": Not a directory (os error 20)");
}

TEST(CoreStartTest, BadKeyFileStopsStartUp) {
  test::TempDir tmp;
  // One byte short of the 32 that a fresh key file has.
  std::ofstream(tmp.path() / "key.bin") << std::string(31, 'k');
  test::RecordingHost host;
  auto c = Core::start(tmp.path(), host, 1);
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error(), "init encryption key: key file has unexpected length");
}

}  // namespace
}  // namespace vdb
