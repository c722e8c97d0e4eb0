/*
 * Finds the page's built-in files by request path and picks a content type from the path's ending.
 * The two lookups are independent, so a path with no file still gets a type.
 */
#include "shell/embedded_files.h"

#include <string>
#include <unordered_map>

namespace vdb::shell {

const EmbeddedFile* find_embedded(std::string_view path) {
  // Built on first use; the table is immutable, so a function-local static is enough.
  static const std::unordered_map<std::string_view, const EmbeddedFile*> index = [] {
    std::unordered_map<std::string_view, const EmbeddedFile*> m;
    // The keys view the table's own strings, so no path is copied. emplace keeps the first entry
    // if a path occurs twice.
    for (size_t i = 0; i < kEmbeddedFileCount; ++i) m.emplace(kEmbeddedFiles[i].path, &kEmbeddedFiles[i]);
    return m;
  }();
  auto it = index.find(path);
  return it == index.end() ? nullptr : it->second;
}

const char* content_type_for(std::string_view path) {
  struct Kind {
    std::string_view ext;
    const char* type;
  };
  static constexpr Kind kKinds[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json; charset=utf-8"},
      {".map", "application/json; charset=utf-8"},
      {".svg", "image/svg+xml; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".wasm", "application/wasm"},
  };
  for (const Kind& k : kKinds) {
    // The size check must come first: for a path shorter than the extension the subtraction would
    // wrap and substr would throw. For "/a.js" it compares from 5 - 3 = 2, which is ".js". Case
    // matters, so "/a.JS" falls through to the default.
    if (path.size() >= k.ext.size() && path.substr(path.size() - k.ext.size()) == k.ext) return k.type;
  }
  return "application/octet-stream";
}

}  // namespace vdb::shell
