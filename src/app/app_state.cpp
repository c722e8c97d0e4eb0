/*
 * Copies the pool out under slot_mu, so callers query without holding it.
 */
#include "app/app_state.h"

namespace vdb {

Result<Pool> current_pool(AppState& state) {
  std::lock_guard<std::mutex> lock(state.slot_mu);
  if (!state.slot.has_value()) return Error{"not connected"};
  return *state.slot;
}

}  // namespace vdb
