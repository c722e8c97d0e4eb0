// Running an object's CREATE text under the session settings the object was
// made with. SHOW CREATE gives a routine's, trigger's or event's sql_mode and
// an event's time zone; running the text under the pool's own settings would
// change what it means (`||` under PIPES_AS_CONCAT, an event's STARTS moved by
// the zone offset). Safe from any thread; each call uses its own connection.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "db/execute.h"
#include "db/pool.h"
#include "types/result.h"

namespace vdb {

// True when `mode` may stand inside a quoted SET sql_mode value: ASCII letters,
// digits, underscores and commas only (the empty text included).
bool is_sql_mode_text(std::string_view mode);

// True when `zone` may stand inside a quoted SET time_zone value: a non-empty
// run of ASCII letters, digits and _ / + - : .
bool is_time_zone_text(std::string_view zone);

// Sends `sql` whole, as one text query in database `db` (several statements
// allowed, as execute_raw does), after setting the session's sql_mode and
// time_zone to `sql_mode` and `time_zone`, each only when given. The connection
// is closed afterwards rather than lent again, so no other call sees the
// changed session. Returns the compact JSON QueryResult "OK" with the affected
// rows, "invalid sql_mode: M" / "invalid time zone: Z" (nothing sent), or the
// server's error text.
Result<std::string> execute_definition(const Pool& pool, std::string_view sql, const std::string& db,
                                       const std::optional<std::string>& sql_mode,
                                       const std::optional<std::string>& time_zone,
                                       const SteadyNow& now = std::chrono::steady_clock::now);

}  // namespace vdb
