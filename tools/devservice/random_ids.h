// Identifiers and secrets the service hands out.
#pragma once

#include <string>

namespace quorilo::dev {

// A random version-4 UUID in lower case: account, event, photo ids.
std::string random_uuid();
// A random URL-safe text (A-Z, a-z, 0-9, "-", "_") of `bytes` random bytes:
// tokens, device codes and sign-in tickets.
std::string random_token(int bytes);
// A short code a person can type: "WDJB-MJHT".
std::string random_user_code();

}  // namespace quorilo::dev
