#include "lib/setup.h"

#include <utility>

#include "api/api_client.h"
#include "lib/signed_out_handler.h"
#include "platform/app_folders.h"
#include "platform/private_files.h"
#include "queue/account.h"
#include "queue/queue_db.h"
#include "queue/rescanner.h"
#include "queue/worker_start.h"
#include "shared/server_identity.h"
#include "worker/upload_scheduler.h"

namespace quorilo {

namespace fs = std::filesystem;

namespace {

Result<fs::path> create_local_data_folder(const SetupOptions& options) {
  auto folder = options.local_data_folder();
  if (!folder) return folder.error();
  if (auto made = make_private_folder(*folder); !made) return made.error();
  return *folder;
}

Result<QueueDbHandle> open_queue(const SetupOptions& options, const fs::path& local) {
  const std::string file_name = queue_file_name(server_identity(options.base_address));
  auto roaming = options.roaming_data_folder();
  if (!roaming) return roaming.error();
  adopt_roaming_queue(*roaming, local, file_name);
  // After the adoption, whose copies carry the roaming files' modes.
  make_files_private(local);
  return open_queue_db(local, file_name);
}

// Binds the stored account once the session is known, which may take as long
// as the credential store does: in a task, so set-up never waits for the
// keyring. Best effort: a failure leaves the queue unbound. Binding makes
// the account's files claimable, so the scheduler is woken.
void bind_stored_account(const RuntimeHandle& runtime, ApiClientHandle api, QueueDbHandle db,
                         WorkerSharedHandle worker) {
  runtime->tasks().spawn([api, db, worker] {
    if (!api->is_signed_in()) return;
    auto account = get_pref(*db, pref::kAccount);
    if (account && bind_account(*db, *account)) worker->wakeup.notify_one();
  });
}

}  // namespace

SetupOptions default_setup_options() {
  SetupOptions options;
  options.local_data_folder = local_data_folder;
  options.roaming_data_folder = roaming_data_folder;
  return options;
}

Status setup(const RuntimeHandle& runtime, const SetupOptions& options, const SetupHooks& hooks,
             AppStateSlot& slot) {
  auto local = create_local_data_folder(options);
  if (!local) return local.error();

  ApiClientHandle api = build_api_client(options.base_address, *local);

  auto db = open_queue(options, *local);
  if (!db) return db.error();
  api->remember_keyring_refusals_in(*db);

  WorkerSharedHandle worker = make_worker_shared(**db);
  bind_stored_account(runtime, api, *db, worker);

  api->set_signed_out_handler(make_signed_out_handler(*db, hooks.emit_to_front_end, hooks.signed_out_notice));

  spawn_folder_watch(runtime, worker, hooks.event_sink, *db);
  spawn_upload_worker(runtime, hooks.event_sink, worker, api, *db);

  AppState state{api, *db, worker, std::make_shared<PendingRequests>()};
  if (hooks.shell_steps)
    if (auto shell = hooks.shell_steps(state); !shell) return shell.error();

  slot.manage(std::move(state));
  return {};
}

std::string setup_failure_text(const Error& error) {
  return "Failed to setup app: error encountered during setup hook: " + error.message();
}

}  // namespace quorilo
