#pragma once
// Closing the window only hides it: the program keeps uploading from the
// tray. The first close ever says so once with a notice.

#include "lib/app_handle.h"
#include "lib/app_state.h"
#include "lib/notices.h"

namespace quorilo {

// A close request of the window "main", on the main thread; the shell has
// already refused the close itself. Before set-up registered `AppState` it
// only hides. The setting "tray_told" remembers the notice for good.
void on_main_window_close(AppHandle& app, const AppStateSlot& slot, DesktopNotices& notices);

}  // namespace quorilo
