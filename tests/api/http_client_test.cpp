#include "api/http_client.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "api/answers.h"
#include "fake_service.h"

namespace quorilo {
namespace {

using namespace std::chrono_literals;
using test::FakeService;

HttpRequest get(const std::string& url) { return HttpRequest{"GET", url, {}, RequestBody::none()}; }

HttpClient quick_client() { return HttpClient(HttpTimeouts{2s, 1s}); }

TEST(HttpClient, SendsTheRequestShape) {
  FakeService service;
  service.answer("POST", "/shape", 201, R"({"ok":true})");
  HttpRequest request{"POST", service.base_url() + "/api/v1/shape",
                      {{"authorization", "Bearer t"}, {"x-client-platform", "desktop"}},
                      RequestBody::json({{"a", 1}, {"b", "x y"}})};
  auto answer = HttpClient().send(request);
  ASSERT_TRUE(answer.ok()) << answer.error().message();
  EXPECT_EQ(answer->status, 201);
  EXPECT_EQ(answer->body, R"({"ok":true})");
  auto seen = service.requests("POST", "/shape").at(0);
  EXPECT_EQ(seen.body, R"({"a":1,"b":"x y"})");
  EXPECT_EQ(seen.header("content-type"), "application/json");
  EXPECT_EQ(seen.header("user-agent"), "QuoriloUploader/" QUORILO_VERSION);
  EXPECT_EQ(seen.header("authorization"), "Bearer t");
  EXPECT_EQ(seen.header("x-client-platform"), "desktop");
  EXPECT_FALSE(seen.has_header("expect"));
}

TEST(HttpClient, LargeBodyIsSentWithoutWaitingForContinue) {
  FakeService service;
  service.on("POST", "/big", [](const test::Recorded& r, httplib::Response& res) {
    res.set_content(std::to_string(r.body.size()), "text/plain");
  });
  auto bytes = std::make_shared<const std::string>(3 * 1024 * 1024, 'x');
  auto answer = HttpClient().send(
      {"POST", service.base_url() + "/api/v1/big", {}, RequestBody::raw("application/octet-stream", bytes)});
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer->body, std::to_string(bytes->size()));
  EXPECT_FALSE(service.requests().at(0).has_header("expect"));
}

TEST(HttpClient, NoAnswerFailsWithTheClientsDescription) {
  test::SilentListener silent;
  auto start = std::chrono::steady_clock::now();
  std::string url = silent.base_url() + "/api/v1/x";
  auto answer = quick_client().send(get(url));
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().message(), "error sending request for url (" + url + ")");
  ASSERT_NE(answer.error().http_error(), nullptr);
  EXPECT_EQ(answer.error().http_error()->kind, HttpErrorKind::Timeout);
  // It gave up at the client's own idle limit, not at the default one; the
  // margin above is for a busy machine.
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 1s);
  EXPECT_LT(took, HttpTimeouts{}.read / 2);
}

TEST(HttpClient, RefusedConnectionIsAConnectError) {
  int port;
  {
    test::SilentListener closed;  // a port that was free a moment ago
    port = std::stoi(closed.base_url().substr(closed.base_url().rfind(':') + 1));
  }
  auto answer = quick_client().send(get("http://127.0.0.1:" + std::to_string(port) + "/"));
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().http_error()->kind, HttpErrorKind::Connect);
}

// Whether the client gave up because the transfer stood still: no answer,
// or an answer whose body did not arrive.
bool timed_out(const Result<HttpAnswer>& answer) {
  const HttpError* error = answer.ok() ? (answer->body_error ? answer->body_error->http_error() : nullptr)
                                       : answer.error().http_error();
  return error && error->kind == HttpErrorKind::Timeout;
}

// A transfer whose pace the server set, and the longest time the server
// stood still in it, by its own clock: only that makes a time-out right.
struct TimedRun {
  std::optional<Result<HttpAnswer>> answer;  // none: no run decided
  std::chrono::milliseconds longest_gap{0};
};

constexpr int kTimedRuns = 5;

