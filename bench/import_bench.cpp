// The script importer's benchmark driver (bench/run_import_bench.sh runs it
// beside the peers):
//
//   import_bench import PATH DB     imports PATH into DB through vdb::Core and
//                                   prints "seconds peak_rss_mb done failed"
//   import_bench connect N          opens N pooled connections one after the
//                                   other, then N side by side, and prints the
//                                   wall and CPU milliseconds of each
//
// Needs VDB_TEST_MYSQL_HOST/PORT/USER/PASSWORD (scripts/testdb env).
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/core.h"
#include "bench/bench_env.h"
#include "app/shell_host.h"
#include "db/pool.h"
#include "types/json.h"

namespace {

// Lets the core run without windows: events are counted and their payloads dropped, and each
// window request is answered as done.
class CountingHost : public vdb::ShellHost {
 public:
  void emit(std::string_view, std::string) override { ++events; }
  bool close_window(std::string_view) override { return true; }
  bool show_window(std::string_view) override { return true; }
  bool focus_window(std::string_view) override { return true; }
  std::atomic<uint64_t> events{0};
};

using vdb::bench::test_server;

// User plus system time of the whole process, all threads included, in milliseconds: 1 s and
// 250,000 us give 1250. It grows from process start, so a step's cost is the difference of two
// calls.
double cpu_ms() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// Connects through the core's own command before the clock starts, so the seconds printed cover
// the import command alone, without start-up or connecting.
int run_import(const std::string& path, const std::string& db) {
  CountingHost host;
  // The process id keeps the data directories of two runs at once apart.
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vdb-import-bench-" + std::to_string(getpid()));
  auto core = vdb::Core::start(dir, host);
  if (!core.ok()) {
    std::fprintf(stderr, "%s\n", core.error().c_str());
    return 1;
  }
  vdb::ConnectionConfig c = test_server();
  vdb::Json cfg = {{"name", c.name}, {"host", c.host}, {"port", c.port}, {"user", c.user},
                   {"password", c.password}, {"defaultDb", ""}};
  auto connected = (*core)->run_command("connect", vdb::to_compact(vdb::Json{{"cfg", cfg}}));
  if (!connected.ok()) {
    std::fprintf(stderr, "%s\n", connected.error().c_str());
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  auto r = (*core)->run_command("import_sql_file",
                                vdb::to_compact(vdb::Json{{"path", path}, {"db", db}, {"toMysql", false}}));
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!r.ok()) {
    std::fprintf(stderr, "%s\n", r.error().c_str());
    return 1;
  }
  // The command can succeed while some statements failed; their number is printed as the last
  // figure and leaves the exit status at 0.
  auto result = vdb::parse_json(*r);
  // ru_maxrss is in KiB on Linux, hence the division by 1024. It is the high-water mark of the
  // whole process, start-up included.
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  std::printf("%.2f %.1f %llu %llu\n", secs, u.ru_maxrss / 1024.0,
              static_cast<unsigned long long>((*result)["done"].get<uint64_t>()),
              static_cast<unsigned long long>((*result)["failed"].get<uint64_t>()));
  // The core is released before its data directory is deleted, so the directory is not removed
  // while the core still uses it.
  core.value().reset();
  std::filesystem::remove_all(dir);
  return 0;
}

// Each mode gets a pool of its own, so the side-by-side pass cannot reuse connections that the
// one-by-one pass opened.
int run_connect(size_t n) {
  vdb::PoolOptions opts;
  for (bool parallel : {false, true}) {
    auto pool = vdb::Pool::create(test_server(), opts);
    if (!pool.ok()) {
      std::fprintf(stderr, "%s\n", pool.error().c_str());
      return 1;
    }
    // Holding each connection until the clock has stopped keeps it from being handed out again in
    // place of opening a new one. The vector has its full size from the start, so each thread
    // fills its own slot without a lock.
    std::vector<std::optional<vdb::PooledConnection>> held(n);
    const double cpu0 = cpu_ms();
    const auto t0 = std::chrono::steady_clock::now();
    if (parallel) {
      std::vector<std::thread> ts;
      for (size_t i = 0; i < n; ++i) {
        ts.emplace_back([&, i] {
          auto c = pool->acquire();
          if (c.ok()) held[i].emplace(std::move(c).value());
        });
      }
      for (auto& t : ts) t.join();
    } else {
      for (size_t i = 0; i < n; ++i) {
        auto c = pool->acquire();
        if (c.ok()) held[i].emplace(std::move(c).value());
      }
    }
    const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%-12s %zu connections: %8.1f ms wall, %8.1f ms CPU\n", parallel ? "side by side" : "one by one", n,
                wall, cpu_ms() - cpu0);
    // The held connections are let go before their pool is closed.
    held.clear();
    pool->close();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "import") return run_import(argv[2], argv[3]);
  if (argc == 3 && std::string(argv[1]) == "connect") return run_connect(std::stoul(argv[2]));
  std::fprintf(stderr, "usage: import_bench import PATH DB | import_bench connect N\n");
  return 2;
}
