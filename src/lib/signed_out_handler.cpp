/*
 * The handler copies both callables and runs them in order: "signed-out" to the page, then the
 * notice, skipping either when empty.
 */
#include "lib/signed_out_handler.h"

#include <utility>

namespace quorilo {

std::function<void()> make_signed_out_handler(EventSink emit_to_front_end, std::function<void()> notice) {
  return [emit = std::move(emit_to_front_end), notice = std::move(notice)] {
    if (emit) emit("signed-out", nullptr);
    if (notice) notice();
  };
}

}  // namespace quorilo
