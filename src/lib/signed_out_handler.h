#pragma once
// What happens when the service refuses a token refresh: the queue forgets
// the account, the page hears "signed-out", and the desktop shows a notice.

#include <functional>

#include "queue/queue_db.h"
#include "shared/event_sink.h"

namespace quorilo {

// Every step is best effort; the handler never fails towards its caller and
// may run any number of times. `notice` may be empty.
std::function<void()> make_signed_out_handler(QueueDbHandle db, EventSink emit_to_front_end,
                                              std::function<void()> notice);

}  // namespace quorilo
