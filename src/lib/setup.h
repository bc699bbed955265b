#pragma once
// The program's set-up without the window: every long-lived object in its
// fixed order, the background tasks, and `AppState` registered last. The
// desktop shell and the headless driver both run it; the shell adds hiding
// the window before it and the tray and deep links through `shell_steps`.

#include <filesystem>
#include <functional>
#include <string>

#include "api/credential_store.h"
#include "lib/app_state.h"
#include "runtime/result.h"
#include "runtime/runtime.h"
#include "shared/event_sink.h"

namespace quorilo {

struct SetupOptions {
  // The service's base address; the build's own unless a harness points it elsewhere.
  std::string base_address = QUORILO_SERVICE_URL;
  // The per-user local and roaming data folders of the application.
  std::function<Result<std::filesystem::path>()> local_data_folder;
  std::function<Result<std::filesystem::path>()> roaming_data_folder;
  // Where the session is kept besides "session.json"; null: the desktop's
  // Secret Service.
  CredentialStoreHandle credentials;
};

// The folders of the environment (XDG), as the program uses them.
SetupOptions default_setup_options();

// Makes the local data folder the options name for the user alone
// (`make_private_folder`), with the folders missing on the way, once the
// whole way to it is known to pass and the queue's path in it is one that
// SQLite opens; nothing is made otherwise. Answers the folder's own path,
// every link on the way followed, where the queue is opened.
Result<std::filesystem::path> make_local_data_folder(const SetupOptions& options);

struct SetupHooks {
  // The one sink the background work reports through.
  EventSinkHandle event_sink;
  // The shell's event emission straight to the page (the signed-out event
  // takes this path, not the sink).
  EventSink emit_to_front_end;
  // Shown after "signed-out" went out; may be empty.
  std::function<void()> signed_out_notice;
  // Run after the background tasks started and before `AppState` is
  // registered (tray, launch deep links); a failure ends set-up. May be empty.
  std::function<Status(const AppState&)> shell_steps;
};

// Runs set-up once. A failure is what the start fails with (see
// `setup_failure_text`); objects made before it are released.
Status setup(const RuntimeHandle& runtime, const SetupOptions& options, const SetupHooks& hooks,
             AppStateSlot& slot);

// "Failed to setup app: error encountered during setup hook: " and the error.
std::string setup_failure_text(const Error& error);

}  // namespace quorilo
