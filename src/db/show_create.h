// The CREATE text of one database object, for the definition view and the
// dump writer alike. Safe from any thread; each call uses its own connections.
#pragma once

#include <string>

#include "db/pool.h"
#include "types/result.h"

namespace vdb {

// The CREATE text of the object `name` of kind `kind` (TABLE, VIEW, PROCEDURE,
// FUNCTION, TRIGGER or EVENT in any letter case) in database `db`, as SHOW
// CREATE gives it. A view or routine that SHOW CREATE cannot give is rebuilt
// from information_schema; a table, trigger or event gives "". Fails with
// "unsupported object kind: KIND" for any other kind (nothing is sent), or with
// the error text of a failing information_schema query.
Result<std::string> show_create_object(const Pool& pool, const std::string& db, const std::string& kind,
                                       const std::string& name);

}  // namespace vdb
