/*
 * Shortens index keys that would take too many bytes by giving their string columns prefix
 * lengths. The entry point splits a table's column list into items, gathers the column definitions
 * first, then passes each index item with that map to the key fixer. The fixer parses the key
 * parts, estimates their bytes, divides what the non-string parts leave among the string parts,
 * and writes the key list back. An empty optional from it means the item stays as it is.
 */
#include "db/import/key_length.h"

#include <algorithm>
#include <charconv>

#include "db/import/patterns.h"
#include "db/sql_text.h"

namespace vdb {

namespace {

using convert_detail::compile_pattern;

VDB_CONVERT_PATTERN(key_part_pattern, "`([^`]+)`\\s*(?:\\(\\s*(\\d+)\\s*\\))?")

constexpr uint32_t kKeyLimit = 3072;
// Bytes held back only when prefixes are handed out, not when a key is tested: a key of 3,060
// bytes is left alone, while a rewritten one aims for 3,056.
constexpr uint32_t kMargin = 16;

bool starts_index_item(std::string_view item) {
  // Twelve bytes cover the longest lead, "PRIMARY KEY" with its 11, so the rest of the item is not
  // copied.
  std::string head(trim_white_space(item).substr(0, 12));
  for (char& c : head) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  for (std::string_view lead : {"PRIMARY KEY", "UNIQUE KEY", "UNIQUE (", "KEY ", "KEY`", "KEY(", "INDEX "}) {
    if (head.compare(0, lead.size(), lead) == 0) return true;
  }
  return false;
}

std::vector<KeyPart> key_parts_of(std::string_view list) {
  std::vector<KeyPart> parts;
  re2::StringPiece input(list.data(), list.size());
  re2::StringPiece name, prefix;
  // Each match is cut off the front of the input, so text between parts, such as commas, is
  // skipped.
  while (RE2::FindAndConsume(&input, key_part_pattern(), &name, &prefix)) {
    KeyPart p;
    p.name = std::string(name.data(), name.size());
    // An optional group that took no part in the match has null data, which tells "no number" from
    // a number.
    if (prefix.data() != nullptr) {
      uint32_t n = 0;
      auto r = std::from_chars(prefix.data(), prefix.data() + prefix.size(), n);
      // A number too big for 32 bits fails here, and the part then counts as having no prefix.
      if (r.ec == std::errc() && r.ptr == prefix.data() + prefix.size()) {
        p.has_prefix = true;
        p.prefix = n;
      }
    }
    parts.push_back(std::move(p));
  }
  return parts;
}

// The item with its key list rewritten, or nothing when the key fits.
std::optional<std::string> fix_one_key(std::string_view item, const std::unordered_map<std::string, ColumnDef>& columns,
                                       uint32_t bytes_per_char) {
  const auto parens = find_outer_parens(item);
  if (!parens) return std::nullopt;
  const auto [o, c] = *parens;
  const std::vector<KeyPart> parts = key_parts_of(item.substr(o + 1, c - o - 1));

  // Unsigned 32-bit sums, as the declared lengths of real tables never reach their limit.
  uint32_t fixed = 0, strbytes = 0;
  for (const KeyPart& p : parts) {
    auto it = columns.find(p.name);
    // A name with no parsed definition adds nothing to the estimate and gets no new prefix.
    if (it == columns.end()) continue;
    if (it->second.is_string) {
      strbytes += (p.has_prefix ? p.prefix : it->second.length) * bytes_per_char;
    } else {
      fixed += it->second.bytes;
    }
  }
  if (fixed + strbytes <= kKeyLimit) return std::nullopt;

  // Both steps stop at 0 because unsigned subtraction would wrap to a huge budget.
  uint32_t budget = fixed > kKeyLimit ? 0 : kKeyLimit - fixed;
  budget = budget < kMargin ? 0 : budget - kMargin;
  uint32_t chars_left = budget / bytes_per_char;

  std::vector<size_t> strings = string_key_parts(parts, columns);
  auto length_of = [&](size_t i) { return columns.at(parts[i].name).length; };
  // Shortest first, so that what a short column doesn't need goes to the longer ones. With 4 bytes
  // per character, lengths 255 and 1000 share 764 characters: the first is offered 382 and takes
  // 255, the second gets the remaining 509.
  std::stable_sort(strings.begin(), strings.end(), [&](size_t a, size_t b) { return length_of(a) < length_of(b); });
  std::vector<std::optional<KeyPrefix>> allocation(parts.size());
  uint32_t remaining = static_cast<uint32_t>(strings.size());
  for (size_t i : strings) {
    const uint32_t len = length_of(i) == 0 ? 1 : length_of(i);
    const uint32_t share = chars_left / remaining;
    const uint32_t n = std::max<uint32_t>(1, std::min(share, len));
    // The minimum of 1 can exceed what is left once the budget runs out, hence the clamp.
    chars_left = n > chars_left ? 0 : chars_left - n;
    allocation[i] = KeyPrefix{n < length_of(i), n};
    --remaining;
  }

  std::string out(item.substr(0, o));
  out += '(';
  const std::vector<std::string> rendered = render_key_parts(parts, allocation);
  for (size_t i = 0; i < rendered.size(); ++i) {
    if (i > 0) out += ", ";
    out += rendered[i];
  }
  out += ')';
  out.append(item.substr(c + 1));
  return out;
}

}  // namespace

// Only names present in the map are returned, which the caller relies on when it looks up lengths
// with at().
std::vector<size_t> string_key_parts(const std::vector<KeyPart>& parts,
                                     const std::unordered_map<std::string, ColumnDef>& columns) {
  std::vector<size_t> out;
  for (size_t i = 0; i < parts.size(); ++i) {
    auto it = columns.find(parts[i].name);
    if (it != columns.end() && it->second.is_string) out.push_back(i);
  }
  return out;
}

std::vector<std::string> render_key_parts(const std::vector<KeyPart>& parts,
                                          const std::vector<std::optional<KeyPrefix>>& allocation) {
  std::vector<std::string> out;
  out.reserve(parts.size());
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string text = "`" + parts[i].name + "`";
    // A part without an allocation, or past the end of a shorter vector, keeps its own prefix.
    if (i < allocation.size() && allocation[i].has_value()) {
      if (allocation[i]->shortened) text += "(" + std::to_string(allocation[i]->n) + ")";
    } else if (parts[i].has_prefix) {
      text += "(" + std::to_string(parts[i].prefix) + ")";
    }
    out.push_back(std::move(text));
  }
  return out;
}

