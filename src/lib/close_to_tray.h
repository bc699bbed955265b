#pragma once
// Closing the window only hides it: the program keeps uploading from the
// tray. The first close ever says so once with a notice. Where no tray host
// shows the icon, nothing on screen would lead back to a hidden window:
// closing then minimises it, and says nothing.

#include "lib/app_handle.h"
#include "lib/app_state.h"
#include "lib/notices.h"

namespace quorilo {

// A close request of the window "main", on the main thread; the shell has
// already refused the close itself. `tray_held`: a tray host shows the icon
// now. Before set-up registered `AppState` it only hides or minimises. The
// setting "tray_told" remembers the notice for good.
void on_main_window_close(AppHandle& app, const AppStateSlot& slot, DesktopNotices& notices, bool tray_held);

}  // namespace quorilo
