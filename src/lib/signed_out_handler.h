#pragma once
// What happens when the service refuses a token refresh: the page hears
// "signed-out", and the desktop shows a notice. The queue forgot the
// account already, in the step that ended the sign-in.

#include <functional>

#include "shared/event_sink.h"

namespace quorilo {

// Every step is best effort; the handler never fails towards its caller and
// may run any number of times. `notice` may be empty.
std::function<void()> make_signed_out_handler(EventSink emit_to_front_end, std::function<void()> notice);

}  // namespace quorilo
