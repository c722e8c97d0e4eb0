// Times the query tab and the table data tab in the real program (shell, page
// and core in this process, under a private Xvfb display) against the test
// server: Run on a 200,000-row SELECT until the first grid page is painted,
// switching result pages, and opening the table's data tab until its first
// page is painted. Each figure is the median of several runs, measured in the
// page from the click to the first animation frame after the rows are in the
// grid. Not a test: it prints figures and asserts nothing about them.
//
//   page_bench [--runs=N]     needs VDB_TEST_MYSQL_HOST/PORT/USER/PASSWORD
//
// bench/run_page_bench.sh runs it beside the mariadb command-line client.
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/shell/e2e_support.h"
#include "tests/shell/harness.h"
#include "tests/shell/process_tree.h"

namespace vdb::test {
namespace {

// Put in front of a script's body so that it can call these functions. painted looks at its
// condition once a frame and, when it holds, waits for one more frame before resolving. firstCell
// gives an empty string while the grid has no cell, so a comparison with an expected value simply
// stays false until rows arrive.
const char* const kHelpers = R"JS(
  const q = (sel) => document.querySelector(sel);
  const qa = (sel) => [...document.querySelectorAll(sel)];
  const store = () => q('#app').__vue_app__.config.globalProperties.$pinia._s.get('app');
  // Resolves at the first animation frame after `ready()` holds.
  const painted = (ready) => new Promise((resolve) => {
    const check = () => (ready() ? requestAnimationFrame(() => resolve()) : requestAnimationFrame(check));
    check();
  });
  const firstCell = (sel) => {
    const td = q(sel + ' tbody tr .n-data-table-td');
    return td ? td.innerText.trim() : '';
  };
)JS";

// Five rounds when the variable is unset. Zero, a negative number or text that atoi reads as 0
// becomes 1, so there is at least one sample for each median.
int runs() {
  const char* v = std::getenv("VDB_BENCH_RUNS");
  return v != nullptr ? std::max(1, std::atoi(v)) : 5;
}

// Takes the upper of the two middle values for an even count: 10, 20, 30, 40 gives index 2, so 30.
// An empty list gives 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Runs the helpers and `body` as one script and returns its number. A script that fails marks the
// test as failed but still yields -1, so the rounds go on and each list keeps one entry per round.
// An answer that is not a number also yields -1.
double measure(Harness& h, const std::string& body) {
  Result<Json> r = h.eval_js(std::string(kHelpers) + body);
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() && r.value().is_number() ? r.value().get<double>() : -1;
}

// Each round first takes baselines (the same SELECT without the grid, and the length of an idle
// frame), then drives the tabs. The steps of a round lean on each other: switching pages needs the
// result that Run left in the grid, and the two data tab marks are read back after the step that
// sets them.
TEST(PageBench, QueryAndDataTab) {
  const Json server = test_server_config("bench");
  ASSERT_FALSE(server["host"].get<std::string>().empty()) << "VDB_TEST_MYSQL_* not set";
  Harness h;
  ASSERT_TRUE(h.wait_for("document.querySelector('.welcome') !== null"));
  // The page connects through its store, as a click on a saved connection does.
  ASSERT_TRUE(h.invoke("save_connection", Json{{"cfg", server}}).ok());
  // The connection was saved by a direct command, not through the store, so the store reloads its
  // list before it connects by name.
  ASSERT_TRUE(h.eval_js(std::string(kHelpers) + "await store().refreshConnections(); await store().connectSaved('bench');").ok());
  ASSERT_TRUE(h.wait_for("document.querySelector('[data-test=\"query-tab\"]') !== null"));

  // The process id in the name keeps two runs on one server from sharing a database.
  const std::string db = "bench_page_" + std::to_string(getpid());
  // Column a numbers the rows from 1, which lets the paint checks below recognise a page by its
  // first cell.
  Result<Json> r = h.invoke(
      "execute_write",
      Json{{"sql", "CREATE DATABASE " + db + "; CREATE TABLE " + db +
                       ".rows200k (a INT, b INT, c CHAR(120), d CHAR(60)) CHARACTER SET utf8mb4;"
                       "INSERT INTO " + db + ".rows200k SELECT seq, seq * 7, RPAD(CONCAT('row ', seq, ' '), 120, "
                       "'abcdefgh'), RPAD(CONCAT('d', seq), 60, 'xyz') FROM " + db + ".seq_1_to_200000"},
           {"db", nullptr}});
  ASSERT_TRUE(r.ok()) << r.error();
  // LIMIT keeps the query tab's automatic limit of 1000 rows away.
  const std::string select = "SELECT a, b, c, d FROM " + db + ".rows200k LIMIT 200000";

  std::vector<double> data_dom_ms, data_answer_ms, run_ms, page_ms, data_ms, channel_ms, frame_ms, stream_ms, text_ms;
  for (int i = 0; i < runs(); ++i) {
    // Runs the SELECT over the page's own command bridge and stops when the reply is in the
    // script, so no grid work is counted.
    channel_ms.push_back(measure(h, R"(
      const t0 = performance.now();
      await window.__velmora.invoke('execute', { sql: )" + Json(select).dump() + R"(, db: null });
      return performance.now() - t0;
    )"));
    // Fetches the same answer over the page's scheme and reads it as plain text. Set against the
    // next figure, which differs only in calling json(), it shows what parsing costs.
    text_ms.push_back(measure(h, R"(
      const t0 = performance.now();
      const res = await fetch('velmora://app/__invoke', { method: 'POST', body: JSON.stringify({ cmd: 'execute', args: { sql: )" + Json(select).dump() + R"(, db: null } }) });
      await res.text();
      return performance.now() - t0;
    )"));
    stream_ms.push_back(measure(h, R"(
      const t0 = performance.now();
      const res = await fetch('velmora://app/__invoke', { method: 'POST', body: JSON.stringify({ cmd: 'execute', args: { sql: )" + Json(select).dump() + R"(, db: null } }) });
      await res.json();
      return performance.now() - t0;
    )"));
    // The mean of ten frames in a row: 167 ms in all gives 16.7 ms. The painted figures end on a
    // frame, so they cannot be finer than this.
    frame_ms.push_back(measure(h, R"(
      const t0 = performance.now();
      for (let i = 0; i < 10; i++) await new Promise((r) => requestAnimationFrame(r));
      return (performance.now() - t0) / 10;
    )"));
    // Emptying the results first means that a count of 1 can only come from this run. The wait for
    // an enabled Run button comes before the clock starts, because a click on a disabled button
    // does nothing and the wait is not part of the figure.
    run_ms.push_back(measure(h, R"(
      const tab = store().tabs.find((t) => t.kind === 'query');
      store().activeTabId = tab.id;
      tab.results = [];
      tab.sql = )" + Json(select).dump() + R"(;
      await painted(() => q('[data-test="run"]') && !q('[data-test="run"]').disabled);
      const t0 = performance.now();
      q('[data-test="run"]').click();
      await painted(() => tab.results.length === 1 && firstCell('[data-test="result-grid"]') === '1');
      return performance.now() - t0;
    )"));
    // Counts on 100 rows a page: page 1 ends with row 100, so a first cell of 101 proves that page
    // 2 is the one drawn.
    page_ms.push_back(measure(h, R"(
      const t0 = performance.now();
      qa('.n-pagination-item').find((e) => e.innerText.trim() === '2').click();
      await painted(() => firstCell('[data-test="result-grid"]') === '101');
      return performance.now() - t0;
    )"));
    // The data tab of the round before is closed, and gone from the document, before the clock
    // starts, so its old rows cannot satisfy the checks. One start time serves three marks: the
    // answer in the store, the rows in the document with the store idle, and the frame painted
    // after that. The first two poll with setTimeout, not by frame, so they are not rounded up to
    // the next frame.
    data_ms.push_back(measure(h, R"(
      const old = store().tabs.find((t) => t.kind === 'tableData');
      if (old) store().closeTab(old.id);
      await painted(() => !q('[data-test="data-tab"]'));
      const t0 = performance.now();
      store().openTable()" + Json(db).dump() + R"(, 'rows200k');
      await new Promise((resolve) => { const check = () => (store().tabs.find((t) => t.kind === 'tableData')?.result ? resolve() : setTimeout(check, 1)); check(); });
      window.__answerMs = performance.now() - t0;
      await new Promise((resolve) => { const check = () => (q('[data-test="data-grid"] tbody tr td') && !store().running ? resolve() : setTimeout(check, 0)); check(); });
      window.__domMs = performance.now() - t0;
      await painted(() => q('[data-test="data-grid"] tbody tr td') !== null && !store().running);
      return performance.now() - t0;
    )"));
    // Both marks were left on window by the step above, so they are read in the same round, before
    // the next one overwrites them.
    data_answer_ms.push_back(measure(h, "return window.__answerMs"));
    data_dom_ms.push_back(measure(h, "return window.__domMs"));
  }
  {
    // Counts the rows that are really in the document, which can be far fewer than the result
    // holds. A script that fails here has its error printed and does not fail the test.
    Result<Json> rendered = h.eval_js(std::string(kHelpers) +
        "return [qa('[data-test=\"data-grid\"] tbody tr').length, q('[data-test=\"data-grid\"]').getBoundingClientRect().height,"
        " qa('[data-test=\"result-grid\"] tbody tr').length]");
    std::printf("rows drawn (data grid, its height, result grid): %s\n", rendered.ok() ? to_compact(rendered.value()).c_str() : rendered.error().c_str());
  }
  (void)h.invoke("drop_database", Json{{"name", db}});

  std::printf("runs: %d (medians; each figure from click to the first frame painted after)\n", runs());
  std::printf("script-message reply, execute of those rows into the page: %.0f ms\n", median(channel_ms));
  std::printf("the page's scheme, the same answer as text:               %.0f ms\n", median(text_ms));
  std::printf("the page's scheme, the same answer parsed:                 %.0f ms\n", median(stream_ms));
  std::printf("one animation frame of the idle page:                     %.0f ms\n", median(frame_ms));
  std::printf("query tab, Run on 200,000 rows x 4 columns until the first page: %.0f ms\n", median(run_ms));
  std::printf("query tab, switching to the second result page:              %.0f ms\n", median(page_ms));
  std::printf("data tab, opening rows200k until its first page arrives:     %.0f ms\n", median(data_answer_ms));
  std::printf("data tab, opening rows200k until its rows are in the page:   %.0f ms\n", median(data_dom_ms));
  std::printf("data tab, opening rows200k until its first page:               %.0f ms\n", median(data_ms));
}

double tree_cpu() {
  double s = 0;
  for (const Proc& p : program_tree()) s += p.cpu_s;
  return s;
}

// Resident memory of each process of the program, as "name=MB ...".
std::string rss_each() {
  std::string out;
  for (const Proc& p : program_tree()) {
    // Processes under 1 MB are left out, and the cast drops the fraction: 87.9 is shown as 87.
    if (p.rss_mb >= 1) out += (out.empty() ? "" : " ") + p.name + "=" + std::to_string(static_cast<int>(p.rss_mb));
  }
  return out;
}

// Runs the main loop as the program does, sleeping until something is due,
// for `seconds`: the harness's own waits poll, which would be measured too.
void idle_for(int seconds) {
  // `done` can live on the stack because the function does not return before the timer has set it,
  // and G_SOURCE_REMOVE keeps the timer from firing again.
  bool done = false;
  g_timeout_add_seconds(static_cast<guint>(seconds), [](gpointer p) -> gboolean {
    *static_cast<bool*>(p) = true;
    return G_SOURCE_REMOVE;
  }, &done);
  while (!done) g_main_context_iteration(nullptr, TRUE);
}

// CPU-seconds the program's processes burn in `seconds` of doing nothing
// (the main loop keeps running), once the page has settled: its transitions
// done and its decorations at rest; a child that ends in between is not counted.
void report_idle(Harness& h, const std::string& what, int seconds = 20) {
  h.settle();
  // A condition that never holds turns this into a plain wait of 8 s with the main loop running.
  h.pump_until([] { return false; }, std::chrono::seconds(8));
  // Read before the measured span, so that the script's own cost stays out of it. CSS transitions
  // have no animationName and are listed as "transition".
  Result<Json> moving = h.eval_js(
      "return document.getAnimations().filter((a) => a.playState === 'running').map((a) => a.animationName || 'transition').join(' ')");
  // cpu_s is a running total for each process, so the figures at the start are kept by pid and
  // subtracted at the end.
  std::map<int, Proc> before;
  for (const Proc& p : program_tree()) before[p.pid] = p;
  idle_for(seconds);
  double total = 0;
  std::string each;
  for (const Proc& p : program_tree()) {
    // A process that was not there at the start counts with all its time. One that went from 1.20
    // to 1.45 s adds 0.25, which over 20 s is 1.25% of a core.
    const double d = p.cpu_s - (before.count(p.pid) ? before[p.pid].cpu_s : 0);
    total += d;
    // Smaller shares stay in the total but are not named. The cut to five characters turns
    // 0.250000 into 0.250.
    if (d >= 0.005) each += " " + p.name + "=" + std::to_string(d).substr(0, 5);
  }
  std::printf("idle %-44s %5.2f CPU-s in %d s = %4.2f%% of one core (%s; animations running: %s)\n",
              (what + ":").c_str(), total, seconds, 100.0 * total / seconds, each.empty() ? "none" : each.substr(1).c_str(),
              moving.ok() && moving.value() != Json("") ? to_compact(moving.value()).c_str() : "none");
  std::fflush(stdout);
}

// Samples the program's resident memory every 50 ms while it lives.
class PeakRss {
 public:
  PeakRss() : thread_([this] {
    while (!stop_) {
      const double now = tree_rss();
      double seen = peak_.load();
      // Raises the peak only when the new sample is higher: with a peak of 500, a sample of 620
      // replaces it and a later 580 does not. A failed exchange reloads `seen`, so the comparison
      // is made again with the current value.
      while (now > seen && !peak_.compare_exchange_weak(seen, now)) {}
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }) {}
  // The thread uses this object's members, so it is joined before they go. That can take as long
  // as the sleep in progress, about 50 ms, plus a sample.
  ~PeakRss() {
    stop_ = true;
    thread_.join();
  }
  double peak() const { return peak_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<double> peak_{0};
  // Declared last because members are initialised in this order: the thread starts at once and
  // reads stop_ and peak_, which must exist by then.
  std::thread thread_;
};

struct Released {
  double rss_mb;
  // Close to 0 when the memory was low enough at the first look, and 5 or slightly more when the
  // time ran out.
  double waited_s;
};

// Waits, up to 5 s, for the program's memory to come back within 100 MB of
// `level`, as a dropped result's should; the memory when it did or when the
// time ran out.
Released wait_for_release(Harness& h, double level) {
  const auto t0 = std::chrono::steady_clock::now();
  const auto waited = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
  double rss = tree_rss();
  // With a level of 900 MB it waits while the program holds more than 1000 MB. Pumping instead of
  // sleeping keeps the main loop served, since the shell runs in this process. The time is checked
  // only between steps of 250 ms.
  while (rss > level + 100 && waited() < 5) {
    h.pump_until([] { return false; }, std::chrono::milliseconds(250));
    rss = tree_rss();
  }
  return {rss, waited()};
}

// Idle cost, the longest gap of a 16 ms page timer while results load, and
// the memory a result takes and gives back.
TEST(PageBench, IdleFreezeAndMemory) {
  const Json server = test_server_config("bench");
  ASSERT_FALSE(server["host"].get<std::string>().empty()) << "VDB_TEST_MYSQL_* not set";
  Harness h;
  ASSERT_TRUE(h.wait_for("document.querySelector('.welcome') !== null"));
  // Taken before anything is connected, as the figure to hold the later idle reports against.
  report_idle(h, "welcome page");

  ASSERT_TRUE(h.invoke("save_connection", Json{{"cfg", server}}).ok());
  ASSERT_TRUE(h.eval_js(std::string(kHelpers) + "await store().refreshConnections(); await store().connectSaved('bench');").ok());
  ASSERT_TRUE(h.wait_for("document.querySelector('[data-test=\"query-tab\"]') !== null"));

  const std::string db = "bench_idle_" + std::to_string(getpid());
  // Adds columns c1 to c19 and a value for each, so that with column a the table has 20. For row
  // 7, c3 is 'v7.3' filled up with 'pq' to 20 characters, which fits VARCHAR(24).
  std::string wide_cols, wide_values;
  for (int i = 1; i <= 19; ++i) {
    wide_cols += ", c" + std::to_string(i) + " VARCHAR(24)";
    wide_values += ", RPAD(CONCAT('v', seq, '.', " + std::to_string(i) + "), 20, 'pq')";
  }
  // rows1m serves both four-column loads, which differ only in their LIMIT.
  Result<Json> made = h.invoke(
      "execute_write",
      Json{{"sql", "CREATE DATABASE " + db + "; CREATE TABLE " + db +
                       ".rows1m (a INT, b INT, c CHAR(120), d CHAR(60)) CHARACTER SET utf8mb4;"
                       "INSERT INTO " + db + ".rows1m SELECT seq, seq * 7, RPAD(CONCAT('row ', seq, ' '), 120, "
                       "'abcdefgh'), RPAD(CONCAT('d', seq), 60, 'xyz') FROM " + db + ".seq_1_to_1000000;"
                       "CREATE TABLE " + db + ".wide200k (a INT" + wide_cols + ") CHARACTER SET utf8mb4;"
                       "INSERT INTO " + db + ".wide200k SELECT seq" + wide_values + " FROM " + db + ".seq_1_to_200000"},
           {"db", nullptr}});
  ASSERT_TRUE(made.ok()) << made.error();

  // Query tab (with a small result), data tab and monitor tab open.
  ASSERT_TRUE(h.eval_js(std::string(kHelpers) + R"(
    const tab = store().tabs.find((t) => t.kind === 'query');
    tab.sql = 'SELECT 1';
    await store().runQuery(tab.id);
    store().openTable()" + Json(db).dump() + R"(, 'wide200k');
    await painted(() => q('[data-test="data-grid"] tbody tr td') && !store().running);
    store().openMonitor();
    await painted(() => q('[data-test="mon-count"]'));
    const again = store().tabs.find((t) => t.kind === 'query');
    store().activeTabId = again.id;
  )").ok());
  report_idle(h, "query, data and monitor tabs open (query shown)");

  struct Load {
    std::string label;
    std::string select;
    // Text of the first cell once the new result is drawn.
    std::string first;
  };
  const std::vector<Load> loads = {
      {"200,000 x 4", "SELECT a, b, c, d FROM " + db + ".rows1m LIMIT 200000", "1"},
      {"1,000,000 x 4", "SELECT a, b, c, d FROM " + db + ".rows1m LIMIT 1000000", "1"},
      {"200,000 x 20", "SELECT * FROM " + db + ".wide200k LIMIT 200000", "1"},
  };
  for (const Load& load : loads) {
    // The answer's size as it travels.
    Result<Json> size = h.eval_js(R"(
      const res = await fetch('velmora://app/__invoke', { method: 'POST', body: JSON.stringify({ cmd: 'execute', args: { sql: )" +
                                  Json(load.select).dump() + R"(, db: null } }) });
      return (await res.arrayBuffer()).byteLength;
    )");
    // Bytes to MB of 1,048,576 bytes; -1 is printed when the size could not be read.
    const double answer_mb = size.ok() && size.value().is_number() ? size.value().get<double>() / 1048576.0 : -1;
    // Gives the page time to drop the answer just fetched for its size, which would otherwise
    // raise the starting level.
    h.pump_until([] { return false; }, std::chrono::seconds(3));
    const double before = tree_rss();
    double gap = -1, paint = -1, held = 0, peak = 0;
    {
      // Lives only for this block, so the sampling covers the run and the settling after it, and
      // has ended before the release is timed.
      PeakRss sampler;
      // A timer due every 16 ms runs late while the page is busy, so the longest distance between
      // two ticks shows the longest freeze: ticks at 0, 16 and 240 ms give 224. The tab may still
      // show the one-row result of SELECT 1, whose first cell is also 1, so the check asks for
      // more than one row as well. The timer runs on for 500 ms after the paint to catch work that
      // follows it.
      Result<Json> r = h.eval_js(std::string(kHelpers) + R"(
        const tab = store().tabs.find((t) => t.kind === 'query');
        store().activeTabId = tab.id;
        tab.sql = )" + Json(load.select).dump() + R"(;
        await painted(() => q('[data-test="run"]') && !q('[data-test="run"]').disabled);
        let last = performance.now(), gap = 0;
        const timer = setInterval(() => { const n = performance.now(); gap = Math.max(gap, n - last); last = n; }, 16);
        const t0 = performance.now();
        q('[data-test="run"]').click();
        await painted(() => tab.results.length === 1 && tab.results[0].rows.length > 1 &&
                            firstCell('[data-test="result-grid"]') === )" + Json(load.first).dump() + R"();
        const paint = performance.now() - t0;
        await new Promise((r) => setTimeout(r, 500));
        clearInterval(timer);
        return [gap, paint];
      )");
      EXPECT_TRUE(r.ok()) << r.error();
      if (r.ok()) {
        gap = r.value()[0].get<double>();
        paint = r.value()[1].get<double>();
      }
      h.pump_until([] { return false; }, std::chrono::seconds(2));
      // Read after 2 s of settling, while the result is still in the tab.
      held = tree_rss();
      peak = sampler.peak();
    }
    // The next run replaces the result.
    ASSERT_TRUE(h.eval_js(std::string(kHelpers) + R"(
      const tab = store().tabs.find((t) => t.kind === 'query');
      tab.sql = 'SELECT 1';
      await store().runQuery(tab.id);
    )").ok());
    // The tab holds only a one-row result again, so what remains above the starting level is
    // memory the large result has not given back.
    const Released after = wait_for_release(h, before);
    // The sampler looks only every 50 ms and can miss the highest moment, so the peak printed is
    // never below the memory held.
    std::printf("load %-14s answer %6.1f MB | first page %5.0f ms | longest 16 ms-timer gap %5.0f ms | "
                "RSS before %5.0f, peak %5.0f, holding %5.0f (+%4.0f), after the next run %5.0f MB (%+4.0f, %.1f s) (%s)\n",
                load.label.c_str(), answer_mb, paint, gap, before, std::max(peak, held), held, held - before,
                after.rss_mb, after.rss_mb - before, after.waited_s, rss_each().c_str());
    std::fflush(stdout);
  }
  // The tab holding a large result closes.
  for (const Load& load : {loads[1], loads[2]}) {
    // The first pass closes the query tab, so the second needs a new one.
    ASSERT_TRUE(h.eval_js(std::string(kHelpers) +
                          "if (!store().tabs.some((t) => t.kind === 'query')) store().newQueryTab();").ok());
    h.pump_until([] { return false; }, std::chrono::seconds(3));
    const double before = tree_rss();
    // Runs through the store without a click, as only memory is measured here. The script returns
    // the row count, not the rows, which keeps a second copy of the result from being sent back.
    Result<Json> r = h.eval_js(std::string(kHelpers) + R"(
      const tab = store().tabs.find((t) => t.kind === 'query');
      tab.sql = )" + Json(load.select).dump() + R"(;
      await store().runQuery(tab.id);
      return tab.results[0].rows.length;
    )");
    EXPECT_TRUE(r.ok()) << r.error();
    h.pump_until([] { return false; }, std::chrono::seconds(2));
    const double held = tree_rss();
    ASSERT_TRUE(h.eval_js(std::string(kHelpers) +
                          "store().closeTab(store().tabs.find((t) => t.kind === 'query').id);").ok());
    // Compared with the level before the run, this shows whether closing the tab lets go of its
    // result.
    const Released after = wait_for_release(h, before);
    std::printf("tab holding %-14s closed: RSS before the run %5.0f, holding %5.0f (+%4.0f), after closing %5.0f MB "
                "(%+4.0f, %.1f s) (%s)\n",
                load.label.c_str(), before, held, held - before, after.rss_mb, after.rss_mb - before, after.waited_s,
                rss_each().c_str());
    std::fflush(stdout);
  }
  // The loop above closed the query tab, so only the other two are left, after all the loads have
  // come and gone.
  report_idle(h, "after the loads (data and monitor tabs open)");
  (void)h.invoke("drop_database", Json{{"name", db}});
}

}  // namespace
}  // namespace vdb::test