// Makes `run` until one decides. A transfer that did not time out decides,
// however long the machine stalled it, and so does a time-out while the
// server never stood still for half the idle limit: that is a fault (the
// other half leaves room for the client's own stalls). A time-out after the
// server stood still that long was right; a busy machine does that, and the
// run, which proves nothing, is made again.
template <class Run>
TimedRun until_decided(std::chrono::milliseconds limit, Run run) {
  TimedRun last;
  for (int made = 0; made < kTimedRuns; ++made) {
    last = run();
    if (!timed_out(*last.answer) || last.longest_gap < limit / 2) return last;
  }
  last.answer.reset();
  return last;
}

// Why a test whose runs all stayed undecided is skipped.
std::string undecided(const TimedRun& run) {
  return "in each of " + std::to_string(kTimedRuns) + " runs the server stood still (" +
         std::to_string(run.longest_gap.count()) + " ms in the last) and the client rightly timed out: "
         "a busy machine";
}

// What a decided run that should have gone through shows when it did not.
std::string stood_still(const TimedRun& run) {
  return " (the server never stood still for longer than " + std::to_string(run.longest_gap.count()) + " ms)";
}

// Answers GET `path` with a JSON body of `count` 4-byte pieces, the first at
// once. Then the rest follow `pause` apart; or are held back until the
// client has given up (when this ends), for half a minute at most, far
// beyond any idle limit here; or the connection closes instead.
// It notes the longest time it left the client without a byte.
class SlowBody {
 public:
  enum class Then { Paced, Held, Cut };

  SlowBody(FakeService& service, const std::string& path, int count, std::chrono::milliseconds pause,
           Then then = Then::Paced)
      : state_(std::make_shared<State>()) {
    service.on("GET", path, [=, state = state_](const test::Recorded&, httplib::Response& res) {
      res.status = 200;
      const size_t size = static_cast<size_t>(count) * 4;
      res.set_content_provider(size, "application/json", [=](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset > 0) {
          if (then == Then::Cut) return false;
          if (then == Then::Held)
            for (auto end = std::chrono::steady_clock::now() + 30s;
                 !state->released && std::chrono::steady_clock::now() < end;)
              std::this_thread::sleep_for(5ms);
          else
            std::this_thread::sleep_for(pause);
        }
        const auto now = std::chrono::steady_clock::now();
        if (offset > 0)
          state->longest_gap_ms = std::max<int64_t>(
              state->longest_gap_ms,
              std::chrono::duration_cast<std::chrono::milliseconds>(now - state->last_piece).count());
        state->last_piece = now;
        std::string piece = offset == 0 ? "[1, " : offset + 4 >= size ? "  2]" : "    ";
        sink.write(piece.data(), piece.size());
        return true;
      });
    });
  }
  ~SlowBody() { state_->released = true; }
  std::chrono::milliseconds longest_gap() const { return std::chrono::milliseconds(state_->longest_gap_ms.load()); }

 private:
  struct State {
    std::atomic<bool> released{false};
    std::atomic<int64_t> longest_gap_ms{0};
    std::chrono::steady_clock::time_point last_piece;
  };
  std::shared_ptr<State> state_;
};

TEST(HttpClient, SlowAnswerThatKeepsMovingHasNoOverallLimit) {
  FakeService service;
  auto run = until_decided(1s, [&] {
    SlowBody body(service, "/slow", 10, 200ms);  // 1.8 s in all, never idle for 1 s
    auto answer = quick_client().send(get(service.base_url() + "/slow"));
    return TimedRun{std::move(answer), body.longest_gap()};
  });
  if (!run.answer) GTEST_SKIP() << undecided(run);
  const Result<HttpAnswer>& answer = *run.answer;
  ASSERT_TRUE(answer.ok()) << answer.error().message() << stood_still(run);
  EXPECT_FALSE(answer->body_error.has_value()) << stood_still(run);
  EXPECT_EQ(answer->body, "[1, " + std::string(32, ' ') + "  2]");
}

TEST(HttpClient, IdleBodyIsAnAnswerWhoseBodyFailed) {
  FakeService service;
  SlowBody body(service, "/stall", 2, 0ms, SlowBody::Then::Held);
  auto answer = quick_client().send(get(service.base_url() + "/stall"));
  ASSERT_TRUE(answer.ok()) << answer.error().message();
  EXPECT_EQ(answer->status, 200);
  ASSERT_TRUE(answer->body_error.has_value());
  EXPECT_EQ(answer->body_error->http_error()->kind, HttpErrorKind::Timeout);
  auto json = read_json_answer(*answer);
  ASSERT_FALSE(json.ok());
  EXPECT_EQ(json.error().message(), "error decoding response body");
}

