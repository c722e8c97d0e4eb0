// Registration of each subsystem's commands with the dispatcher. Called once,
// from Core::start, before any call is dispatched.
#pragma once

#include "app/dispatcher.h"

namespace vdb {

void register_startup_commands(Dispatcher& d);     // app_version, close_splashscreen, cancel_sync
void register_store_commands(Dispatcher& d);       // saved connections and settings
void register_connection_commands(Dispatcher& d);  // connect, connect_saved, test_connection, disconnect
void register_query_commands(Dispatcher& d);       // execute*, browse, count_rows
void register_catalog_commands(Dispatcher& d);     // metadata commands
void register_ai_commands(Dispatcher& d);          // AI requests, update check, feedback
void register_export_commands(Dispatcher& d);      // export_dump, cancel_export
void register_import_commands(Dispatcher& d);      // import_sql_file, cancel_import
void register_sync_commands(Dispatcher& d);        // sync_objects

}  // namespace vdb
