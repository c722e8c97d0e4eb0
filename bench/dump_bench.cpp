// The dump exporter's benchmark program, driven by run_dump_bench.sh:
//
//   dump_bench build DB TABLES ROWS [CHARSET]
//                                      creates DB (default character set CHARSET,
//                                      utf8mb4 when not given) with sbtest1..sbtestTABLES
//                                      of ROWS rows each, in the sysbench shape
//   dump_bench export DB TABLES FILE   exports sbtest1..sbtestTABLES of DB (every
//                                      table of DB when TABLES is 0) to FILE through
//                                      the library entry (export_dump), then prints
//                                      "seconds peak_rss_mib bytes"
//
// Needs VDB_TEST_MYSQL_HOST/PORT/USER/PASSWORD. Each export is a process of its
// own, so its peak resident memory is its alone.
#include <sys/resource.h>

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
#include "db/catalog_reads.h"
#include "db/pool.h"
#include "types/json.h"

namespace {

using vdb::bench::admin_sql;
using vdb::bench::test_server;

// sysbench's c and pad: groups of 11 random digits joined by '-'.
std::string digit_groups(int n) {
  std::string out = "CONCAT_WS('-'";
  for (int i = 0; i < n; ++i) out += ", LPAD(FLOOR(RAND() * 99999999999), 11, '0')";
  return out + ")";
}

int build(const std::string& db, int tables, long rows, const std::string& charset) {
  admin_sql("DROP DATABASE IF EXISTS `" + db + "`; CREATE DATABASE `" + db + "` CHARACTER SET " + charset);
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&, w] {
      for (int t = 1 + w; t <= tables; t += 4) {
        const std::string name = "`" + db + "`.sbtest" + std::to_string(t);
        // The sequence engine's seq_1_to_N tables live in whatever database is selected.
        admin_sql("USE `" + db + "`; CREATE TABLE " + name +
              " (id INT NOT NULL PRIMARY KEY, k INT NOT NULL DEFAULT 0, c CHAR(120) NOT NULL DEFAULT '',"
              " pad CHAR(60) NOT NULL DEFAULT '', KEY k_" + std::to_string(t) + " (k)) ENGINE=InnoDB;"
              "INSERT INTO " + name + " SELECT seq, FLOOR(RAND() * " + std::to_string(rows) + "), " +
              digit_groups(10) + ", " + digit_groups(5) + " FROM seq_1_to_" + std::to_string(rows));
      }
    });
  }
  for (std::thread& t : workers) t.join();
  return 0;
}

class QuietHost : public vdb::ShellHost {
 public:
  void emit(std::string_view, std::string) override {}
  bool close_window(std::string_view) override { return false; }
  bool show_window(std::string_view) override { return false; }
  bool focus_window(std::string_view) override { return false; }
};

int export_db(const std::string& db, int tables, const std::string& file) {
  const std::filesystem::path data = std::filesystem::temp_directory_path() / ("vdb-dump-bench-" + std::to_string(::getpid()));
  QuietHost host;
  auto core = vdb::Core::start(data, host);
  if (!core.ok()) {
    std::fprintf(stderr, "start: %s\n", core.error().c_str());
    return 1;
  }
  {
    auto pool = vdb::create_pool(test_server());
    if (!pool.ok()) {
      std::fprintf(stderr, "connect: %s\n", pool.error().c_str());
      return 1;
    }
    std::lock_guard<std::mutex> lock((*core)->state().slot_mu);
    (*core)->state().slot = *pool;
  }
  vdb::Json names = vdb::Json::array();
  for (int t = 1; t <= tables; ++t) names.push_back("sbtest" + std::to_string(t));
  if (tables == 0) {
    auto pool = vdb::create_pool(test_server());
    auto rows = pool.ok() ? vdb::fetch_all(*pool,
                                           "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA=? "
                                           "ORDER BY TABLE_NAME",
                                           {db})
                          : vdb::Result<vdb::CatalogRows>(vdb::Error{pool.error()});
    if (!rows.ok()) {
      std::fprintf(stderr, "list tables: %s\n", rows.error().c_str());
      return 1;
    }
    for (size_t r = 0; r < rows->rows.size(); ++r) names.push_back(vdb::cell_text_at(*rows, r, 0));
    pool->close();
  }
  vdb::Json args{{"db", db}, {"path", file}, {"tables", names}, {"views", vdb::Json::array()},
                 {"routines", vdb::Json::array()}};
  const auto start = std::chrono::steady_clock::now();
  auto answer = (*core)->run_command("export_dump", vdb::to_compact(args));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!answer.ok()) {
    std::fprintf(stderr, "export_dump: %s\n", answer.error().c_str());
    return 1;
  }
  vdb::Json result = vdb::Json::parse(*answer);
  if (result["failed"] != 0) {
    std::fprintf(stderr, "export_dump: %s\n", answer->c_str());
    return 1;
  }
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("%.2f %.0f %llu\n", seconds, ru.ru_maxrss / 1024.0,
              static_cast<unsigned long long>(result["size"].get<uint64_t>()));
  {
    std::lock_guard<std::mutex> lock((*core)->state().slot_mu);
    if ((*core)->state().slot) (*core)->state().slot->close();
    (*core)->state().slot.reset();
  }
  std::filesystem::remove_all(data);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 5 || argc == 6) && std::string(argv[1]) == "build") {
    return build(argv[2], std::atoi(argv[3]), std::atol(argv[4]), argc == 6 ? argv[5] : "utf8mb4");
  }
  if (argc == 5 && std::string(argv[1]) == "export") return export_db(argv[2], std::atoi(argv[3]), argv[4]);
  std::fprintf(stderr, "usage: dump_bench build DB TABLES ROWS [CHARSET] | export DB TABLES FILE\n");
  return 2;
}
