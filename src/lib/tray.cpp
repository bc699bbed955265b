#include "lib/tray.h"

#include <chrono>

#include "queue/account.h"
#include "queue/queue_edits.h"
#include "runtime/timers.h"

namespace quorilo {

namespace {

constexpr auto kRefreshPeriod = std::chrono::seconds(2);

// Pausing writes the setting; resuming also cuts every wait short and wakes
// the scheduler. The page hears of it at once; the tray's own texts follow
// with the refresher's next pass.
void toggle_paused(AppHandle& app, QueueDb& db, WorkerShared& worker) {
  const bool was_paused = worker.paused.load();
  worker.paused.store(!was_paused);
  (void)set_pref(db, pref::kPaused, was_paused ? "0" : "1");
  if (was_paused) {
    (void)wake_waiting_files(db);
    worker.wakeup.notify_one();
  }
  app.emit("queue-changed", nullptr);
}

}  // namespace

int64_t pending_count(const std::vector<JobSummary>& jobs) {
  int64_t pending = 0;
  for (const auto& job : jobs) pending += job.waiting + job.originals_left;
  return pending;
}

std::string tray_status_text(bool signed_in, bool paused, int64_t pending) {
  if (!signed_in) return "Signed out: open the app to connect";
  if (pending == 0) return "Nothing to upload";
  const std::string files = std::to_string(pending) + (pending == 1 ? " file" : " files");
  return (paused ? "Paused: " : "Uploading: ") + files + " to go";
}

std::string pause_item_text(bool paused) { return paused ? "Resume uploads" : "Pause uploads"; }

TrayTexts tray_texts(QueueDb& db, const WorkerShared& worker, bool signed_in) {
  auto jobs = job_summaries(db);
  const int64_t pending = jobs ? pending_count(*jobs) : 0;
  const bool paused = worker.paused.load();
  return {tray_status_text(signed_in, paused, pending), pause_item_text(paused)};
}

void spawn_tray_refresher(RuntimeHandle runtime, QueueDbHandle db, WorkerSharedHandle worker, ApiClientHandle api,
                          TrayIconPtr tray) {
  // Dropping the run time stops and joins its tasks, so the task may hold it
  // by a plain pointer.
  Runtime* rt = runtime.get();
  rt->tasks().spawn([rt, db, worker, api, tray] {
    const std::stop_token stop = rt->stop_token();
    do {
      const TrayTexts texts = tray_texts(*db, *worker, api->is_signed_in());
      tray->set_status_text(texts.status);
      tray->set_pause_text(texts.pause);
    } while (sleep_for(kRefreshPeriod, stop));
  });
}

void on_tray_menu_event(AppHandle& app, QueueDb& db, WorkerShared& worker, std::string_view item_id) {
  if (item_id == tray_item::kPause)
    toggle_paused(app, db, worker);
  else if (item_id == tray_item::kShow)
    show_main_window(app);
  else if (item_id == tray_item::kQuit)
    app.quit(0);
}

}  // namespace quorilo
