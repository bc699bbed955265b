/*
 * Turns what one attempt came to into an outcome variant: a failure with no answer by its error
 * chain or message, a 2xx photo answer by its JSON body, and any other answer by status and the
 * service's message. Each classifier is a chain of checks where the first match wins, so the order
 * of the branches decides the outcome for a status or message that fits more than one.
 */
#include "worker/upload_outcome.h"

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "api/answers.h"

namespace quorilo {

namespace {

// Takes the text by value so that lowering it leaves the caller's string alone; only the text is
// lowered, so `word` must already be lowercase, as "storage" and "audience" are.
bool contains_ignoring_case(std::string text, std::string_view word) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text.find(word) != std::string::npos;
}

bool starts_with(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// A connect, time-out, send or transfer failure anywhere in the chain.
bool chain_shows_connection_trouble(const Error& failure) {
  // Walks from the failure through every cause: a kind that is not connection trouble only leaves
  // the switch, so a deeper cause can still count. An ETIMEDOUT at any depth counts.
  for (const Error* e = &failure; e; e = e->cause()) {
    if (auto* os = e->os_error(); os && os->code == ETIMEDOUT) return true;
    if (auto* http = e->http_error()) {
      switch (http->kind) {
        case HttpErrorKind::Connect:
        case HttpErrorKind::Timeout:
        case HttpErrorKind::Request:
        case HttpErrorKind::Body:
          return true;
        case HttpErrorKind::Decode:
        case HttpErrorKind::Redirect:
        case HttpErrorKind::Builder:
        case HttpErrorKind::Abandoned:
          break;
      }
    }
  }
  return false;
}

}  // namespace

bool service_holds(const UploadOutcome& attempt) {
  return std::holds_alternative<outcome::Uploaded>(attempt) || std::holds_alternative<outcome::Skipped>(attempt);
}

bool service_holds(const OriginalOutcome& attempt) { return std::holds_alternative<outcome::Sent>(attempt); }

bool is_connection_error(const Error& failure) {
  // Once an HTTP-client error is anywhere in the chain, its kind alone decides and the message
  // prefixes are never looked at.
  if (failure.find_http_error()) return chain_shows_connection_trouble(failure);
  return starts_with(failure.message(), "Signed out") || starts_with(failure.message(), "couldn't reach");
}

UploadOutcome classify_photo_accepted(const Result<nlohmann::ordered_json>& body) {
  // An unreadable body is treated like a busy service, not as a plain retry.
  if (!body) return outcome::Busy{"an unexpected answer (" + body.error().message() + ")"};
  static const nlohmann::ordered_json::json_pointer kPhotoId("/photos/0/id");
  static const nlohmann::ordered_json::json_pointer kSkipped("/skipped/0");
  // The id must be a string: {"photos":[{"id":7}]} falls through to the skipped check and, with no
  // skipped entry, to Retry.
  if (body->contains(kPhotoId) && body->at(kPhotoId).is_string())
    return outcome::Uploaded{body->at(kPhotoId).get<std::string>()};
  if (body->contains(kSkipped)) {
    const auto& skipped = body->at(kSkipped);
    outcome::Skipped result{std::nullopt, "Already in this event"};
    // Any value at the first skipped entry counts; only an object can replace the default reason
    // or give an id.
    if (skipped.is_object()) {
      if (auto id = skipped.find("photo_id"); id != skipped.end() && id->is_string())
        result.photo_id = id->get<std::string>();
      if (auto message = skipped.find("message"); message != skipped.end() && message->is_string())
        result.reason = message->get<std::string>();
    }
    return result;
  }
  return outcome::Retry{"The server didn't add the photo"};
}

UploadOutcome classify_photo_refused(int status, const std::string& message, bool original_later) {
  // The busy check comes first, so a status it takes never reaches the rules below.
  if (is_busy_status(status)) return outcome::Busy{"Quorilo is busy or restarting: " + message};
  if (status >= 500 && status <= 599) return outcome::Retry{message};
  // Storage full is told apart only when an original is to follow; the same 403 without one stops
  // the job below.
  if (status == 403 && original_later && contains_ignoring_case(message, "storage"))
    return outcome::StorageFull{message};
  if (status == 402 || status == 403 || status == 404) return outcome::StopJob{message};
  if (status == 400 && contains_ignoring_case(message, "audience"))
    return outcome::StopJob{message + " Choose who can see again and add the photos again."};
  return outcome::Failed{message};
}

OriginalOutcome classify_original_refused(int status, const std::string& message) {
  if (is_busy_status(status)) return outcome::Busy{"Quorilo is busy or restarting: " + message};
  if (status == 403)
    return contains_ignoring_case(message, "storage") ? OriginalOutcome(outcome::StorageFull{message})
                                                       : OriginalOutcome(outcome::StopJob{message});
  // Only the exact message "Photo not found" fails just this file; any other 404 stops the job.
  if (status == 404)
    return message == "Photo not found"
               ? OriginalOutcome(outcome::Failed{"The photo was deleted from the event, so its original wasn't sent"})
               : OriginalOutcome(outcome::StopJob{message});
  if (status == 409)
    return outcome::Failed{
        "The file changed after its preview was sent, so the photo stays standard. Upload it again to "
        "replace it."};
  if (status == 413) return outcome::Failed{"Too large to send (over 95 MB)"};
  if (status >= 500 && status <= 599) return outcome::Retry{message};
  return outcome::Failed{message};
}

}  // namespace quorilo
