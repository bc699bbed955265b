#pragma once
// The page's commands as they arrive through the channel: a message
// {cmd, args} is a plug-in command ("plugin:…", carried out only when a grant
// allows it for the calling window and page) or one of the program's own
// (handed to the router when the page is the program's own).

#include <functional>
#include <string_view>

#include "lib/command_router.h"
#include "shell/grants.h"
#include "shell/plugins.h"

namespace quorilo {

class CommandChannel {
 public:
  using InvokeHandler = std::function<bool(CommandCall call)>;

  CommandChannel(const GrantTable& grants, const Plugins& plugins, InvokeHandler invoke_handler);

  // Answers `reply` exactly once (possibly later, from another thread). A
  // message that is not a JSON object with a text "cmd" is rejected.
  void handle(std::string_view message, const Caller& caller, PageReply reply) const;

 private:
  const GrantTable& grants_;
  const Plugins& plugins_;
  InvokeHandler invoke_handler_;
};

}  // namespace quorilo
