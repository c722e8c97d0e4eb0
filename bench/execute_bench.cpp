// Times `execute` of a 200,000-row SELECT through the library entry against the
// `mariadb --batch -e` command-line client running the same query into
// /dev/null. Each run is a child process of its own, so its wall time and peak
// resident memory are its alone; the medians of several runs are printed.
//
//   execute_bench [runs]        needs VDB_TEST_MYSQL_HOST/PORT/USER/PASSWORD
//
// The table rows200k (INT, INT, CHAR(120), CHAR(60)) is created at the start in
// a database named by process and dropped at the end: the test server is
// shared, and two runs at once must not drop each other's table.
//
// The test server offers TLS and the pool takes it, so the command-line client
// is given --ssl too: both sides pay for the same encryption.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <vector>

#include "app/core.h"
#include "app/shell_host.h"
#include "bench/bench_env.h"
#include "db/pool.h"

extern char** environ;

namespace {

// The benchmark's database; the child runs get it from their parent.
std::string g_db;

std::string bench_query() { return "SELECT a, b, c, d FROM " + g_db + ".rows200k"; }

using vdb::bench::admin_sql;
using vdb::bench::test_server;

void setup_table() {
  admin_sql("CREATE DATABASE IF NOT EXISTS " + g_db + ";"
        "CREATE TABLE IF NOT EXISTS " + g_db + ".rows200k (a INT, b INT, c CHAR(120), d CHAR(60))"
        " CHARACTER SET utf8mb4;"
        "INSERT INTO " + g_db + ".rows200k SELECT seq, seq * 7, RPAD(CONCAT('row ', seq, ' '), 120, 'abcdefgh'),"
        " RPAD(CONCAT('d', seq), 60, 'xyz') FROM " + g_db + ".seq_1_to_200000"
        " WHERE (SELECT COUNT(*) FROM " + g_db + ".rows200k) = 0");
}

class QuietHost : public vdb::ShellHost {
 public:
  void emit(std::string_view, std::string) override {}
  bool close_window(std::string_view) override { return true; }
  bool show_window(std::string_view) override { return true; }
  bool focus_window(std::string_view) override { return true; }
};

// The child's side of a native run: prints "<ms> <answer bytes>".
int native_child() {
  QuietHost host;
  char dir[] = "/tmp/vdb-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  auto core = vdb::Core::start(dir, host, 4);
  if (!core.ok()) {
    std::fprintf(stderr, "start: %s\n", core.error().c_str());
    return 1;
  }
  auto pool = vdb::Pool::create(test_server());
  if (!pool.ok()) {
    std::fprintf(stderr, "pool: %s\n", pool.error().c_str());
    return 1;
  }
  {
    std::lock_guard<std::mutex> lock((*core)->state().slot_mu);
    (*core)->state().slot = *pool;
  }
  std::string payload = "{\"sql\":\"" + bench_query() + "\",\"db\":null}";
  auto t0 = std::chrono::steady_clock::now();
  vdb::Result<std::string> answer = (*core)->run_command("execute", payload);
  auto t1 = std::chrono::steady_clock::now();
  if (!answer.ok()) {
    std::fprintf(stderr, "execute: %s\n", answer.error().c_str());
    return 1;
  }
  std::printf("%.1f %zu\n", std::chrono::duration<double, std::milli>(t1 - t0).count(), answer->size());
  std::fflush(stdout);
  std::string rm = std::string("rm -rf ") + dir;
  (void)std::system(rm.c_str());
  return 0;
}

struct Run {
  double ms = 0;       // wall time of the measured work
  double process_ms = 0;  // wall time of the whole process (start-up and connecting included)
  double peak_mb = 0;  // peak resident set of the process
  size_t bytes = 0;    // answer size (native only)
};

// Spawns argv with stdout to `out_fd`, waits, and returns wall time and peak RSS.
Run spawn_and_measure(const std::vector<std::string>& args, int out_fd) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out_fd, STDOUT_FILENO);
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) {
    std::perror("posix_spawn");
    std::exit(1);
  }
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  auto t1 = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&fa);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", argv[0]);
    std::exit(1);
  }
  Run r;
  r.ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
  r.process_ms = r.ms;
  r.peak_mb = ru.ru_maxrss / 1024.0;
  return r;
}

Run native_run() {
  char tmpl[] = "/tmp/vdb-bench-out-XXXXXX";
  int fd = mkstemp(tmpl);
  Run r = spawn_and_measure({"/proc/self/exe", "--native-child", g_db}, fd);
  lseek(fd, 0, SEEK_SET);
  char buf[128] = {};
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  unlink(tmpl);
  if (n <= 0 || std::sscanf(buf, "%lf %zu", &r.ms, &r.bytes) != 2) {
    std::fprintf(stderr, "native child printed nothing\n");
    std::exit(1);
  }
  return r;
}

Run cli_run() {
  vdb::ConnectionConfig c = test_server();
  int fd = open("/dev/null", O_WRONLY);
  Run r = spawn_and_measure({"/usr/bin/mariadb", "--batch", "--ssl", "-h", c.host, "-P", std::to_string(c.port), "-u", c.user,
                             "-p" + c.password, "-e", bench_query()},
                            fd);
  close(fd);
  return r;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--native-child") {
    g_db = argv[2];
    return native_child();
  }
  g_db = "query_bench_" + std::to_string(getpid());
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  setup_table();
  cli_run();  // warm the server's buffer pool before anything is measured
  // The CLI's time is its whole process, connecting included; the native
  // time is the execute call alone, so the native whole process is shown too.
  std::vector<double> n_ms, n_proc, n_mb, c_ms, c_mb;
  size_t bytes = 0;
  for (int i = 0; i < runs; ++i) {
    Run n = native_run();
    Run c = cli_run();
    n_ms.push_back(n.ms);
    n_proc.push_back(n.process_ms);
    n_mb.push_back(n.peak_mb);
    c_ms.push_back(c.ms);
    c_mb.push_back(c.peak_mb);
    bytes = n.bytes;
    std::printf("run %d: native %.1f ms (process %.1f ms) %.1f MB | cli %.1f ms %.1f MB\n", i + 1, n.ms,
                n.process_ms, n.peak_mb, c.ms, c.peak_mb);
  }
  admin_sql("DROP DATABASE " + g_db);
  const double answer_mb = bytes / (1024.0 * 1024.0);
  const double nm = median(n_ms), nr = median(n_mb), cm = median(c_ms), cr = median(c_mb);
  std::printf("\nmedian of %d runs, 200000 rows x 4 columns\n", runs);
  std::printf("  native execute (library entry): %8.1f ms  peak RSS %7.1f MB\n", nm, nr);
  std::printf("  native whole process:           %8.1f ms\n", median(n_proc));
  std::printf("  mariadb --batch -e > /dev/null: %8.1f ms  peak RSS %7.1f MB\n", cm, cr);
  std::printf("  JSON answer: %.1f MB\n", answer_mb);
  std::printf("  time ratio native/cli: %.2f (goal <= 1.5); whole process: %.2f\n", nm / cm, median(n_proc) / cm);
  std::printf("  peak RSS / answer size: %.2f (goal <= 3)\n", nr / answer_mb);
  return 0;
}
