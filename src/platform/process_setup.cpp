/*
 * Ignores SIGIO for the whole process, with an empty signal mask.
 */
#include "platform/process_setup.h"

#include <csignal>

namespace quorilo {

void prepare_process() {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGIO, &ignore, nullptr);
}

}  // namespace quorilo
