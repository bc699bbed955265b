/*
 * Builds the shared sink as one closure: each event is emitted to the page, then shown as a notice
 * when `event_notice` gives one.
 */
#include "lib/notifying_sink.h"

#include <utility>

namespace quorilo {

EventSinkHandle make_notifying_sink(AppHandle& app, DesktopNoticesPtr notices) {
  return std::make_shared<const EventSink>(
      [&app, notices = std::move(notices)](const std::string& name, const nlohmann::ordered_json& payload) {
        app.emit(name, payload);
        if (auto notice = event_notice(name, payload)) notices->show(*notice);
      });
}

}  // namespace quorilo
