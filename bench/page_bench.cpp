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
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/shell/e2e_support.h"
#include "tests/shell/harness.h"

namespace vdb::test {
namespace {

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
    const td = q(sel + ' tbody tr td');
    return td ? td.innerText.trim() : '';
  };
)JS";

int runs() {
  const char* v = std::getenv("VDB_BENCH_RUNS");
  return v != nullptr ? std::max(1, std::atoi(v)) : 5;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double measure(Harness& h, const std::string& body) {
  Result<Json> r = h.eval_js(std::string(kHelpers) + body);
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() && r.value().is_number() ? r.value().get<double>() : -1;
}

TEST(PageBench, QueryAndDataTab) {
  const Json server = test_server_config("bench");
  ASSERT_FALSE(server["host"].get<std::string>().empty()) << "VDB_TEST_MYSQL_* not set";
  Harness h;
  ASSERT_TRUE(h.wait_for("document.querySelector('.welcome') !== null"));
  // The page connects through its store, as a click on a saved connection does.
  ASSERT_TRUE(h.invoke("save_connection", Json{{"cfg", server}}).ok());
  ASSERT_TRUE(h.eval_js(std::string(kHelpers) + "await store().refreshConnections(); await store().connectSaved('bench');").ok());
  ASSERT_TRUE(h.wait_for("document.querySelector('[data-test=\"query-tab\"]') !== null"));

  const std::string db = "bench_page_" + std::to_string(getpid());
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
    channel_ms.push_back(measure(h, R"(
      const t0 = performance.now();
      await window.__velmora.invoke('execute', { sql: )" + Json(select).dump() + R"(, db: null });
      return performance.now() - t0;
    )"));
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
    frame_ms.push_back(measure(h, R"(
      const t0 = performance.now();
      for (let i = 0; i < 10; i++) await new Promise((r) => requestAnimationFrame(r));
      return (performance.now() - t0) / 10;
    )"));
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
    page_ms.push_back(measure(h, R"(
      const t0 = performance.now();
      qa('.n-pagination-item').find((e) => e.innerText.trim() === '2').click();
      await painted(() => firstCell('[data-test="result-grid"]') === '101');
      return performance.now() - t0;
    )"));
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
    data_answer_ms.push_back(measure(h, "return window.__answerMs"));
    data_dom_ms.push_back(measure(h, "return window.__domMs"));
  }
  {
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

}  // namespace
}  // namespace vdb::test
