// quorilo-uploader: the desktop program. Builds the configuration on a
// thread of its own, builds the shell with its services, takes the instance
// lock before the window exists, and runs set-up once it does.

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "lib/command_router.h"
#include "lib/setup.h"
#include "platform/process_setup.h"
#include "runtime/runtime.h"
#include "shell/app_context.h"
#include "shell/desktop_parts.h"
#include "shell/desktop_plugins.h"
#include "shell/embedded_assets.h"
#include "shell/gtk_shell.h"
#include "shell/instance_lock.h"
#include "shell/updater.h"

namespace quorilo {
namespace {

// The start's failures end the process as a crash of the start would.
constexpr int kStartFailed = 101;
constexpr int kAlreadyRunning = 1;
constexpr size_t kContextStack = 8u * 1024 * 1024;

[[noreturn]] void fail_start(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(kStartFailed);
}

struct ContextBuild {
  std::optional<AppContext> context;
  std::string failure;
};

// The configuration is built on a thread with an 8 MiB stack, which the
// main thread waits for.
AppContext build_context_on_own_thread() {
  ContextBuild build;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStack);
  pthread_t thread;
  const int created = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        auto* build = static_cast<ContextBuild*>(data);
        try {
          build->context.emplace(build_app_context(embedded_assets()));
        } catch (const std::exception& e) {
          build->failure = e.what();
        }
        return nullptr;
      },
      &build);
  pthread_attr_destroy(&attributes);
  if (created != 0) fail_start(std::string("unable to create thread with 8MiB stack: ") + std::strerror(created));
  pthread_join(thread, nullptr);
  if (!build.context) fail_start("building the application context failed: " + build.failure);
  return std::move(*build.context);
}

// The lock that keeps a second copy off the queue, taken once this process
// is the session's instance and before any window exists, so a refused copy
// never shows one. The lock lives beside the queue, in the folder set-up
// makes: a folder that cannot be made fails the start as set-up would, and
// only a copy already running ends this one with status 1.
bool take_instance_lock(GtkShell& shell, std::optional<InstanceLock>& instance_lock) {
  auto folder = make_local_data_folder(default_setup_options());
  if (!folder) {
    std::fprintf(stderr, "%s\n", setup_failure_text(folder.error()).c_str());
    shell.quit(kStartFailed);
    return false;
  }
  auto lock = InstanceLock::acquire(*folder / "instance.lock");
  if (!lock) {
    std::fprintf(stderr, "%s\n", lock.error().message().c_str());
    shell.quit(already_running(lock.error()) ? kAlreadyRunning : kStartFailed);
    return false;
  }
  instance_lock.emplace(std::move(*lock));
  return true;
}

// Set-up, once the window exists: the core's set-up with the desktop's parts
// (tray, notices, deep links).
void run_setup(GtkShell& shell, DesktopParts& desktop) {
  if (auto done = desktop.setup(default_setup_options()); !done) {
    std::fprintf(stderr, "%s\n", setup_failure_text(done.error()).c_str());
    shell.quit(kStartFailed);
  }
}

int run(int argc, char** argv, const std::filesystem::path& program_file) {
  auto runtime = std::make_shared<Runtime>();
  auto slot = std::make_shared<AppStateSlot>();
  auto router = std::make_shared<CommandRouter>(runtime, slot);

  const AppContext context = build_context_on_own_thread();
  GtkShell shell(context, ShellOptions{}, [router](CommandCall call) { return router->invoke_handler(std::move(call)); });

  // The tray, the notices, deep links and closing to the tray; then the
  // page's plug-ins.
  DesktopParts desktop(shell, context, runtime, slot);
  add_program_plugins(shell, runtime, context, program_file, desktop.notices());
  std::optional<InstanceLock> instance_lock;
  shell.callbacks().may_start = [&] { return take_instance_lock(shell, instance_lock); };
  shell.callbacks().setup = [&] { run_setup(shell, desktop); };

  auto status = shell.run(argc, argv);
  if (!status) fail_start("error while starting Quorilo Uploader: " + status.error().message());
  // No clean-up of the program's own: uploads in flight are dropped, and the
  // next start puts them back.
  std::fflush(stdout);
  std::_Exit(*status);
}

}  // namespace
}  // namespace quorilo

int main(int argc, char** argv) {
  quorilo::prepare_process();
  // The program's own file, named before an installed update can rename a
  // new file over it (the running image's name then reads "… (deleted)"):
  // restart and start at login use this path.
  const std::filesystem::path program_file = quorilo::current_program_file();
  return quorilo::run(argc, argv, program_file);
}