TEST(HttpClient, BodyThatBreaksOffIsAnAnswerWhoseBodyFailed) {
  FakeService service;
  SlowBody body(service, "/cut", 3, 0ms, SlowBody::Then::Cut);
  auto answer = quick_client().send(get(service.base_url() + "/cut"));
  ASSERT_TRUE(answer.ok());
  ASSERT_TRUE(answer->body_error.has_value());
  EXPECT_EQ(answer->body_error->http_error()->kind, HttpErrorKind::Body);
  EXPECT_EQ(error_from_answer(*answer), "The server answered 200 OK");
}

// How a server takes a request body (a slow uplink): for `slow_for` at most
// `bytes_per_read` per `pause`, then the rest at once.
struct Pace {
  size_t bytes_per_read;
  std::chrono::milliseconds pause;
  std::chrono::milliseconds slow_for;
};

// A server that takes a request body at a pace, then answers. It notes the
// longest time it left the sender without taking a byte: only the server
// standing still (a busy machine stalls it) makes that long, and only that
// makes a time-out of the sender right.
class SlowReader {
 public:
  explicit SlowReader(Pace pace) {
    // A small receive window keeps the bytes in flight few, so the sender
    // sees the pace of the reads.
    int window = static_cast<int>(pace.bytes_per_read);
    ::setsockopt(listener_.fd(), SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    thread_ = std::thread([this, pace] {
      int conn = ::accept(listener_.fd(), nullptr, nullptr);
      std::string buffer(pace.bytes_per_read, '\0');
      std::string seen;
      size_t expected = std::string::npos, header_end = std::string::npos;
      auto last_take = std::chrono::steady_clock::now();
      const auto start = last_take;
      while (true) {
        ssize_t n = ::read(conn, buffer.data(), buffer.size());
        if (n <= 0) break;
        const auto now = std::chrono::steady_clock::now();
        longest_gap_ = std::max(longest_gap_, now - last_take);
        last_take = now;
        seen.append(buffer.data(), static_cast<size_t>(n));
        if (header_end == std::string::npos && (header_end = seen.find("\r\n\r\n")) != std::string::npos) {
          auto at = seen.find("Content-Length: ");
          expected = header_end + 4 + std::stoul(seen.substr(at + 16));
        }
        if (expected != std::string::npos && seen.size() >= expected) break;
        if (now - start < pace.slow_for) {
          taken_slowly_ = seen.size();
          std::this_thread::sleep_for(pace.pause);
        }
      }
      received_ = expected == std::string::npos ? 0 : seen.size() - (header_end + 4);
      std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
      (void)::write(conn, reply.data(), reply.size());
      ::close(conn);
    });
  }
  ~SlowReader() { wait(); }
  std::string base_url() const { return listener_.base_url(); }

  // Until the request has been served; the figures below are final then.
  void wait() {
    if (thread_.joinable()) thread_.join();
  }
  size_t received() const { return received_; }
  // Bytes of the request taken while the pace was slow.
  size_t taken_slowly() const { return taken_slowly_; }
  std::chrono::milliseconds longest_gap() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(longest_gap_);
  }

 private:
  test::SilentListener listener_;
  std::thread thread_;
  size_t received_ = 0;
  size_t taken_slowly_ = 0;
  std::chrono::steady_clock::duration longest_gap_{};
};

// A paced upload, decided as `until_decided` tells, and what the server
// took in the last run.
struct PacedUpload {
  TimedRun run;
  size_t received = 0;
  size_t taken_slowly = 0;
};

// Posts `bytes` to a server taking them at `pace`, with `limit` as the idle
// limit.
PacedUpload paced_upload(const std::shared_ptr<const std::string>& bytes, Pace pace,
                         std::chrono::milliseconds limit) {
  PacedUpload upload;
  upload.run = until_decided(limit, [&] {
    SlowReader server(pace);
    auto answer = HttpClient(HttpTimeouts{limit, limit})
                      .send({"POST", server.base_url() + "/up", {},
                             RequestBody::raw("application/octet-stream", bytes)});
    server.wait();
    upload.received = server.received();
    upload.taken_slowly = server.taken_slowly();
    return TimedRun{std::move(answer), server.longest_gap()};
  });
  return upload;
}

