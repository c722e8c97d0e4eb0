// Script plumbing for the importer's tests and fuzz targets: a script held in
// memory as the reader's byte source, and a queue that keeps what the reader
// sends. Owned by one thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "db/import/script_reader.h"

namespace vdb::test {

// `script`, handed out at most `chunk` bytes per read; a read at `fail_at` fails.
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string_view script, size_t chunk = kAll, size_t fail_at = kAll)
      : script_(script), chunk_(chunk), fail_at_(fail_at) {}
  Result<size_t> read(char* buf, size_t n) override {
    if (at_ >= fail_at_) return Error{"Input/output error (os error 5)"};
    size_t take = std::min({n, chunk_, script_.size() - at_, fail_at_ - at_});
    std::copy_n(script_.data() + at_, take, buf);
    at_ += take;
    return take;
  }

 private:
  static constexpr size_t kAll = std::numeric_limits<size_t>::max();
  std::string_view script_;
  size_t chunk_;
  size_t fail_at_;
  size_t at_ = 0;
};

// Keeps every item, in order; refuses items past the first `accept`.
class CollectQueue : public ScriptQueue {
 public:
  explicit CollectQueue(size_t accept = std::numeric_limits<size_t>::max()) : accept_(accept) {}
  bool send(ScriptItem item) override {
    if (items.size() >= accept_) return false;
    items.push_back(std::move(item));
    return true;
  }
  std::vector<ScriptItem> items;

 private:
  size_t accept_;
};

}  // namespace vdb::test
