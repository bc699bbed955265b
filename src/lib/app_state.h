#pragma once
// The one record every front-end command (but `scan_photos`) receives, and
// the state table that holds it from the end of set-up on.

#include <memory>
#include <mutex>

#include "lib/pending_requests.h"
#include "queue/queue_db.h"
#include "shared/worker_shared.h"

namespace quorilo {

class ApiClient;

// Each field is a shared handle that the background tasks also hold; the
// record itself has no lock: every handle carries its own.
struct AppState {
  std::shared_ptr<ApiClient> api;
  QueueDbHandle db;
  WorkerSharedHandle worker;
  PendingRequestsHandle pending;
};

using AppStateHandle = std::shared_ptr<const AppState>;

// Where set-up registers `AppState`, standing in for the shell's managed
// state: empty until the registration, and the first record registered stays.
class AppStateSlot {
 public:
  // Stores the record; false (the record dropped) when one is already there.
  bool manage(AppState state);
  // The registered record; null before set-up registered it.
  AppStateHandle get() const;

 private:
  mutable std::mutex mutex_;
  AppStateHandle state_;
};

using AppStateSlotHandle = std::shared_ptr<AppStateSlot>;

}  // namespace quorilo
