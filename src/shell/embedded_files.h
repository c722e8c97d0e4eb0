// The page's files, compiled into the executable by the build (the generated
// table lives in the build tree). Read-only data; safe from any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace vdb::shell {

struct EmbeddedFile {
  const char* path;  // "/index.html", "/assets/index-abc.js", ...
  const char* data;
  size_t size;
};

extern const EmbeddedFile kEmbeddedFiles[];
extern const size_t kEmbeddedFileCount;

// The file served at `path` (leading "/"), or nullptr when there is none.
const EmbeddedFile* find_embedded(std::string_view path);

// The Content-Type to serve `path` with, from its extension. Text types carry
// "; charset=utf-8": without it WebKit reads the UTF-8 files as Latin-1.
const char* content_type_for(std::string_view path);

}  // namespace vdb::shell
