// What the data tab needs to find a loaded row again besides the cell texts:
// which cells are SQL NULL (the text "NULL" may be a value), and the exact
// stored value of cells whose text is not that value (floating point numbers
// shown in their shortest form, bytes shown as text or a hex preview). One
// collector belongs to one call; no shared state.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/cell_render.h"
#include "db/run_statement.h"

namespace vdb {

// Binary values up to this many bytes travel whole as hex; longer ones as
// their length and SHA-256, so a page of blobs stays small.
inline constexpr size_t kExactBytesWhole = 1024;

// The exact form of one non-NULL cell, or the empty text when its rendered
// text already is its stored value: "f:" and a number in exponent form that
// reads back as the same double (FLOAT and DOUBLE); "x:" and the lowercase hex
// of every byte (bytes, BIT); "h:", the byte length, ":" and the SHA-256 hex
// of bytes longer than kExactBytesWhole. Never fails.
std::string exact_cell_form(const ColumnDesc& column, const CellValue& value);

// Forwards a statement's result to `inner` and gathers, per row, the indexes
// of its NULL cells and the exact forms of its other cells.
class RowLocatorSink : public ResultSink {
 public:
  explicit RowLocatorSink(ResultSink& inner) : inner_(inner) {}

  void columns(const std::vector<std::string>& names) override { inner_.columns(names); }
  void row(std::span<const std::string_view> cells) override { inner_.row(cells); }
  void row_values(std::span<const ColumnDesc> columns, std::span<const CellValue> values) override;

  // Appends `,"nulls":[[k,...],...],"exact":[{"k":"form",...},...]` (one entry
  // per row, in row order) for the end of a QueryResult record.
  void append_members(std::string& out) const;

 private:
  ResultSink& inner_;
  std::string nulls_ = "[";
  std::string exact_ = "[";
  bool first_ = true;
};

}  // namespace vdb
