/*
 * Builds a page's Content-Security-Policy. The configured text is parsed into directives, the
 * hashes are merged in, and the directives are written out again. parse_policy splits the policy
 * at ";" and then at whitespace. assemble_policy sorts the hashes by kind, and add_hashes merges
 * each kind into its directive. The configured directives keep their order, and new ones are
 * appended.
 */
#include "shell/content_policy.h"

#include <algorithm>
#include <sstream>
#include <utility>

namespace quorilo {

namespace {

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

std::vector<Directive> parse_policy(std::string_view configured) {
  std::vector<Directive> directives;
  std::istringstream parts{std::string(configured)};
  std::string part;
  while (std::getline(parts, part, ';')) {
    std::istringstream words(part);
    Directive directive;
    // An empty or blank part, such as the one after a trailing ";", yields no directive.
    if (!(words >> directive.name)) continue;
    for (std::string source; words >> source;) directive.sources.push_back(std::move(source));
    directives.push_back(std::move(directive));
  }
  return directives;
}

void add_hashes(std::vector<Directive>& directives, const std::string& name, const std::vector<std::string>& hashes) {
  if (hashes.empty()) return;
  auto directive = std::find_if(directives.begin(), directives.end(), [&](const Directive& d) { return d.name == name; });
  if (directive == directives.end()) directive = directives.insert(directives.end(), Directive{name, {}});
  auto& sources = directive->sources;
  // When "'self'" is missing it goes first. For example, "default-src 'self'" with one script hash
  // becomes "default-src 'self'; script-src 'self' 'sha256-…'".
  if (std::find(sources.begin(), sources.end(), "'self'") == sources.end()) sources.insert(sources.begin(), "'self'");
  // Hashes are appended as they come, with no check for duplicates.
  sources.insert(sources.end(), hashes.begin(), hashes.end());
}

}  // namespace

std::string assemble_policy(std::string_view configured, const std::vector<CspHash>& hashes) {
  std::vector<Directive> directives = parse_policy(configured);
  std::vector<std::string> scripts, styles;
  // Any kind other than Script is treated as a style hash.
  for (const CspHash& hash : hashes) (hash.kind == CspHashKind::Script ? scripts : styles).push_back(hash.value);
  add_hashes(directives, "script-src", scripts);
  add_hashes(directives, "style-src", styles);

  std::string policy;
  for (const Directive& directive : directives) {
    if (!policy.empty()) policy += "; ";
    policy += directive.name;
    for (const std::string& source : directive.sources) policy += " " + source;
  }
  return policy;
}

}  // namespace quorilo
