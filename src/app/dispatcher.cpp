/*
 * Keeps the command table and turns each accepted call into one reply. Quick commands run on the
 * caller's thread, task commands as a job on the pool, and both pass through run(), which converts
 * exceptions into error answers. The table has no lock, so registration has to be finished before
 * calls arrive.
 */
#include "app/dispatcher.h"

#include <exception>

namespace vdb {

void Dispatcher::add(std::string name, RunKind kind, Handler handler) {
  table_[std::move(name)] = Entry{kind, std::move(handler)};
}

bool Dispatcher::has(std::string_view name) const { return table_.count(std::string(name)) != 0; }

void Dispatcher::run(const std::string& name, const Entry& entry, const Json& payload,
                     const std::vector<DuplicateKey>& duplicates, CallContext& ctx, const Reply& reply) {
  // The one place where anything unexpected becomes an error answer.
  Result<std::string> r = Error{"internal error"};
  try {
    Args args(name, payload, &duplicates);
    r = entry.handler(args, ctx);
  } catch (const std::exception& e) {
    r = Error{std::string("internal error: ") + e.what()};
  } catch (...) {
    r = Error{"internal error"};
  }
  // Outside the try block, so an exception thrown by the reply itself cannot lead to a second
  // reply.
  if (r.ok()) {
    reply(true, std::move(r).value());
  } else {
    reply(false, r.error());
  }
}

bool Dispatcher::dispatch(std::string_view name, Json payload, Reply reply) {
  return dispatch(name, std::move(payload), {}, std::move(reply));
}

bool Dispatcher::dispatch(std::string_view name, Json payload, std::vector<DuplicateKey> duplicates, Reply reply) {
  auto it = table_.find(std::string(name));
  if (it == table_.end()) return false;
  const Entry* entry = &it->second;
  if (entry->kind == RunKind::Quick) {
    run(it->first, *entry, payload, duplicates, ctx_, reply);
    return true;
  }
  // The job outlives the caller's `name` view, so it uses the table's own key. Pointers to
  // unordered_map elements survive rehashing and stay valid as long as the entry is not erased.
  const std::string* key = &it->first;
  ctx_.runtime.submit([key, entry, payload = std::move(payload), duplicates = std::move(duplicates),
                       reply = std::move(reply), this]() mutable {
    run(*key, *entry, payload, duplicates, ctx_, reply);
  });
  return true;
}

Result<std::string> json_answer(const Json& value) { return to_compact(value); }

std::string command_not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

}  // namespace vdb
