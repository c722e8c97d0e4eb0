#include "app/commands/commands.h"

namespace vdb {

void register_catalog_commands(Dispatcher& d) { (void)d; }

}  // namespace vdb
