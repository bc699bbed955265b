/*
 * Turns background events into desktop notice texts. The payload readers never fail: a missing
 * key, a wrong type or an out-of-range number reads as 0 or as an empty list. `all_finished_body`
 * builds the "Uploads finished" sentence from those counts. `event_notice` maps exactly three
 * event names to a notice.
 */
#include "lib/notices.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace quorilo {

namespace {

using Json = nlohmann::ordered_json;

// A count of the payload: anything but a signed 64-bit integer reads as 0.
int64_t read_count(const Json& payload, const char* key) {
  if (!payload.is_object()) return 0;
  auto it = payload.find(key);
  if (it == payload.end()) return 0;
  // A JSON unsigned number above the signed 64-bit maximum reads as 0 rather than wrapping, e.g.
  // 2^63 gives 0; unsigned values must be checked before the signed ones.
  if (it->is_number_unsigned())
    return it->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? 0
                                                                                               : it->get<int64_t>();
  // A float such as 3.0, or a text such as "3", is not an integer here and reads as 0.
  return it->is_number_integer() ? it->get<int64_t>() : 0;
}

// The event names; a list holding anything but texts counts as empty.
std::vector<std::string> read_event_names(const Json& payload) {
  if (!payload.is_object()) return {};
  auto it = payload.find("events");
  if (it == payload.end() || !it->is_array()) return {};
  std::vector<std::string> names;
  for (const auto& name : *it) {
    // A single non-text entry empties the whole list, so `event_part` then says "0 events".
    if (!name.is_string()) return {};
    names.push_back(name.get<std::string>());
  }
  return names;
}

std::string counted(int64_t count, const char* one, const char* many) {
  // Only exactly 1 takes the singular; 0 and negatives take the plural, e.g. (0, "photo",
  // "photos") gives "0 photos".
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string event_part(const std::vector<std::string>& names) {
  if (names.size() == 1) return names[0];
  if (names.size() == 2) return names[0] + " and " + names[1];
  // Three or more names, and also none at all, are told by count: an empty list gives "0 events".
  return std::to_string(names.size()) + " events";
}

}  // namespace

std::string all_finished_body(const Json& payload) {
  // The added count is always printed, even when missing (0). Example: added 3, events ["A","B"],
  // originals 1, held 2 gives "3 photos in A and B, 1 original sent. 2 files are waiting for photo
  // storage space: free some up or upgrade, then Resume".
  std::string body =
      counted(read_count(payload, "added"), "photo", "photos") + " in " + event_part(read_event_names(payload));
  // Each optional clause appears only for a count of at least 1, so zero and negative counts add
  // nothing.
  if (int64_t originals = read_count(payload, "originals"); originals >= 1)
    body += ", " + counted(originals, "original", "originals") + " sent";
  if (int64_t failed = read_count(payload, "failed"); failed >= 1)
    body += ". " + std::to_string(failed) + " didn't upload: open the app to see why";
  if (int64_t held = read_count(payload, "held"); held >= 1)
    body += ". " + counted(held, "file is", "files are") +
            " waiting for photo storage space: free some up or upgrade, then Resume";
  return body;
}

std::optional<Notice> event_notice(const std::string& name, const Json& payload) {
  if (name == "job-stopped") {
    std::string message;
    // When "message" is missing or is not text, the body holds only the fixed sentence after the
    // space.
    if (payload.is_object())
      if (auto it = payload.find("message"); it != payload.end() && it->is_string()) message = it->get<std::string>();
    return Notice{"An upload stopped", message + " Open Quorilo Uploader to see which upload."};
  }
  if (name == "storage-full")
    return Notice{"Photo storage is full",
                  "Photos still to send are waiting, with their originals. Free up space or upgrade your plan, "
                  "then click Resume in Quorilo Uploader."};
  if (name == "all-finished") return Notice{"Uploads finished", all_finished_body(payload)};
  // Any other event name gives no notice; the sink then only passes the event to the page.
  return std::nullopt;
}

Notice signed_out_notice() {
  return {"Quorilo Uploader was signed out",
          "Uploads are paused. Open Quorilo Uploader and connect it again to carry on."};
}

// Said the way of this build's desktop (Linux): the tray icon's menu opens
// the window and quits.
Notice still_running_notice() {
  return {"Quorilo Uploader is still running",
          "Uploads carry on in the background. Use the Quorilo icon in the system tray to open it again or to quit."};
}

}  // namespace quorilo
