/*
 * Guards the one AppState record with a mutex; the first manage call wins and later ones return
 * false.
 */
#include "lib/app_state.h"

#include <utility>

namespace quorilo {

bool AppStateSlot::manage(AppState state) {
  std::lock_guard lock(mutex_);
  if (state_) return false;
  state_ = std::make_shared<const AppState>(std::move(state));
  return true;
}

AppStateHandle AppStateSlot::get() const {
  std::lock_guard lock(mutex_);
  return state_;
}

}  // namespace quorilo
