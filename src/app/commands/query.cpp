#include "app/commands/commands.h"

namespace vdb {

void register_query_commands(Dispatcher& d) { (void)d; }

}  // namespace vdb
