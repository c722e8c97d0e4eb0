// Writing a batch of row changes that must each find the row they were made
// for: every statement is preceded by counting statements, and the batch is
// committed only when every count found a row. One call leases one connection
// for its whole run; calls may run side by side.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "db/pool.h"
#include "types/result.h"

namespace vdb {

// One statement of the batch and the counts that must each find at least one
// row before it runs (each a SELECT whose first cell is a count).
struct CheckedStep {
  std::string sql;
  std::vector<std::string> checks;
};

// Runs `steps` in order inside one transaction, after USE `db` when given. A
// step whose checks do not all count a row is skipped, the later steps are
// still checked, and the whole batch is rolled back. Returns
// {"committed":bool,"counts":[[n,...] per step]} (steps after a failed
// statement are not reached), or the first statement's or check's error, the
// transaction rolled back.
Result<std::string> write_checked(const Pool& pool, const std::vector<CheckedStep>& steps,
                                  const std::optional<std::string>& db);

}  // namespace vdb
