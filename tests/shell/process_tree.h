// The processes of the program under test, for measures of its cost: this
// process and every process below it (WebKit's web and network processes),
// less the private X server, which a desktop would not count as the
// program's. Safe from any thread.
#pragma once

#include <string>
#include <vector>

namespace vdb::test {

struct Proc {
  int pid;
  std::string name;
  double cpu_s;   // user + system time so far
  double rss_mb;  // resident memory now
};

// The program's processes as they are now; never fails (a process that ends
// while it is read is left out).
std::vector<Proc> program_tree();

// The resident memory of all the program's processes together, in MB.
double tree_rss();

}  // namespace vdb::test
