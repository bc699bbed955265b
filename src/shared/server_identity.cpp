/*
 * Derives the identity text of a service from its base address, without trailing slashes or
 * scheme.
 */
#include "shared/server_identity.h"

#include "platform/app_folders.h"

namespace quorilo {

std::string server_identity(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  if (auto scheme_end = base.rfind("://"); scheme_end != std::string_view::npos)
    base.remove_prefix(scheme_end + 3);
  if (base == kDefaultServiceHost) return std::string(kAppIdentifier);
  return std::string(kAppIdentifier) + "." + std::string(base);
}

}  // namespace quorilo
