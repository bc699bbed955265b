// quorilo-devservice --port N [--data DIR]: the development photo service for
// the demo. Prints "listening on http://127.0.0.1:PORT" and serves until it
// is killed.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

#include "dev_service.h"

namespace {

int usage() {
  std::cerr << "usage: quorilo-devservice --port N [--data DIR]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  quorilo::dev::Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (i + 1 >= argc) return usage();
    if (arg == "--port") {
      char* end = nullptr;
      long port = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || port < 0 || port > 65535) return usage();
      options.port = static_cast<int>(port);
    } else if (arg == "--data") {
      options.data_dir = argv[++i];
    } else {
      return usage();
    }
  }
  if (!options.data_dir.empty()) {
    std::error_code error;
    std::filesystem::create_directories(options.data_dir, error);
    if (error) {
      std::cerr << "cannot create " << options.data_dir << ": " << error.message() << "\n";
      return 1;
    }
    options.keep_bytes = false;  // the files are on disk
  }

  // Block the stop signals before the server's threads start, so that only
  // this thread receives them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  quorilo::dev::DevService service(std::move(options));
  if (!service.start()) {
    std::cerr << "cannot listen on 127.0.0.1\n";
    return 1;
  }
  std::cout << "listening on " << service.base_url() << std::endl;

  int received = 0;
  sigwait(&stop_signals, &received);
  service.stop();
  return 0;
}
