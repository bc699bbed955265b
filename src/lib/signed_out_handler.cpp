#include "lib/signed_out_handler.h"

#include <utility>

#include "queue/account.h"

namespace quorilo {

std::function<void()> make_signed_out_handler(QueueDbHandle db, EventSink emit_to_front_end,
                                              std::function<void()> notice) {
  return [db = std::move(db), emit = std::move(emit_to_front_end), notice = std::move(notice)] {
    (void)bind_account(*db, std::nullopt);
    if (emit) emit("signed-out", nullptr);
    if (notice) notice();
  };
}

}  // namespace quorilo
