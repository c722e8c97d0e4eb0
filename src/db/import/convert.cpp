#include "db/import/convert.h"

namespace vdb {

// The rewrite passes are not written yet: statements pass through unchanged.
std::string convert_to_mysql(std::string_view sql) { return std::string(sql); }

}  // namespace vdb
