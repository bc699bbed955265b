#pragma once
// The Content-Security-Policy header of a page: the configured policy with
// the page's script and style hashes added.

#include <string>
#include <string_view>
#include <vector>

#include "shell/asset_table.h"

namespace quorilo {

// Splits the configured policy at ";" into directives; for each kind of
// hash present, the "script-src" (or "style-src") directive is created when
// missing, given "'self'" when it lacks it, and the hashes are appended.
// Directives are written "name source source", joined by "; ".
std::string assemble_policy(std::string_view configured, const std::vector<CspHash>& hashes);

}  // namespace quorilo
