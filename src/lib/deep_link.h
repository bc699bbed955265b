#pragma once
// Links of the program's own scheme, "quorilo-uploader": the web site hands
// over a sign-in ticket ("signin") or an event to open ("event"). Accepted
// values wait in `PendingRequests` until the page asks for them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app_handle.h"
#include "lib/pending_requests.h"

namespace quorilo {

inline constexpr std::string_view kDeepLinkScheme = "quorilo-uploader";

// What one link of the scheme carries, each value only when it passed its rule.
struct DeepLinkRequest {
  std::optional<std::string> sign_in_ticket;
  std::optional<std::string> event_id;
};

// Reads a link; none when the text is not a URL of the program's scheme.
// Only the first "signin" and the first "event" pair of the query count.
std::optional<DeepLinkRequest> parse_deep_link(std::string_view url);

// Stores and announces what the link carries (the ticket before the event),
// then raises the window, which it does for every link of the scheme. Any
// other text changes nothing.
void handle_deep_link(AppHandle& app, PendingRequests& pending, std::string_view url);

// A second launch of the program: its one argument after the program path is
// handled as a link (when `pending` exists yet), then the window is raised.
void on_second_launch(AppHandle& app, PendingRequests* pending, const std::vector<std::string>& arguments);

}  // namespace quorilo
