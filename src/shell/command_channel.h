#pragma once
// The page's commands as they arrive through the channel: a message
// {cmd, args} is a plug-in command ("plugin:…", carried out only when a grant
// allows it for the calling window and page) or one of the program's own
// (handed to the router when the page is the program's own).

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/command_router.h"
#include "shell/grants.h"
#include "shell/plugins.h"

namespace quorilo {

// The largest message of the page that is read; the largest real one is a
// list of picked paths.
inline constexpr size_t kMaxPageMessageBytes = 64u * 1024 * 1024;

// A message of the page, read once.
struct PageMessage {
  std::string cmd;
  nlohmann::ordered_json args;       // an empty object when left out
  std::optional<std::string> token;  // the text "token" it carried
};

// The message's JSON text as {cmd, args, token}. Refused, with the page's
// reason, when larger than `max_bytes` (a whole number of MiB; checked before
// it is parsed), nested deeper than kMaxJsonNesting, or not an object with a
// text "cmd".
Result<PageMessage> read_page_message(std::string_view text, size_t max_bytes = kMaxPageMessageBytes);

class CommandChannel {
 public:
  using InvokeHandler = std::function<bool(CommandCall call)>;

  CommandChannel(const GrantTable& grants, const Plugins& plugins, InvokeHandler invoke_handler);

  // Answers `reply` exactly once (possibly later, from another thread).
  void handle(PageMessage message, const Caller& caller, PageReply reply) const;

 private:
  const GrantTable& grants_;
  const Plugins& plugins_;
  InvokeHandler invoke_handler_;
};

}  // namespace quorilo
