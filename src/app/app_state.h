// The one application state, shared by every command for the life of the
// process. The slot is guarded by its own mutex and held only for short steps;
// the cancel flags are atomics a job may keep a reference to.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "ai/chat.h"
#include "ai/maker_service.h"
#include "crypto/secret_cipher.h"
#include "db/pool.h"
#include "types/result.h"

namespace vdb {

struct AppState {
  AppState(std::filesystem::path dir, SecretCipher c) : data_dir(std::move(dir)), cipher(std::move(c)) {}

  const std::filesystem::path data_dir;
  const SecretCipher cipher;

  std::mutex slot_mu;
  std::optional<Pool> slot;  // guarded by slot_mu

  std::shared_ptr<std::atomic<bool>> import_cancel = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> export_cancel = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> sync_cancel = std::make_shared<std::atomic<bool>>(false);

  // The outside services. Tests point them at local servers before the first
  // command; nothing changes them afterwards.
  ChatTransport ai_transport;
  MakerService maker = built_in_maker_service();
};

// A copy of the connected server's pool, or "not connected".
Result<Pool> current_pool(AppState& state);

}  // namespace vdb
