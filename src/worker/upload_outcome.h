#pragma once
// What one upload attempt came to, for the first pass (`UploadOutcome`) and
// the original pass (`OriginalOutcome`), and the rules that classify the
// service's answers. The variants the two share mean the same in both and
// lead to the same queue transition.

#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "runtime/result.h"

namespace quorilo {

namespace outcome {
struct Uploaded {
  std::string photo_id;
};
struct Skipped {
  std::optional<std::string> photo_id;
  std::string reason;
};
struct Sent {};
// A final failure of this file.
struct Failed {
  std::string text;
};
// Worth trying again after a back-off.
struct Retry {
  std::string text;
};
// The service cannot be reached (or the session is gone).
struct Offline {
  std::string text;
};
// The service is busy, restarting or answered something unreadable.
struct Busy {
  std::string text;
};
// The service refuses the whole job.
struct StopJob {
  std::string text;
};
// The account's photo storage is full.
struct StorageFull {
  std::string text;
};
}  // namespace outcome

using UploadOutcome = std::variant<outcome::Uploaded, outcome::Skipped, outcome::Failed, outcome::Retry,
                                   outcome::Offline, outcome::Busy, outcome::StopJob, outcome::StorageFull>;
using OriginalOutcome = std::variant<outcome::Sent, outcome::StorageFull, outcome::Failed, outcome::Retry,
                                     outcome::Offline, outcome::Busy, outcome::StopJob>;

// Whether the service answered that it holds what was sent: the photo (or
// its twin already in the event), or the original.
bool service_holds(const UploadOutcome& attempt);
bool service_holds(const OriginalOutcome& attempt);

// Whether a failed attempt (no answer) means the service cannot be reached:
// a connect, time-out, send or transfer failure of the HTTP client anywhere
// in the cause chain, or, without an HTTP-client error, a message beginning
// "Signed out" or "couldn't reach".
bool is_connection_error(const Error& failure);

// An attempt that got no answer: `Offline` for a connection failure, else `Retry`.
template <class Outcome>
Outcome classify_send_failure(const Error& failure) {
  if (is_connection_error(failure)) return outcome::Offline{failure.message()};
  return outcome::Retry{failure.message()};
}

// A 2xx answer to the photo upload, from its body read as JSON.
UploadOutcome classify_photo_accepted(const Result<nlohmann::ordered_json>& body);

// Any other answer to the photo upload; `message` is the service's message.
UploadOutcome classify_photo_refused(int status, const std::string& message, bool original_later);

// Any answer to the original upload that is not 2xx.
OriginalOutcome classify_original_refused(int status, const std::string& message);

}  // namespace quorilo
