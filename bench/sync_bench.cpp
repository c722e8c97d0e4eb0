// The database sync's benchmark driver (bench/run_sync_bench.sh runs it beside
// the pipe):  sync_bench SOURCE_DB TARGET_DB
// copies the 16 sbtest tables of SOURCE_DB on the test server into TARGET_DB on
// the plain test server through vdb::Core and prints
// "seconds peak_rss_mb exported imported failed".
// Needs VDB_TEST_MYSQL_HOST/PORT/USER/PASSWORD/PLAIN_PORT (scripts/testdb env).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/core.h"
#include "bench/bench_env.h"
#include "app/shell_host.h"
#include "types/json.h"

namespace {

// Lets Core run with no window: the window calls report success and events are dropped, so this
// host adds nothing to stdout beside the result line.
class QuietHost : public vdb::ShellHost {
 public:
  void emit(std::string_view, std::string) override {}
  bool close_window(std::string_view) override { return true; }
  bool show_window(std::string_view) override { return true; }
  bool focus_window(std::string_view) override { return true; }
};

vdb::Json server(const std::string& name, const char* port_var) {
  return vdb::to_json(vdb::bench::test_server(name, port_var));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: sync_bench SOURCE_DB TARGET_DB\n");
    return 2;
  }
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vdb-sync-bench";
  // Clears what an earlier run left behind. A failed command leaves through std::exit and so skips
  // the remove_all at the end of main.
  std::filesystem::remove_all(dir);
  QuietHost host;
  auto core = vdb::Core::start(dir, host);
  if (!core.ok()) {
    std::fprintf(stderr, "%s\n", core.error().c_str());
    return 1;
  }
  // A failing command ends the process with status 1, so the steps below can use its result
  // unchecked.
  auto run = [&](const char* cmd, const vdb::Json& args) {
    auto r = (*core)->run_command(cmd, vdb::to_compact(args));
    if (!r.ok()) {
      std::fprintf(stderr, "%s: %s\n", cmd, r.error().c_str());
      std::exit(1);
    }
    return vdb::Json::parse(*r);
  };
  // The target is saved but not connected here. Its name must stay equal to "targetConn" in the
  // request below.
  run("save_connection", {{"cfg", server("target", "VDB_TEST_MYSQL_PLAIN_PORT")}});
  run("connect", {{"cfg", server("source", "VDB_TEST_MYSQL_PORT")}});
  vdb::Json tables = vdb::Json::array();
  for (int i = 1; i <= 16; ++i) tables.push_back("sbtest" + std::to_string(i));
  vdb::Json req = {{"sourceDb", argv[1]}, {"targetConn", "target"}, {"targetDb", argv[2]},
                   {"createTarget", true}, {"tables", tables},       {"views", vdb::Json::array()},
                   {"routines", vdb::Json::array()}, {"structureOnly", false}, {"rowLimit", nullptr}};
  // The clock starts after the save and connect commands, so the time covers sync_objects alone,
  // with the writing of its arguments and the parsing of its reply.
  const auto t0 = std::chrono::steady_clock::now();
  vdb::Json r = run("sync_objects", {{"req", req}});
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  // On Linux ru_maxrss is in KiB, so 204800 prints as 200. It is the peak of the whole process,
  // start-up included, not of the sync alone.
  std::printf("%.2f %ld %s %s %s\n", s, u.ru_maxrss / 1024, r["exported"].dump().c_str(), r["imported"].dump().c_str(),
              std::to_string(r["exportFailed"].get<uint64_t>() + r["importFailed"].get<uint64_t>()).c_str());
  std::filesystem::remove_all(dir);
  return 0;
}
