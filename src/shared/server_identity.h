#pragma once

#include <string>
#include <string_view>

namespace quorilo {

// The service's default host; its identity is the application identifier.
inline constexpr std::string_view kDefaultServiceHost = "quorilo.com";

// The identity text of a base address: "app.quorilo.uploader" for the
// default host, else "app.quorilo.uploader." followed by the host part
// (port and path included).
std::string server_identity(std::string_view base_address);

}  // namespace quorilo
