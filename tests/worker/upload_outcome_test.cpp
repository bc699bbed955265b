/*
 * Checks the functions that turn a send's result into an upload outcome: which errors count as a
 * lost connection, how a failed send becomes Offline or Retry, how an accepted answer body becomes
 * Uploaded, Skipped, Retry or Busy, and how a refused status and message map to an outcome for a
 * photo's first pass and for its original. The status tests are tables compared through
 * kind_and_text, and each failing case prints its status and message.
 */
#include "worker/upload_outcome.h"

#include <gtest/gtest.h>


namespace quorilo {
namespace {

using json = nlohmann::ordered_json;

// Every HTTP-client error here has status 0 and the same message, so the cases differ only by
// kind.
Error http(HttpErrorKind kind) { return Error::http(HttpError{kind, 0}, "error sending request for url (x)"); }

// Connect, Timeout, Request and Body count as connection errors, and Decode, Redirect and Builder
// don't. Wrapping keeps the inner kind's verdict. Plain errors are judged by their text: the
// signed-out and "couldn't reach" messages count, and a refused refresh token doesn't.
TEST(IsConnectionError, FollowsTheHttpClientKindsAndTheSessionMessages) {
  struct Case {
    Error failure;
    bool connection;
  };
  const Case cases[] = {
      {http(HttpErrorKind::Connect), true},
      {http(HttpErrorKind::Timeout), true},
      {http(HttpErrorKind::Request), true},
      {http(HttpErrorKind::Body), true},
      {http(HttpErrorKind::Decode), false},
      {http(HttpErrorKind::Redirect), false},
      {http(HttpErrorKind::Builder), false},
      {http(HttpErrorKind::Connect).wrap("couldn't reach Quorilo"), true},
      {http(HttpErrorKind::Decode).wrap("couldn't reach Quorilo"), false},
      {Error::http(HttpError{HttpErrorKind::Decode, 0}, "d").wrap("w"), false},
      {Error("Signed out. Connect the app again."), true},
      {Error("couldn't reach Quorilo (it answered 503)"), true},
      {Error("The refresh token is not valid"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_connection_error(c.failure), c.connection) << c.failure.message();
}

// The error's kind picks the alternative. The text it carries is the outermost message, so "outer"
// is kept rather than the client's wording.
TEST(ClassifySendFailure, OfflineOrRetryWithTheOutermostMessage) {
  auto offline = classify_send_failure<UploadOutcome>(http(HttpErrorKind::Connect).wrap("outer"));
  ASSERT_TRUE(std::holds_alternative<outcome::Offline>(offline));
  EXPECT_EQ(std::get<outcome::Offline>(offline).text, "outer");
  // The template argument picks which outcome variant is built, so the same rule serves photos and
  // originals.
  auto retry = classify_send_failure<OriginalOutcome>(Error("The refresh was refused"));
  ASSERT_TRUE(std::holds_alternative<outcome::Retry>(retry));
  EXPECT_EQ(std::get<outcome::Retry>(retry).text, "The refresh was refused");
}

TEST(ClassifyPhotoAccepted, ReadsThePhotoOrTheSkipOrBacksOff) {
  auto uploaded = classify_photo_accepted(json::parse(R"({"photos":[{"id":"p1"}]})"));
  EXPECT_EQ(std::get<outcome::Uploaded>(uploaded).photo_id, "p1");

  auto skipped = std::get<outcome::Skipped>(classify_photo_accepted(json::parse(R"({"skipped":[{"photo_id":"p1"}]})")));
  EXPECT_EQ(skipped.photo_id, "p1");
  EXPECT_EQ(skipped.reason, "Already in this event");

  // A skipped entry that isn't an object still gives Skipped, with no photo id and the default
  // reason.
  auto bare = std::get<outcome::Skipped>(classify_photo_accepted(json::parse(R"({"skipped":["x"]})")));
  EXPECT_FALSE(bare.photo_id);
  EXPECT_EQ(bare.reason, "Already in this event");

  // A non-string photo_id is dropped. A message that is present, even an empty one, replaces the
  // default reason.
  auto told = std::get<outcome::Skipped>(
      classify_photo_accepted(json::parse(R"({"skipped":[{"photo_id":7,"message":""}]})")));
  EXPECT_FALSE(told.photo_id);
  EXPECT_EQ(told.reason, "");

  // An empty photos list, a non-string id or a body that isn't an object all mean the photo wasn't
  // added, so each one retries.
  EXPECT_EQ(std::get<outcome::Retry>(classify_photo_accepted(json::parse(R"({"photos":[]})"))).text,
            "The server didn't add the photo");
  EXPECT_TRUE(std::holds_alternative<outcome::Retry>(classify_photo_accepted(json::parse(R"({"photos":[{"id":5}]})"))));
  EXPECT_TRUE(std::holds_alternative<outcome::Retry>(classify_photo_accepted(json::parse("[1]"))));

  // A body that couldn't be read backs off as Busy and quotes the read error.
  Result<json> unreadable = Error("error decoding response body");
  EXPECT_EQ(std::get<outcome::Busy>(classify_photo_accepted(unreadable)).text,
            "an unexpected answer (error decoding response body)");
}

// Reduces an outcome to its variant index and its text, which is empty for alternatives without a
// text member. This lets EXPECT_EQ compare outcomes without needing == on the variant itself.
template <class V>
std::pair<size_t, std::string> kind_and_text(const V& outcome) {
  return std::visit(
      [&](const auto& o) -> std::pair<size_t, std::string> {
        if constexpr (requires { o.text; }) return {outcome.index(), o.text};
        else return {outcome.index(), ""};
      },
      outcome);
}

TEST(ClassifyPhotoRefused, FollowsTheStatusRules) {
  using O = UploadOutcome;
  struct Case {
    int status;
    std::string message;
    bool original_later;
    O expected;
  };
  // 503, 429 and 520 to 530 are Busy with a prefix, and 531 and 500 retry. A 403 mentioning
  // storage, in any case, is StorageFull only when original_later is set, and StopJob otherwise.
  // 402 and 404 stop the job, and a 400 about the audience stops it with advice appended. 400
  // otherwise, 401 and 302 fail only the file.
  const Case cases[] = {
      {503, "Down", false, outcome::Busy{"Quorilo is busy or restarting: Down"}},
      {429, "Slow", false, outcome::Busy{"Quorilo is busy or restarting: Slow"}},
      {520, "x", false, outcome::Busy{"Quorilo is busy or restarting: x"}},
      {530, "x", false, outcome::Busy{"Quorilo is busy or restarting: x"}},
      {531, "x", false, outcome::Retry{"x"}},
      {500, "Oops", false, outcome::Retry{"Oops"}},
      {403, "Photo STORAGE full", true, outcome::StorageFull{"Photo STORAGE full"}},
      {403, "Photo storage full", false, outcome::StopJob{"Photo storage full"}},
      {403, "Not a member", true, outcome::StopJob{"Not a member"}},
      {402, "Pay", false, outcome::StopJob{"Pay"}},
      {404, "Event not found", false, outcome::StopJob{"Event not found"}},
      {400, "Bad Audience", false,
       outcome::StopJob{"Bad Audience Choose who can see again and add the photos again."}},
      {400, "Bad file", false, outcome::Failed{"Bad file"}},
      {401, "Expired", false, outcome::Failed{"Expired"}},
      {302, "Moved", false, outcome::Failed{"Moved"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(kind_and_text(classify_photo_refused(c.status, c.message, c.original_later)),
              kind_and_text(c.expected))
        << c.status << " " << c.message;
}

TEST(ClassifyOriginalRefused, FollowsTheStatusRules) {
  using O = OriginalOutcome;
  struct Case {
    int status;
    std::string message;
    O expected;
  };
  // For originals, "Photo not found" with exactly that case fails just this file, while the
  // lowercase message stops the job. 409 and 413 get fixed explanations, and 400, 402 and 401 fail
  // the file instead of stopping the job.
  const Case cases[] = {
      {502, "Gateway", outcome::Busy{"Quorilo is busy or restarting: Gateway"}},
      {403, "storage limit", outcome::StorageFull{"storage limit"}},
      {403, "Forbidden", outcome::StopJob{"Forbidden"}},
      {404, "Photo not found", outcome::Failed{"The photo was deleted from the event, so its original wasn't sent"}},
      {404, "photo not found", outcome::StopJob{"photo not found"}},
      {409, "Hash", outcome::Failed{"The file changed after its preview was sent, so the photo stays standard. "
                                    "Upload it again to replace it."}},
      {413, "Big", outcome::Failed{"Too large to send (over 95 MB)"}},
      {500, "Oops", outcome::Retry{"Oops"}},
      {400, "Audience", outcome::Failed{"Audience"}},
      {402, "Pay", outcome::Failed{"Pay"}},
      {401, "Expired", outcome::Failed{"Expired"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(kind_and_text(classify_original_refused(c.status, c.message)), kind_and_text(c.expected))
        << c.status << " " << c.message;
}

}  // namespace
}  // namespace quorilo