// A decided upload whose `size` bytes arrived whole and were answered.
::testing::AssertionResult arrived_whole(const PacedUpload& upload, size_t size) {
  const Result<HttpAnswer>& answer = *upload.run.answer;
  if (!answer.ok()) return ::testing::AssertionFailure() << answer.error().message() << stood_still(upload.run);
  if (answer->status != 200 || answer->body != "ok" || upload.received != size)
    return ::testing::AssertionFailure() << "answered " << answer->status << " \"" << answer->body << "\" after "
                                         << upload.received << " of " << size << " bytes";
  return ::testing::AssertionSuccess();
}

TEST(HttpClient, SlowUploadIsLimitedByIdlenessNotByItsLength) {
  // The server takes 16 KiB every 10 ms for two idle limits, a pace at which
  // the 32 MiB body is still far from sent when that time is over: the send
  // lasts longer than the limit but is never idle for it. The client looks
  // at its progress about once a second, so the limit is 2 s.
  constexpr auto limit = 2s;
  auto bytes = std::make_shared<const std::string>(32 * 1024 * 1024, 'p');
  auto upload = paced_upload(bytes, {16 * 1024, 10ms, 2 * limit}, limit);
  if (!upload.run.answer) GTEST_SKIP() << undecided(upload.run);
  EXPECT_TRUE(arrived_whole(upload, bytes->size()));
  EXPECT_LT(upload.taken_slowly, bytes->size());  // the body was still going when the slow pace ended
}

TEST(HttpClient, RedirectKeepsAuthorizationOnlyOnTheSameHost) {
  FakeService other;
  other.answer("GET", "/landing", 200, "{}");
  FakeService service;
  service.answer("GET", "/same", 200, "{}");
  service.on("GET", "/here", [](const test::Recorded&, httplib::Response& res) {
    res.status = 307;
    res.set_header("Location", "/api/v1/same");
  });
  service.on("GET", "/away", [&](const test::Recorded&, httplib::Response& res) {
    res.status = 307;
    res.set_header("Location", "http://localhost:" + std::to_string(other.port()) + "/api/v1/landing");
  });
  auto with_token = [](std::string url) {
    return HttpRequest{"GET", std::move(url), {{"authorization", "Bearer secret"}}, {}};
  };
  ASSERT_TRUE(HttpClient().send(with_token(service.base_url() + "/api/v1/here")).ok());
  EXPECT_EQ(service.requests("GET", "/same").at(0).header("authorization"), "Bearer secret");

  auto answer = HttpClient().send(with_token(service.base_url() + "/api/v1/away"));
  ASSERT_TRUE(answer.ok()) << answer.error().message();
  EXPECT_EQ(answer->status, 200);
  ASSERT_EQ(other.count("GET", "/landing"), 1);
  EXPECT_FALSE(other.requests().at(0).has_header("authorization"));
}

TEST(HttpClient, EndlessRedirectsAreARedirectError) {
  FakeService service;
  service.on("GET", "/loop", [](const test::Recorded&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "/api/v1/loop");
  });
  std::string url = service.base_url() + "/api/v1/loop";
  auto answer = HttpClient().send(get(url));
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().http_error()->kind, HttpErrorKind::Redirect);
  EXPECT_EQ(answer.error().message(), "error following redirect for url (" + url + ")");
}

}  // namespace
}  // namespace quorilo

namespace quorilo {
namespace {

TEST(HttpClient, UploadThatStopsMovingTimesOut) {
  test::SilentListener silent;  // takes what fits in the socket buffers, then nothing
  auto bytes = std::make_shared<const std::string>(32 * 1024 * 1024, 'p');
  auto answer = quick_client().send(
      {"POST", silent.base_url() + "/up", {}, RequestBody::raw("application/octet-stream", bytes)});
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().http_error()->kind, HttpErrorKind::Timeout);
}

}  // namespace
}  // namespace quorilo

