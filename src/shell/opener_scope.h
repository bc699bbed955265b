#pragma once
// Which web addresses the page may open in the user's browser.

#include <string>
#include <string_view>

#include "runtime/result.h"
#include "shell/grants.h"

namespace quorilo {

// "Not allowed to open url {url}".
std::string open_url_refusal(std::string_view url);

// Allowed when the whole address text matches one of the scope's allowed
// "url" patterns and none of its denied ones, and carries no user
// information: "http://localhost:80@elsewhere/" would pass the pattern
// "http://localhost:*/*" while the browser goes to "elsewhere".
Status check_open_url(std::string_view url, const GrantScope& scope);

}  // namespace quorilo
