#pragma once
// The program's one event sink: every event goes to the page first, then the
// three that the user should hear of even with the window closed become
// desktop notices.

#include "lib/app_handle.h"
#include "shared/event_sink.h"
#include "lib/notices.h"

namespace quorilo {

// Runs on the calling thread, several at once when the tasks report together;
// it holds no lock of its own and never fails towards its caller. `app`
// outlives the sink.
EventSinkHandle make_notifying_sink(AppHandle& app, DesktopNoticesPtr notices);

}  // namespace quorilo
