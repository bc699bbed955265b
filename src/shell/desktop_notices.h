#pragma once
// Desktop notices through libnotify. The freedesktop notification call is a
// synchronous D-Bus round trip that a missing or stuck notification daemon
// can hold for its whole time-out, so notices are shown one after another on
// a thread of their own and nobody who reports an event ever waits for one.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "lib/notices.h"

namespace quorilo {

class LibnotifyNotices : public DesktopNotices {
 public:
  // `application_name` names the sender to the daemon; `icon` is an icon
  // name or file path, empty for none.
  LibnotifyNotices(std::string application_name, std::string icon);
  LibnotifyNotices(const LibnotifyNotices&) = delete;
  LibnotifyNotices& operator=(const LibnotifyNotices&) = delete;

  // Queues the notice; while the daemon is slow, a notice beyond the few
  // that already wait is dropped.
  void show(const Notice& notice) override;

  // The icon of every notice shown after this call (the tray's, once it is
  // built).
  void set_icon(std::string icon);

 private:
  void run(std::stop_token stop);

  std::mutex mutex_;
  std::string icon_;
  std::condition_variable_any wake_;
  std::deque<Notice> waiting_;
  std::jthread thread_;
};

}  // namespace quorilo
