// The shipped executable itself: start-up failures end the process with 101.
#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Outcome {
  // Stays -1 when the program could not be started or was ended by a signal, so neither passes for
  // a real exit code.
  int exit_code = -1;
  std::string err;
};

// Runs the program with `data_home` as its XDG data folder and `display`.
Outcome run_program(const fs::path& data_home, const std::string& display) {
  // This is the child's whole environment. Nothing of the test's own is passed on, so an empty
  // `display` leaves DISPLAY unset.
  std::vector<std::string> env_text = {"XDG_DATA_HOME=" + data_home.string(), "HOME=" + data_home.string(),
                                       "PATH=/usr/bin:/bin"};
  if (!display.empty()) env_text.push_back("DISPLAY=" + display);
  std::vector<char*> envp;
  // These pointers lead into env_text, which must not grow or change until the spawn has returned.
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = VDB_PROGRAM_PATH;
  char* argv[] = {program.data(), nullptr};
  gchar* err = nullptr;
  gint status = 0;
  GError* error = nullptr;
  Outcome o;
  if (!g_spawn_sync(nullptr, argv, envp.data(), G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr, nullptr, &err, &status,
                    &error)) {
    // A failed spawn reports through `error` only, so its message takes the place of the program's
    // error output.
    o.err = error->message;
    g_error_free(error);
    return o;
  }
  o.err = err != nullptr ? err : "";
  g_free(err);
  o.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

TEST(Program, StartupFailuresExitWith101) {
  const fs::path home = fs::temp_directory_path() / ("vdb-program-" + std::to_string(getpid()));
  fs::create_directories(home / "com.velmora.velmoradb");
  // The unnamed stream closes at the end of this statement, so the text is on disk before the
  // program starts.
  std::ofstream(home / "com.velmora.velmoradb" / "key.bin") << "too short";

  Outcome bad_key = run_program(home, std::getenv("DISPLAY"));
  EXPECT_EQ(bad_key.exit_code, 101);
  EXPECT_NE(bad_key.err.find("init encryption key"), std::string::npos) << bad_key.err;
  std::ifstream key(home / "com.velmora.velmoradb" / "key.bin");
  std::string kept((std::istreambuf_iterator<char>(key)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "too short");  // a bad key file is never rewritten

  Outcome no_display = run_program(home, "");
  EXPECT_EQ(no_display.exit_code, 101);
  EXPECT_FALSE(no_display.err.empty());

  std::error_code ec;
  fs::remove_all(home, ec);
}

}  // namespace
