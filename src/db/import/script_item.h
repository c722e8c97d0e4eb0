// The messages between the script reader and the import executor, and the
// queue interface the reader writes them to. Plain types; a ScriptQueue
// implementation says its own thread-safety.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vdb {

// One message of the statement queue; moved, never copied.
struct ScriptItem {
  // End: a reader of one part of the script is done (the executor's own marker).
  enum class Kind { Statement, ReadError, End };
  Kind kind = Kind::Statement;
  std::string text;       // the statement, or the read error's message
  uint64_t position = 0;  // bytes of the file consumed through the statement's last line
  // A merged INSERT/REPLACE ... VALUES with well-formed tuples that reads no
  // user variable: the reader has looked at every byte, the executor need not.
  bool plain_insert = false;
  // A table block's INSERT that loads the same in a binary session (see
  // byte_session.h), as its reader found.
  bool same_in_binary = false;
  size_t source = 0;  // which of the executor's readers sent it
};

// Where the reader puts its items.
class ScriptQueue {
 public:
  virtual ~ScriptQueue() = default;
  // Hands `item` on, waiting while the queue is full. False when the receiving
  // side has gone; the item is then dropped.
  virtual bool send(ScriptItem item) = 0;
};

}  // namespace vdb
