#pragma once
// The tray: a status line that says how many files are still to go, a pause
// and resume switch, and the ways back into the program. The shell draws the
// icon and its menu; what the items say and do lives here.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/api_client.h"
#include "lib/app_handle.h"
#include "queue/queue_db.h"
#include "queue/queue_view.h"
#include "runtime/runtime.h"
#include "shared/worker_shared.h"

namespace quorilo {

inline constexpr const char* kTrayTitle = "Quorilo Uploader";

namespace tray_item {
inline constexpr std::string_view kStatus = "status";
inline constexpr std::string_view kShow = "show";
inline constexpr std::string_view kPause = "pause";
inline constexpr std::string_view kQuit = "quit";
}  // namespace tray_item

// One line of the menu; a separator has no id.
struct TrayMenuEntry {
  std::string_view id;
  const char* text;
  bool enabled;

  bool separator() const { return id.empty(); }
};

// The menu from top to bottom; no item has a keyboard accelerator.
inline constexpr TrayMenuEntry kTrayMenu[] = {
    {tray_item::kStatus, "Nothing to upload", false},
    {{}, nullptr, false},
    {tray_item::kShow, "Show Quorilo Uploader", true},
    {tray_item::kPause, "Pause uploads", true},
    {{}, nullptr, false},
    {tray_item::kQuit, "Quit Quorilo Uploader", true},
};

// The two texts the refresher rewrites. Both setters may be called from any
// thread; the shell carries the change out on its main thread soon after.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual void set_status_text(const std::string& text) = 0;
  virtual void set_pause_text(const std::string& text) = 0;
  // Whether a tray host shows the icon now; main thread.
  virtual bool held() const = 0;
};

using TrayIconPtr = std::shared_ptr<TrayIcon>;

struct TrayTexts {
  std::string status;
  std::string pause;

  bool operator==(const TrayTexts&) const = default;
};

// Photos still to send, originals included.
int64_t pending_count(const std::vector<JobSummary>& jobs);

std::string tray_status_text(bool signed_in, bool paused, int64_t pending);
std::string pause_item_text(bool paused);

// One pass of the refresher: the bound account's visible jobs (a failed
// query counts as nothing pending) and the paused flag.
TrayTexts tray_texts(QueueDb& db, const WorkerShared& worker, bool signed_in);

// Repaints both texts every 2 seconds, for the life of the run time.
void spawn_tray_refresher(RuntimeHandle runtime, QueueDbHandle db, WorkerSharedHandle worker, ApiClientHandle api,
                          TrayIconPtr tray);

// A click on a menu item, on the main thread.
void on_tray_menu_event(AppHandle& app, QueueDb& db, WorkerShared& worker, std::string_view item_id);

}  // namespace quorilo
