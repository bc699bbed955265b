#pragma once
// The desktop notices of the program: their texts, and the small interface
// through which the shell shows them.

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace quorilo {

struct Notice {
  std::string title;
  std::string body;

  bool operator==(const Notice&) const = default;
};

class DesktopNotices {
 public:
  virtual ~DesktopNotices() = default;
  // Shows a notice. Callable from any thread; never blocks its caller, and a
  // notice that cannot be shown is dropped.
  virtual void show(const Notice& notice) = 0;
};

using DesktopNoticesPtr = std::shared_ptr<DesktopNotices>;

// The notice an event of the background work brings ("job-stopped",
// "all-finished", "storage-full"); none for every other event.
std::optional<Notice> event_notice(const std::string& name, const nlohmann::ordered_json& payload);

// The body of "Uploads finished", composed from the "all-finished" payload.
std::string all_finished_body(const nlohmann::ordered_json& payload);

Notice signed_out_notice();
Notice still_running_notice();

}  // namespace quorilo
