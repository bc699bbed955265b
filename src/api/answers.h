#pragma once
// Readers of the service's answers that the callers of the client share.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "api/http_client.h"
#include "runtime/result.h"

namespace quorilo {

// The answer of the token endpoints.
struct TokenPair {
  std::string access_token;
  std::optional<std::string> refresh_token;  // none: keep the one held
};

// The status as shown in sentences: "503 Service Unavailable"; a code without
// a standard reason phrase shows "<unknown status code>" after the number.
std::string status_text(int status);

// 429, 502, 503, 504 and 520 to 530: the service is busy, restarting or
// out of reach behind its gateway.
bool is_busy_status(int status);

// The user's sentence for a non-success answer: the text of "detail", the
// text of "detail"."message", else "The server answered {status_text}".
std::string error_from_answer(const HttpAnswer& answer);

// The whole body as a JSON value. A body that broke off fails with its body
// error; one that is not JSON, or nests deeper than kMaxJsonNesting, with
// "error decoding response body".
Result<nlohmann::ordered_json> read_json_answer(const HttpAnswer& answer);

// The whole body as a TokenPair (access_token a text; refresh_token a text,
// null or absent; other keys ignored).
Result<TokenPair> read_token_pair(const HttpAnswer& answer);

// The decoding failure of the HTTP client: "error decoding response body".
Error decoding_error();

}  // namespace quorilo