std::string fix_index_key_lengths(std::string_view sql, int bytes_per_char) {
  const auto parens = find_outer_parens(sql);
  if (!parens) return std::string(sql);
  const auto [open, close] = *parens;
  const std::string_view list = sql.substr(open + 1, close - open - 1);
  const std::vector<ItemRange> ranges = split_top_level_items(list);

  std::unordered_map<std::string, ColumnDef> columns;
  std::vector<std::string> items;
  items.reserve(ranges.size());
  // This pass must finish before any key is examined, since the estimate needs every column's
  // definition.
  for (const ItemRange& r : ranges) {
    items.emplace_back(list.substr(r.first, r.second - r.first));
    if (!is_column_item(items.back())) continue;
    if (std::optional<ColumnDef> def = parse_column_def(items.back())) columns[def->name] = std::move(*def);
  }
  bool changed = false;
  for (std::string& item : items) {
    if (item.empty() || !starts_index_item(item)) continue;
    if (std::optional<std::string> fixed = fix_one_key(item, columns, static_cast<uint32_t>(bytes_per_char))) {
      item = std::move(*fixed);
      changed = true;
    }
  }
  // When no key changed, the input is copied as is instead of being rebuilt from its items.
  return changed ? join_column_list(sql, open, close, items) : std::string(sql);
}

}  // namespace vdb
