#include "app/commands/commands.h"

namespace vdb {

void register_connection_commands(Dispatcher& d) { (void)d; }

}  // namespace vdb
