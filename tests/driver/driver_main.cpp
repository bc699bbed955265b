// quorilo-driver --base URL --data-dir DIR
//
// The program without its window, for end-to-end tests: runs set-up with DIR
// as the local data folder (and DIR/roaming as the roaming one), then reads
// one request per line on standard input, passes it through the command
// router and writes one answer per line; every event the program emits is
// written as a line too. It ends at the end of its input, once every task
// command still running has answered, without any clean-up of the program's
// own (as the program ends: uploads in flight are dropped).

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>

#include "json_lines.h"
#include "lib/command_router.h"
#include "lib/setup.h"
#include "platform/process_setup.h"
#include "runtime/runtime.h"

namespace quorilo::driver {
namespace {

namespace fs = std::filesystem;

// The task commands that have not answered yet.
class Outstanding {
 public:
  void add() {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  void done() {
    {
      std::lock_guard lock(mutex_);
      --count_;
    }
    cv_.notify_all();
  }
  void wait_all() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int count_ = 0;
};

struct Arguments {
  std::string base;
  fs::path data_dir;
};

bool parse_arguments(int argc, char** argv, Arguments& out) {
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string_view flag = argv[i];
    if (flag == "--base")
      out.base = argv[i + 1];
    else if (flag == "--data-dir")
      out.data_dir = argv[i + 1];
    else
      return false;
  }
  return argc % 2 == 1 && !out.base.empty() && !out.data_dir.empty();
}

int run(const Arguments& arguments) {
  auto writer = std::make_shared<LineWriter>(stdout);
  auto emit = [writer](const std::string& name, const Json& payload) { writer->event(name, payload); };

  const fs::path data_dir = fs::absolute(arguments.data_dir);
  SetupOptions options;
  options.base_address = arguments.base;
  options.local_data_folder = [data_dir]() -> Result<fs::path> { return data_dir; };
  options.roaming_data_folder = [data_dir]() -> Result<fs::path> { return data_dir / "roaming"; };

  SetupHooks hooks;
  hooks.event_sink = std::make_shared<const EventSink>(emit);
  hooks.emit_to_front_end = emit;

  auto runtime = std::make_shared<Runtime>();
  auto slot = std::make_shared<AppStateSlot>();
  if (auto done = setup(runtime, options, hooks, *slot); !done) {
    std::fprintf(stderr, "%s\n", setup_failure_text(done.error()).c_str());
    return 101;
  }

  CommandRouter router(runtime, slot);
  Outstanding outstanding;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto parsed = parse_request(line);
    if (!parsed.request) {
      writer->answer(parsed.id, parsed.request.error());
      continue;
    }
    Request& request = *parsed.request;
    outstanding.add();
    CommandCall call{request.cmd, CommandPayload(request.args),
                     [writer, &outstanding, id = request.id](Result<Json> answer) {
                       writer->answer(id, answer);
                       outstanding.done();
                     }};
    if (!router.invoke_handler(std::move(call))) {
      writer->answer(request.id, Error(command_not_found(request.cmd)));
      outstanding.done();
    }
  }
  outstanding.wait_all();
  // The background tasks are never stopped; the process simply ends.
  std::fflush(stdout);
  std::_Exit(0);
}

}  // namespace
}  // namespace quorilo::driver

int main(int argc, char** argv) {
  quorilo::prepare_process();
  quorilo::driver::Arguments arguments;
  if (!quorilo::driver::parse_arguments(argc, argv, arguments)) {
    std::fprintf(stderr, "usage: quorilo-driver --base URL --data-dir DIR\n");
    return 2;
  }
  return quorilo::driver::run(arguments);
}