namespace quorilo {
namespace {

using namespace std::chrono_literals;

// A server on one kept-alive connection that answers the first request, then
// reads the second whole and closes without a word; it counts every request
// that reaches it, on any connection, until it ends.
class DropsSecondAnswer {
 public:
  DropsSecondAnswer() {
    if (::pipe2(stop_, O_CLOEXEC) != 0) stop_[0] = stop_[1] = -1;
    thread_ = std::thread([this] {
      while (true) {
        pollfd ready[2] = {{listener_.fd(), POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (::poll(ready, 2, -1) < 1 || ready[1].revents) return;
        int conn = ::accept(listener_.fd(), nullptr, nullptr);
        while (read_request(conn)) {
          // A request is counted before the connection closes on it, so
          // the client, told of the close, sees the count already.
          if (++requests_ > 1) break;  // acted on, never answered
          std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
          (void)::write(conn, reply.data(), reply.size());
        }
        ::close(conn);
      }
    });
  }
  ~DropsSecondAnswer() {
    (void)::write(stop_[1], "x", 1);
    thread_.join();
    ::close(stop_[0]);
    ::close(stop_[1]);
  }
  std::string base_url() const { return listener_.base_url(); }
  int requests() const { return requests_; }

 private:
  static bool read_request(int conn) {
    std::string seen;
    char buffer[4096];
    size_t header_end = std::string::npos;
    while (true) {
      ssize_t n = ::read(conn, buffer, sizeof buffer);
      if (n <= 0) return false;
      seen.append(buffer, static_cast<size_t>(n));
      if (header_end == std::string::npos) header_end = seen.find("\r\n\r\n");
      if (header_end == std::string::npos) continue;
      auto at = seen.find("Content-Length: ");
      size_t length = at == std::string::npos ? 0 : std::stoul(seen.substr(at + 16));
      if (seen.size() >= header_end + 4 + length) return true;
    }
  }

  test::SilentListener listener_;
  int stop_[2];
  std::thread thread_;
  std::atomic<int> requests_{0};
};

// libcurl resends a request by itself when a reused connection closes before
// any answer byte; the server may have acted on it already.
TEST(HttpClient, APostWhoseAnswerIsLostIsNotSentAgain) {
  DropsSecondAnswer server;
  auto post = [&](std::string body) {
    return quick_client().send({"POST", server.base_url() + "/api/v1/uploader/finished", {},
                                RequestBody::raw("application/json", std::make_shared<const std::string>(body))});
  };
  auto first = post(R"({"n":1})");
  ASSERT_TRUE(first.ok()) << first.error().message();
  EXPECT_EQ(first->status, 200);
  auto second = post(R"({"n":2})");
  EXPECT_FALSE(second.ok());
  EXPECT_EQ(server.requests(), 2);
}

TEST(HttpClient, ASecretBodyFollowsRedirectsOnlyWithinItsOrigin) {
  FakeService other;
  other.answer("POST", "/auth/refresh", 200, "{}");
  FakeService service;
  service.answer("POST", "/auth/refresh", 200, R"({"access_token":"a"})");
  service.on("POST", "/moved", [](const test::Recorded&, httplib::Response& res) {
    res.status = 307;
    res.set_header("Location", "/api/v1/auth/refresh");
  });
  service.on("POST", "/away", [&](const test::Recorded&, httplib::Response& res) {
    res.status = 307;
    res.set_header("Location", "http://localhost:" + std::to_string(other.port()) + "/api/v1/auth/refresh");
  });
  auto refresh = [&](const std::string& path) {
    return HttpClient().send({"POST", service.base_url() + "/api/v1" + path, {},
                              RequestBody::secret_json({{"refresh_token", "r-secret"}})});
  };

  auto same = refresh("/moved");
  ASSERT_TRUE(same.ok()) << same.error().message();
  EXPECT_EQ(same->status, 200);
  ASSERT_EQ(service.count("POST", "/auth/refresh"), 1);
  EXPECT_EQ(service.requests("POST", "/auth/refresh").at(0).body, R"({"refresh_token":"r-secret"})");

  auto away = refresh("/away");
  ASSERT_FALSE(away.ok());
  EXPECT_EQ(away.error().http_error()->kind, HttpErrorKind::Redirect);
  EXPECT_EQ(other.requests().size(), 0u);
}

// 303 (and 301/302 after a POST) continues as a GET: no body, so no
// Content-Type either.
TEST(HttpClient, APostRedirectedToAGetSendsNoBodyAndNoContentType) {
  FakeService service;
  service.answer("GET", "/result", 200, "{}");
  for (int status : {301, 302, 303}) {
    std::string path = "/made" + std::to_string(status);
    service.on("POST", path, [status](const test::Recorded&, httplib::Response& res) {
      res.status = status;
      res.set_header("Location", "/api/v1/result");
    });
    auto answer = HttpClient().send(
        {"POST", service.base_url() + "/api/v1" + path, {}, RequestBody::json({{"name", "x"}})});
    ASSERT_TRUE(answer.ok()) << answer.error().message();
    EXPECT_EQ(answer->status, 200) << status;
  }
  auto gets = service.requests("GET", "/result");
  ASSERT_EQ(gets.size(), 3u);
  for (const auto& seen : gets) {
    EXPECT_FALSE(seen.has_header("content-type"));
    EXPECT_TRUE(seen.body.empty());
  }
}

// A 3 MB body that libcurl hands to the kernel at once: the transfer's own
// counters stand still while the socket keeps sending it, slower than the
// idle limit would allow if only they counted.
TEST(HttpClient, AnUploadStillLeavingTheSocketIsNotIdle) {
  auto bytes = std::make_shared<const std::string>(3 * 1024 * 1024, 'p');
  auto upload = paced_upload(bytes, {32 * 1024, 50ms, 5000ms}, 2s);
  if (!upload.run.answer) GTEST_SKIP() << undecided(upload.run);
  EXPECT_TRUE(arrived_whole(upload, bytes->size()));
}

// A request that stops being wanted is given up while the service still
// holds its answer; one that never said how long it is wanted, held beside
// it, is not cut and takes its answer once it comes.
TEST(HttpClient, ARequestNoLongerWantedIsAbandonedWhileItsAnswerIsHeld) {
  FakeService service;
  test::Hold hold;
  service.on("GET", "/held", [wait = hold.here()](const test::Recorded&, httplib::Response& res) {
    wait();
    res.set_content(R"({"ok":true})", "application/json");
  });
  // No time-out of the client's ends either request before the hold does.
  HttpClient client(HttpTimeouts{2s, 120s});
  std::atomic<bool> wanted{true};
  HttpRequest unwanted = get(service.base_url() + "/api/v1/held");
  unwanted.still_wanted = [&wanted] { return wanted.load(); };
  const HttpRequest plain = get(service.base_url() + "/api/v1/held");
  auto abandoning = std::async(std::launch::async, [&] { return client.send(unwanted); });
  auto waiting = std::async(std::launch::async, [&] { return client.send(plain); });
  ASSERT_TRUE(hold.wait_until_holding(2));

  wanted = false;
  auto abandoned = abandoning.get();
  EXPECT_EQ(hold.holding(), 2);  // its answer has not come
  ASSERT_FALSE(abandoned.ok());
  EXPECT_TRUE(was_abandoned(abandoned.error()));
  ASSERT_NE(abandoned.error().http_error(), nullptr);
  EXPECT_EQ(abandoned.error().http_error()->kind, HttpErrorKind::Abandoned);
  EXPECT_EQ(waiting.wait_for(0s), std::future_status::timeout);

  hold.release();
  auto answered = waiting.get();
  ASSERT_TRUE(answered.ok()) << answered.error().message();
  EXPECT_EQ(answered->status, 200);
  EXPECT_EQ(answered->body, R"({"ok":true})");
}

TEST(HttpClient, AnErrorTextQuotesABoundedPartOfTheUrl) {
  int port;
  {
    test::SilentListener closed;
    port = std::stoi(closed.base_url().substr(closed.base_url().rfind(':') + 1));
  }
  std::string start = "http://127.0.0.1:" + std::to_string(port) + "/api/v1/events/";
  auto answer = quick_client().send(get(start + std::string(5 * 1024 * 1024, 'e') + "/photos/upload"));
  ASSERT_FALSE(answer.ok());
  const std::string& text = answer.error().message();
  EXPECT_LT(text.size(), 400u);
  EXPECT_TRUE(text.starts_with("error sending request for url (" + start + "eee")) << text.substr(0, 200);
  EXPECT_TRUE(text.ends_with("\u2026)")) << text.substr(text.size() - 20);
}

}  // namespace
}  // namespace quorilo
