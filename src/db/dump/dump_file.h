// A dump file or part file being written: a 256 KiB buffer in front of the
// file, a size the writer can cut back to (so a failed object leaves nothing
// of itself), and file errors as the operating system's message. A file made
// by create_beside is private until commit_as puts it in place, and is deleted
// when it dies uncommitted. A part made by in_memory has no file until it
// grows past its limit. One DumpFile belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "types/result.h"

namespace vdb {

// Bytes gathered before they go to the file, and the chunk a merge copies.
inline constexpr size_t kDumpBufferSize = 262'144;

class DumpFile {
 public:
  // Creates the file at `path`, or empties an existing one. Fails with
  // "cannot create PATH: " and the system's message.
  static Result<std::unique_ptr<DumpFile>> create(const std::filesystem::path& path);

  // Creates a new file of a name no one else holds, in the folder where
  // `target` is (or, when `target` is a symbolic link, where the file it
  // names is), hidden and marked with `tag`, so that nothing of the user's is
  // touched until commit_as. Fails with "cannot create PATH: " and the
  // system's message, also when PATH is there but is no regular file.
  static Result<std::unique_ptr<DumpFile>> create_beside(const std::filesystem::path& target, std::string_view tag);

  // A part held in memory until it holds more than `limit` bytes or spill() is
  // called, from then on a private file made as create_beside(target, tag)
  // makes it. Never fails.
  static std::unique_ptr<DumpFile> in_memory(const std::filesystem::path& target, std::string_view tag, size_t limit);

  // Moves a part held in memory into its private file. Fails as
  // create_beside or write(), and every later call with it.
  Status spill();

  // True while the bytes are held in memory only.
  bool in_memory() const { return memory_; }

  // Flushes, closes and renames the file over `target` (resolved as in
  // create_beside), which a reader then sees whole or as it was. Keeps an
  // existing target's permissions. Fails as write(), close(), or with
  // "cannot rename PATH: " and the system's message; the file is deleted then.
  // Error texts of a private file name `target`, not the private name.
  Status commit_as(const std::filesystem::path& target);

  ~DumpFile();  // closes the file; bytes still buffered are lost; an uncommitted private file is deleted
  DumpFile(const DumpFile&) = delete;
  DumpFile& operator=(const DumpFile&) = delete;

  // Appends `bytes`. After the first failed write every call fails with that
  // error ("cannot write PATH: " and the system's message).
  Status write(std::string_view bytes);

  // Hands the buffered bytes to the file (a part held in memory keeps them).
  // Fails as write().
  Status flush();

  // Bytes written so far, buffered ones included.
  uint64_t size() const { return written_ + buffer_.size(); }

  // Forgets everything past the first `size` bytes (size <= size()). Fails
  // with "cannot write PATH: " and the system's message.
  Status cut_back(uint64_t size);

  // Appends the whole file at `part` through a kDumpBufferSize buffer. Fails
  // with "cannot read PART: " and the system's message, or as write().
  Status append_file(const std::filesystem::path& part);

  // Appends what `part` holds: its bytes held in memory, or else its closed
  // file as append_file does. Fails as append_file.
  Status append(const DumpFile& part);

  // Flushes and closes the file (nothing for a part held in memory). Fails as
  // write() or with "cannot close PATH: ...".
  Status close();

  // The first write failure, or "" while the file is sound.
  const std::string& error() const { return error_; }

  const std::filesystem::path& path() const { return path_; }

 private:
  DumpFile(std::filesystem::path path, int fd, bool temporary);
  Status write_out(const char* data, size_t length);
  Error failed(std::string text);

  std::filesystem::path path_;
  std::filesystem::path shown_;  // the path error texts name: the user's, for a private file
  int fd_ = -1;
  std::string buffer_;
  uint64_t written_ = 0;  // bytes handed to the file
  std::string error_;     // the first failure; every later call repeats it
  bool temporary_ = false;  // deleted at the end unless committed
  bool memory_ = false;     // no file yet: every byte is in buffer_
  size_t limit_ = 0;        // bytes a part held in memory may hold
  std::filesystem::path target_;  // where a part held in memory makes its file
  std::string tag_;
};

}  // namespace vdb
