#include "app/commands/commands.h"

namespace vdb {

void register_store_commands(Dispatcher& d) { (void)d; }

}  // namespace vdb
