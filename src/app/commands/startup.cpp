#include "app/commands/commands.h"

namespace vdb {

void register_startup_commands(Dispatcher& d) { (void)d; }

}  // namespace vdb
