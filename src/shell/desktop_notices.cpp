#include "shell/desktop_notices.h"

#include <libnotify/notify.h>

#include <utility>

namespace quorilo {

namespace {

// More than this many notices waiting means the daemon does not keep up.
constexpr size_t kMaxWaiting = 8;

void show_now(const Notice& notice, const std::string& icon) {
  NotifyNotification* shown =
      notify_notification_new(notice.title.c_str(), notice.body.c_str(), icon.empty() ? nullptr : icon.c_str());
  // A notice that cannot be shown is dropped without a word.
  (void)notify_notification_show(shown, nullptr);
  // libnotify hands the daemon's signals about a notice to the default main
  // context; letting the notice go there keeps it alive while they run.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer object) {
        g_object_unref(object);
        return G_SOURCE_REMOVE;
      },
      shown, nullptr);
}

}  // namespace

LibnotifyNotices::LibnotifyNotices(std::string application_name, std::string icon) : icon_(std::move(icon)) {
  if (!notify_is_initted()) notify_init(application_name.c_str());
  thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

void LibnotifyNotices::show(const Notice& notice) {
  {
    std::lock_guard lock(mutex_);
    if (waiting_.size() >= kMaxWaiting) return;
    waiting_.push_back(notice);
  }
  wake_.notify_one();
}

void LibnotifyNotices::set_icon(std::string icon) {
  std::lock_guard lock(mutex_);
  icon_ = std::move(icon);
}

void LibnotifyNotices::run(std::stop_token stop) {
  for (;;) {
    Notice next;
    std::string icon;
    {
      std::unique_lock lock(mutex_);
      if (!wake_.wait(lock, stop, [&] { return !waiting_.empty(); })) return;
      next = std::move(waiting_.front());
      waiting_.pop_front();
      icon = icon_;
    }
    show_now(next, icon);
  }
}

}  // namespace quorilo
