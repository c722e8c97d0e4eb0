/*
 * Turns the JSON of a sync call into a SyncRequest through one shared table, whose rows tie a key
 * to a member and to the function that converts its value.
 */
#include "db/sync/sync_request.h"

#include "types/record_reader.h"

namespace vdb {

namespace {

// Binds read_routine as the element reader, giving the one-argument form a table row takes.
Result<std::vector<Routine>> read_routine_list(const Json& v) { return read_list_value<Routine>(v, &read_routine); }

const RecordReader<SyncRequest>& sync_request_reader() {
  // Built once, even if threads race on the first call. Row order matters: an array carries no
  // keys, so position decides the member.
  static const RecordReader<SyncRequest> reader =
      RecordReader<SyncRequest>("struct SyncRequest")
          .field("sourceDb", Need::Required, &SyncRequest::sourceDb, &read_text_value)
          .field("targetConn", Need::Required, &SyncRequest::targetConn, &read_text_value)
          .field("targetDb", Need::Required, &SyncRequest::targetDb, &read_text_value)
          .field("createTarget", Need::Required, &SyncRequest::createTarget, &read_flag_value)
          .field("tables", Need::Required, &SyncRequest::tables, &read_text_list_value)
          .field("views", Need::Required, &SyncRequest::views, &read_text_list_value)
          .field("routines", Need::Required, &SyncRequest::routines, &read_routine_list)
          .field("structureOnly", Need::Required, &SyncRequest::structureOnly, &read_flag_value)
          .field("rowLimit", Need::DefaultInObject, &SyncRequest::rowLimit, &read_row_limit_value);
  return reader;
}

}  // namespace

Result<std::optional<int64_t>> read_row_limit_value(const Json& v) {
  // Tested before read_i64 because null is a success here, holding an empty optional.
  if (v.is_null()) return std::optional<int64_t>();
  Result<int64_t> n = read_i64(v);
  if (!n.ok()) return n.take_error();
  // The sign is not checked: 0 and -5 come back as limits.
  return std::optional<int64_t>(*n);
}

Result<SyncRequest> read_sync_request(const Json& v) { return sync_request_reader().read(v); }

}  // namespace vdb
