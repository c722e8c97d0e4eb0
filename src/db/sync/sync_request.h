// The request of `sync_objects` and how it is read from the call's JSON.
// Plain value type and pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "types/json.h"
#include "types/records.h"
#include "types/result.h"

namespace vdb {

struct SyncRequest {
  std::string sourceDb;
  std::string targetConn;
  std::string targetDb;
  bool createTarget = false;
  std::vector<std::string> tables;
  std::vector<std::string> views;
  std::vector<Routine> routines;
  bool structureOnly = false;
  std::optional<int64_t> rowLimit;
};

// Reads a request from an object (keys by name, others skipped; rowLimit may
// be missing or null) or an array of nine values, or gives the reader's error
// text ("missing field `targetDb`", "invalid length 8, expected struct
// SyncRequest with 9 elements", ...).
Result<SyncRequest> read_sync_request(const Json& v);

// rowLimit's value: null is no limit, an integer within the signed 64-bit
// range is the limit; anything else gives the reader's error text.
Result<std::optional<int64_t>> read_row_limit_value(const Json& v);

}  // namespace vdb
