#include "lib/setup.h"

#include <sqlite3.h>

#include <string_view>
#include <utility>

#include "api/api_client.h"
#include "lib/signed_out_handler.h"
#include "platform/app_folders.h"
#include "platform/path_text.h"
#include "platform/private_files.h"
#include "platform/safe_folders.h"
#include "queue/account.h"
#include "queue/queue_db.h"
#include "queue/rescanner.h"
#include "queue/worker_start.h"
#include "shared/server_identity.h"
#include "worker/upload_scheduler.h"

namespace quorilo {

namespace fs = std::filesystem;

namespace {

std::string queue_file(const SetupOptions& options) {
  return queue_file_name(server_identity(options.base_address));
}

// The longest database path SQLite opens: it keeps room within its limit for
// the journal's, which is the database's with "-journal" added.
size_t longest_database_path() {
  return static_cast<size_t>(::sqlite3_vfs_find(nullptr)->mxPathname) - std::string_view("-journal").size();
}

Result<QueueDbHandle> open_queue(const SetupOptions& options, const fs::path& local) {
  const std::string file_name = queue_file(options);
  auto roaming = options.roaming_data_folder();
  if (!roaming) return roaming.error();
  adopt_roaming_queue(*roaming, local, file_name);
  // After the adoption, whose copies carry the roaming files' modes.
  make_files_private(local);
  return open_queue_db(local, file_name);
}

// Binds the stored account: binding makes the account's files claimable, so
// the scheduler is woken. The setting was learnt under the sign-in held
// (whatever ends a sign-in unbinds, and so forgets it), so it is read and
// bound while that sign-in is held. Best effort: a failure leaves the queue
// unbound.
void bind_stored_account(ApiClient& api, QueueDb& db, WorkerShared& worker) {
  auto held = api.held_session();
  if (!held) return;
  bool bound = false;
  api.while_held(held->sign_in, [&] {
    auto account = get_pref(db, pref::kAccount);
    bound = account && bind_account(db, *account);
  });
  if (bound) worker.wakeup.notify_one();
}

// Once the session is known: in a task, since that may take as long as the
// keyring's patience. A keyring that answers later signs the program in
// then: the account is bound and the page told, unless a sign-in or a
// sign-out came first.
void bind_when_signed_in(const RuntimeHandle& runtime, const ApiClientHandle& api, const QueueDbHandle& db,
                         const WorkerSharedHandle& worker, const EventSink& emit_to_front_end) {
  api->set_session_restored_handler([api = std::weak_ptr<ApiClient>(api), db, worker, emit = emit_to_front_end] {
    if (auto client = api.lock()) bind_stored_account(*client, *db, *worker);
    if (emit) emit("signed-in", nullptr);
  });
  runtime->tasks().spawn([api, db, worker] {
    bind_stored_account(*api, *db, *worker);
  });
}

}  // namespace

Result<fs::path> make_local_data_folder(const SetupOptions& options) {
  auto folder = options.local_data_folder();
  if (!folder) return folder.error();
  // SQLite refuses a path longer than its limit only when it opens the
  // database, after the folder was made: the path is measured first, where
  // SQLite will find it, with every link followed.
  auto own = own_folder_path(*folder);
  if (!own) return own.error();
  const std::string queue = (*own / queue_file(options)).native();
  if (queue.size() > longest_database_path())
    return Error("The queue's path " + path_text(queue) + " is " + std::to_string(queue.size()) +
                 " bytes long, more than the " + std::to_string(longest_database_path()) + " bytes SQLite can open");
  if (auto made = make_private_folder(*folder); !made) return made.error();
  return *own;
}

SetupOptions default_setup_options() {
  SetupOptions options;
  options.local_data_folder = local_data_folder;
  options.roaming_data_folder = roaming_data_folder;
  return options;
}

Status setup(const RuntimeHandle& runtime, const SetupOptions& options, const SetupHooks& hooks,
             AppStateSlot& slot) {
  auto local = make_local_data_folder(options);
  if (!local) return local.error();

  auto db = open_queue(options, *local);
  if (!db) return db.error();

  // After the queue, whose settings say what the keyring's entry is worth.
  ApiClientOptions client_options;
  client_options.settings = *db;
  client_options.credentials = options.credentials;
  ApiClientHandle api = build_api_client(options.base_address, *local, std::move(client_options));

  WorkerSharedHandle worker = make_worker_shared(**db);
  bind_when_signed_in(runtime, api, *db, worker, hooks.emit_to_front_end);

  api->set_signed_out_handler(make_signed_out_handler(hooks.emit_to_front_end, hooks.signed_out_notice));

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
