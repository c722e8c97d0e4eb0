// The sync request reader over arbitrary JSON: it never crashes, every
// rejection has a text, and a request it reads is read again the same from
// its object and array forms.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "db/sync/sync_request.h"
#include "fuzz_check.h"
#include "types/json.h"

namespace {

// Turns the fuzzer's bytes into JSON, reads a sync request from it, writes that request out as an
// array and reads it back. Input that does not parse, or that the reader refuses, ends the run
// early; otherwise both requests have to agree. The array is positional, nine values in the order
// the reader takes them, so a new request field belongs in the array and in same() together.
vdb::Json routines_json(const std::vector<vdb::Routine>& list) {
  vdb::Json out = vdb::Json::array();
  for (const vdb::Routine& r : list) out.push_back(vdb::Json::array({r.name, r.kind}));
  return out;
}

bool same(const vdb::SyncRequest& a, const vdb::SyncRequest& b) {
  if (a.routines.size() != b.routines.size()) return false;
  for (size_t i = 0; i < a.routines.size(); ++i) {
    if (a.routines[i].name != b.routines[i].name || a.routines[i].kind != b.routines[i].kind) return false;
  }
  return a.sourceDb == b.sourceDb && a.targetConn == b.targetConn && a.targetDb == b.targetDb &&
         a.createTarget == b.createTarget && a.tables == b.tables && a.views == b.views &&
         a.structureOnly == b.structureOnly && a.rowLimit == b.rowLimit;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vdb::Result<vdb::Json> parsed = vdb::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed.ok()) return 0;
  vdb::Result<vdb::SyncRequest> r = vdb::read_sync_request(*parsed);
  if (!r.ok()) {
    FUZZ_CHECK(!r.error().empty());
    return 0;
  }
  // A request without a row limit puts null in the last place, which keeps it apart from a limit
  // of 0.
  const vdb::Json limit = r->rowLimit ? vdb::Json(*r->rowLimit) : vdb::Json();
  vdb::Json arr = vdb::Json::array({r->sourceDb, r->targetConn, r->targetDb, r->createTarget, r->tables, r->views,
                                    routines_json(r->routines), r->structureOnly, limit});
  vdb::Result<vdb::SyncRequest> again = vdb::read_sync_request(arr);
  FUZZ_CHECK(again.ok() && same(*r, *again));
  return 0;
}
