#include "lib/close_to_tray.h"

#include "queue/account.h"

namespace quorilo {

void on_main_window_close(AppHandle& app, const AppStateSlot& slot, DesktopNotices& notices, bool tray_held) {
  if (!tray_held) return app.minimise_window();
  app.hide_window();
  auto state = slot.get();
  if (!state) return;
  // A failed read counts as not told: better one notice too many than none.
  if (get_pref(*state->db, pref::kTrayTold)) return;
  (void)set_pref(*state->db, pref::kTrayTold, "1");
  notices.show(still_running_notice());
}

}  // namespace quorilo
