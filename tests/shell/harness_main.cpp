// Entry of the window tests: starts a private Xvfb display for this process,
// initialises GTK on it and runs the tests. Listing tests needs no display.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

pid_t start_xvfb() {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    // VDB_E2E_SCREEN (e.g. 1280x800x24) shows the program on a smaller screen.
    const char* screen = std::getenv("VDB_E2E_SCREEN");
    if (screen == nullptr || screen[0] == '\0') screen = "1600x1000x24";
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
           "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string display;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') display += c;
  close(fds[0]);
  if (pid < 0 || display.empty()) return -1;
  setenv("DISPLAY", (":" + display).c_str(), 1);
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  const pid_t xvfb = start_xvfb();
  if (xvfb < 0) {
    std::fprintf(stderr, "cannot start Xvfb\n");
    return 1;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "cannot open display %s\n", std::getenv("DISPLAY"));
    kill(xvfb, SIGTERM);
    return 1;
  }
  const int rc = RUN_ALL_TESTS();
  kill(xvfb, SIGTERM);
  waitpid(xvfb, nullptr, 0);
  return rc;
}
