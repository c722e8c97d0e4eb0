/*
 * Reads /proc for the parent, CPU time and resident memory of each process, then keeps those whose
 * chain of parents reaches the calling process. Entries that cannot be read are left out. Nothing
 * is kept between calls, so the memory total comes from a new snapshot.
 */
#include "tests/shell/process_tree.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace vdb::test {

std::vector<Proc> program_tree() {
  std::map<int, int> parent;
  std::map<int, Proc> all;
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string n = e.path().filename();
    if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // A process name may itself hold blanks or parentheses, so the last ')' ends it; the state
    // follows two characters later.
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    long ppid = 0, utime = 0, stime = 0, skip = 0;
    rest >> state >> ppid;
    // Between ppid and utime lie nine fields, pgrp to cmajflt; another count would read fault
    // counters as CPU time.
    for (int i = 0; i < 9; ++i) rest >> skip;
    rest >> utime >> stime;
    double rss = 0;
    std::ifstream status(e.path() / "status");
    for (std::string l; std::getline(status, l);) {
      if (l.rfind("VmRSS:", 0) == 0) rss = std::atof(l.c_str() + 6) / 1024.0;
    }
    const int pid = std::atoi(n.c_str());
    parent[pid] = static_cast<int>(ppid);
    all[pid] = Proc{pid, line.substr(open + 1, close - open - 1), (utime + stime) / tick, rss};
  }
  std::vector<Proc> out;
  for (const auto& [pid, p] : all) {
    if (p.name == "Xvfb") continue;
    for (int up = pid; up > 1; up = parent.count(up) ? parent[up] : 0) {
      if (up == getpid()) {
        out.push_back(p);
        break;
      }
    }
  }
  return out;
}

double tree_rss() {
  double s = 0;
  for (const Proc& p : program_tree()) s += p.rss_mb;
  return s;
}

}  // namespace vdb::test
