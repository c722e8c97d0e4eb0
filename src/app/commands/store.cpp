// list_connections, save_connection, delete_connection, get_settings,
// set_settings: quick commands over the two data files.
#include <algorithm>

#include "app/commands/commands.h"
#include "app/stores.h"

namespace vdb {

namespace {

// Takes no StoreLock: saves replace the file as a whole, so a read alone sees one complete list.
Result<std::string> list_connections(const Args&, CallContext& ctx) {
  std::vector<ConnectionConfig> out;
  for (const StoredConnection& s : load_connections(ctx.state.data_dir)) {
    // The sealed password never leaves the native half.
    out.push_back(ConnectionConfig{s.name, s.host, s.port, s.user, "", s.defaultDb});
  }
  return json_answer(to_json(out));
}

// Adds a connection or replaces the first one with exactly the same name; a changed name therefore
// makes a new entry and leaves the old one in place.
Result<std::string> save_connection(const Args& args, CallContext& ctx) {
  VDB_TRY(cfg, args.record("cfg", connection_config_reader()));
  // Held from the load to the end of the save; otherwise two saves could start from the same list
  // and the later one would drop the other's change.
  StoreLock lock(ctx.state.data_dir);
  std::vector<StoredConnection> list = load_connections(ctx.state.data_dir);
  auto found = std::find_if(list.begin(), list.end(), [&](const StoredConnection& s) { return s.name == cfg.name; });

  // An empty password means "unchanged": the page never sees the stored one.
  std::string passwordEnc;
  // Three cases: a given password is sealed, an empty one keeps the sealed text of the entry
  // found, and an empty one under a new name stores an empty text.
  if (!cfg.password.empty()) {
    VDB_TRY(sealed, ctx.state.cipher.encrypt_secret(cfg.password));
    passwordEnc = std::move(sealed);
  } else if (found != list.end()) {
    passwordEnc = found->passwordEnc;
  }
  StoredConnection entry{cfg.name, cfg.host, cfg.port, cfg.user, std::move(passwordEnc), cfg.defaultDb};
  if (found != list.end()) {
    *found = std::move(entry);
  } else {
    list.push_back(std::move(entry));
  }
  if (Status s = save_connections(ctx.state.data_dir, list); !s.ok()) return s.take_error();
  return json_answer(nullptr);
}

Result<std::string> delete_connection(const Args& args, CallContext& ctx) {
  VDB_TRY(name, args.text("name"));
  StoreLock lock(ctx.state.data_dir);
  std::vector<StoredConnection> list = load_connections(ctx.state.data_dir);
  // Removes every entry of that name. An unknown name is no error: the list is written back
  // unchanged and the answer is null.
  std::erase_if(list, [&](const StoredConnection& s) { return s.name == name; });
  if (Status s = save_connections(ctx.state.data_dir, list); !s.ok()) return s.take_error();
  return json_answer(nullptr);
}

Result<std::string> get_settings(const Args&, CallContext& ctx) {
  AppSettings settings = load_settings(ctx.state.data_dir);
  // A stored key that does not open is passed on as it stands, so a key written into the file as
  // plain text still works.
  settings.aiApiKey = ctx.state.cipher.decrypt_or_keep(settings.aiApiKey);
  return json_answer(to_json(settings));
}

Result<std::string> set_settings(const Args& args, CallContext& ctx) {
  VDB_TRY(settings, args.record("settings", app_settings_reader()));
  // Sealed before the lock is taken, so a failure leaves the file untouched. An empty key is
  // stored as empty and so clears the saved one, unlike an empty password in save_connection.
  VDB_TRY(sealed, ctx.state.cipher.encrypt_secret(settings.aiApiKey));
  settings.aiApiKey = std::move(sealed);
  StoreLock lock(ctx.state.data_dir);
  if (Status s = save_settings(ctx.state.data_dir, settings); !s.ok()) return s.take_error();
  return json_answer(nullptr);
}

}  // namespace

void register_store_commands(Dispatcher& d) {
  d.add("list_connections", RunKind::Quick, list_connections);
  d.add("save_connection", RunKind::Quick, save_connection);
  d.add("delete_connection", RunKind::Quick, delete_connection);
  d.add("get_settings", RunKind::Quick, get_settings);
  d.add("set_settings", RunKind::Quick, set_settings);
}

}  // namespace vdb
