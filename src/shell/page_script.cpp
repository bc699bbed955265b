/*
 * Builds the injected script by putting the token in place of the first "@TOKEN@" in the embedded
 * text.
 */
#include "shell/page_script.h"

#include "page_script_text.h"

namespace quorilo {

std::string page_script(std::string_view token) {
  std::string script(kPageScriptText);
  const std::string_view placeholder = "@TOKEN@";
  script.replace(script.find(placeholder), placeholder.size(), token);
  return script;
}

}  // namespace quorilo
