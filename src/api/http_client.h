#pragma once
// The program's HTTP client: HTTP/1.1 over libcurl, one easy handle per
// thread (connections are reused per thread), DNS and TLS-session caches
// shared by all threads.
//
// A send either fails without an answer (an Error carrying an HttpError), or
// gives an answer: the status and the body, or the status and the error that
// stopped the body from being read to its end.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/result.h"

namespace quorilo {

// The body of a request: none, a JSON value, or bytes the caller built
// (a multipart form). The bytes are shared, so a resend after a token
// refresh costs no copy.
struct RequestBody {
  std::string content_type;                // empty: the request has no body
  std::shared_ptr<const std::string> bytes;
  // The body holds a secret (a refresh token, a device code, a ticket): it
  // never follows a redirect to another origin.
  bool secret = false;

  static RequestBody none() { return {}; }
  // The value written compactly, sent as "application/json".
  static RequestBody json(const nlohmann::ordered_json& value);
  static RequestBody secret_json(const nlohmann::ordered_json& value);
  static RequestBody raw(std::string content_type, std::shared_ptr<const std::string> bytes) {
    return {std::move(content_type), std::move(bytes)};
  }
  bool empty() const { return content_type.empty() && !bytes; }
};

// An answer body larger than this is not read on: no answer of the service
// comes near it, and a hostile one must not exhaust memory.
inline constexpr size_t kMaxAnswerBytes = 64u * 1024 * 1024;

struct HttpRequest {
  std::string method;  // "GET" or "POST"
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
  RequestBody body;
  // The answer's body is not read past this many bytes.
  size_t max_answer_bytes = kMaxAnswerBytes;
  // Asked at least once a second while the request is out, waiting
  // included: once it answers false, the request is abandoned and fails
  // with an HttpErrorKind::Abandoned error. Empty: it runs to its answer or
  // its time-outs.
  std::function<bool()> still_wanted = {};
};

struct HttpAnswer {
  int status = 0;
  std::string body;
  // Set when the answer began but its body could not be read to its end
  // (connection dropped, read time-out, oversized); `body` is then partial.
  std::optional<Error> body_error;
  // The body would have passed the request's `max_answer_bytes`, so it was
  // not read on (`body_error` is set too).
  bool too_large = false;

  bool is_success() const { return status >= 200 && status <= 299; }
};

struct HttpTimeouts {
  // Establishing a connection.
  std::chrono::milliseconds connect{std::chrono::seconds(20)};
  // The longest the transfer may make no progress: while the request body is
  // being sent (no byte left the machine), while the answer is awaited (after
  // the last byte was sent), and between reads of the answer. There is no
  // limit on a request as a whole.
  std::chrono::milliseconds read{std::chrono::seconds(120)};
};

// Whether a send failed because its request was no longer wanted.
bool was_abandoned(const Error& failure);

// The user agent of every request: "QuoriloUploader/" + the version.
std::string user_agent();

class HttpClient {
 public:
  explicit HttpClient(HttpTimeouts timeouts = {});

  // Sends the request once: a connection lost before the answer is an error,
  // never a silent resend. Redirects are followed (at most 10): never from
  // https to http; 303, and 301/302 after a POST, continue as a GET without
  // the body; the authorization header is dropped when the origin changes,
  // and a secret body never goes to another origin (an error instead).
  // Proxies come from the environment, TLS 1.2 or later with verification.
  // No answer: an Error whose text is the client's description, e.g.
  // "error sending request for url (…)" (a long URL is cut short), carrying
  // HttpError{kind, curl code}.
  Result<HttpAnswer> send(const HttpRequest& request) const;

 private:
  HttpTimeouts timeouts_;
};

}  // namespace quorilo
