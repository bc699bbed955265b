#include "api/api_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "api/answers.h"
#include "client_fixture.h"
#include "support/eventually.h"

namespace quorilo {
namespace {

using namespace std::chrono_literals;
using Client = test::ClientFixture;

TEST_F(Client, SignedOutAsksNothingAndSendsNothing) {
  signed_out();
  EXPECT_FALSE(api->is_signed_in());
  EXPECT_FALSE(api->current_account_id());
  auto answer = api->send_authorized("GET", "/auth/me");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().message(), "Signed out. Connect the app again.");
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(Client, BaseAddressLosesEveryTrailingSlash) {
  sign_in();
  api = make_client(service.base_url() + "//");
  EXPECT_EQ(api->base_address(), service.base_url());
  service.answer("GET", "/auth/me", 200, R"({"id":"u1"})");
  ASSERT_TRUE(api->fetch_me().ok());
  EXPECT_EQ(service.count("GET", "/auth/me"), 1);
}

TEST_F(Client, AuthorisedCallCarriesTokenAndPlatform) {
  sign_in();
  serve_only("/x", "a1");
  auto answer = api->send_authorized("POST", "/x", RequestBody::json({{"k", "v"}}));
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer->status, 200);
  auto seen = service.requests().at(0);
  EXPECT_EQ(seen.header("authorization"), "Bearer a1");
  EXPECT_EQ(seen.header("x-client-platform"), "desktop");
  EXPECT_EQ(seen.body, R"({"k":"v"})");
}

TEST_F(Client, A401IsRefreshedOnceAndSentAgainWithTheNewToken) {
  sign_in();
  serve_only("/x", "a2");
  service.answer("POST", "/auth/refresh", 200, R"({"access_token":"a2","extra":1})");
  auto answer = api->send_authorized("POST", "/x", RequestBody::json({{"k", "v"}}));
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer->status, 200);

  auto sends = service.requests("POST", "/x");
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_EQ(sends[1].header("authorization"), "Bearer a2");
  EXPECT_EQ(sends[1].body, R"({"k":"v"})");
  auto refresh = service.requests("POST", "/auth/refresh").at(0);
  EXPECT_EQ(refresh.body, R"({"refresh_token":"r1"})");
  EXPECT_FALSE(refresh.has_header("authorization"));
  EXPECT_FALSE(refresh.has_header("x-client-platform"));

  // No refresh token in the answer: the old one stays; saved_at is renewed.
  auto session = api->session();
  EXPECT_EQ(session->access_token, "a2");
  EXPECT_EQ(session->refresh_token, "r1");
  EXPECT_GT(session->saved_at, 1u);
  api->wait_for_keyring();
  EXPECT_EQ(session_from_json(*store->secret(service_name()))->access_token, "a2");
}

TEST_F(Client, A401ToTheResendIsFinal) {
  sign_in();
  serve_only("/x", "nobody");
  service.answer("POST", "/auth/refresh", 200, R"({"access_token":"a2","refresh_token":"r2"})");
  auto answer = api->send_authorized("POST", "/x");
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer->status, 401);
  EXPECT_EQ(error_from_answer(*answer), "token expired");
  EXPECT_EQ(service.count("POST", "/x"), 2);
  EXPECT_EQ(service.count("POST", "/auth/refresh"), 1);
  EXPECT_EQ(api->session()->refresh_token, "r2");
}

TEST_F(Client, ConcurrentRefusalsCauseOneRefresh) {
  sign_in();
  serve_only("/x", "a2");
  service.on("POST", "/auth/refresh", [](const test::Recorded&, httplib::Response& res) {
    std::this_thread::sleep_for(300ms);  // the others arrive while it runs
    res.set_content(R"({"access_token":"a2","refresh_token":"r2"})", "application/json");
  });
  std::vector<std::thread> callers;
  std::atomic<int> ok{0};
  for (int i = 0; i < 4; ++i)
    callers.emplace_back([&] {
      auto answer = api->send_authorized("POST", "/x");
      if (answer.ok() && answer->status == 200) ++ok;
    });
  for (auto& t : callers) t.join();
  EXPECT_EQ(ok, 4);
  EXPECT_EQ(service.count("POST", "/auth/refresh"), 1);
}

TEST_F(Client, RefusedRefreshSignsOutEverywhereAndRunsTheHandlerOnce) {
  sign_in();
  test::write_file(dir / "session.json", session_to_json({"a0", "r0", 0}));
  service.answer("GET", "/auth/me", 200, R"({"id":"u1"})");
  ASSERT_EQ(api->current_account_id(), "u1");
  serve_only("/x", "nobody");
  service.answer("POST", "/auth/refresh", 401, R"({"detail":"refresh token revoked"})");
  int handled = 0;
  api->set_signed_out_handler([&] {
    EXPECT_FALSE(api->is_signed_in());  // cleared before the handler runs
    ++handled;
  });

  auto answer = api->send_authorized("POST", "/x");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().message(), "Signed out. Connect the app again.");
  EXPECT_EQ(handled, 1);
  EXPECT_FALSE(api->is_signed_in());
  EXPECT_FALSE(std::filesystem::exists(dir / "session.json"));
  api->wait_for_keyring();
  EXPECT_FALSE(store->holds(service_name()));
  EXPECT_FALSE(api->current_account_id());  // the cache went with the session
  EXPECT_EQ(service.count("GET", "/auth/me"), 1);
}

TEST_F(Client, RefreshFailuresKeepTheSession) {
  struct Case {
    int status;
    std::string body;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {503, R"({"detail":"down"})", "couldn't reach Quorilo (it answered 503 Service Unavailable)"},
           {429, "", "couldn't reach Quorilo (it answered 429 Too Many Requests)"},
           {520, "", "couldn't reach Quorilo (it answered 520 <unknown status code>)"},
           {530, "", "couldn't reach Quorilo (it answered 530 <unknown status code>)"},
           {500, R"({"detail":"boom"})", "boom"},
           {501, "<html></html>", "The server answered 501 Not Implemented"},
           {200, R"({"refresh_token":"r2"})", "error decoding response body"},
           {200, R"({"access_token":"a","access_token":"b"})", "error decoding response body"},
       }) {
    sign_in();
    serve_only("/x", "a2");
    service.answer("POST", "/auth/refresh", c.status, c.body);
    auto answer = api->send_authorized("POST", "/x");
    ASSERT_FALSE(answer.ok()) << c.status;
    EXPECT_EQ(answer.error().message(), c.message);
    EXPECT_EQ(api->session()->access_token, "a1");
  }
}

// The new pair is held and used from then on, but a "session.json" that
// cannot take it is reported: the next start would not know these tokens.
TEST_F(Client, ARefreshWhoseSessionFileCannotBeWrittenSaysSo) {
  sign_in();
  serve_only("/x", "a2");
  service.answer("POST", "/auth/refresh", 200, R"({"access_token":"a2","refresh_token":"r2"})");
  std::filesystem::create_directory(dir / "session.json.tmp");
  auto answer = api->send_authorized("POST", "/x");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().message(), "saving the session");
  EXPECT_EQ(api->session()->access_token, "a2");
}

TEST_F(Client, UnreachableRefreshSaysCouldntReachQuorilo) {
  sign_in();
  serve_only("/x", "a2");
  service.on("POST", "/auth/refresh", [](const test::Recorded&, httplib::Response& res) {
    std::this_thread::sleep_for(1800ms);  // longer than the client waits for an answer
    res.set_content("{}", "application/json");
  });
  auto answer = api->send_authorized("POST", "/x");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().message(), "couldn't reach Quorilo");
  ASSERT_NE(answer.error().find_http_error(), nullptr);
  EXPECT_EQ(answer.error().find_http_error()->kind, HttpErrorKind::Timeout);
  EXPECT_TRUE(api->is_signed_in());
}

TEST_F(Client, AccountIdIsCachedOnlyWhenItIsAText) {
  sign_in();
  service.answer("GET", "/auth/me", 200, R"({"id":7,"name":"N"})");
  auto me = api->fetch_me();
  ASSERT_TRUE(me.ok());
  EXPECT_EQ((*me)["name"], "N");
  EXPECT_FALSE(api->current_account_id());

  service.answer("GET", "/auth/me", 200, R"({"id":"u1"})");
  EXPECT_EQ(api->current_account_id(), "u1");
  EXPECT_EQ(api->current_account_id(), "u1");
  EXPECT_EQ(service.count("GET", "/auth/me"), 3);  // the cached id asks nothing
}

TEST_F(Client, TokensNeverAppearInErrorTexts) {
  sign_in();
  service.answer("POST", "/auth/refresh", 200, R"({"access_token":"a1-next"})");
  serve_only("/x", "nobody");
  auto answer = api->send_authorized("POST", "/x");
  std::string texts = answer.ok() ? error_from_answer(*answer) : answer.error().message();
  EXPECT_EQ(texts.find("a1"), std::string::npos);
  EXPECT_EQ(texts.find("r1"), std::string::npos);
}

// Two requests refused with one access token at once cost one refresh, also
// where the service keeps the refresh token (its answer names none): the
// one that waited for the refresh finds a new access token and sends again.
TEST_F(Client, TwoRefusalsAtOnceCostOneRefreshWhateverBecomesOfTheRefreshToken) {
  const std::vector<std::string> refresh_answers = {R"({"access_token":"a2","refresh_token":"r2"})",
                                                    R"({"access_token":"a2"})"};
  for (size_t row = 0; row < refresh_answers.size(); ++row) {
    SCOPED_TRACE(refresh_answers[row]);
    sign_in();
    const std::string path = "/x" + std::to_string(row);
    auto refused_sends = [this, path] {
      int sends = 0;
      for (const auto& r : service.requests("POST", path)) sends += r.header("authorization") == "Bearer a1";
      return sends;
    };
    service.on("POST", path, [refused_sends](const test::Recorded& r, httplib::Response& res) {
      if (r.header("authorization") == "Bearer a2") {
        res.set_content(R"({"ok":true})", "application/json");
        return;
      }
      // Both are refused once both went out with the old token.
      (void)test::eventually([&] { return refused_sends() == 2; });
      res.status = 401;
    });
    service.answer("POST", "/auth/refresh", 200, refresh_answers[row]);
    const int refreshes = service.count("POST", "/auth/refresh");

    auto send = [&] { return api->send_authorized("POST", path); };
    auto first = std::async(std::launch::async, send), second = std::async(std::launch::async, send);
    for (auto* call : {&first, &second}) {
      auto answer = call->get();
      ASSERT_TRUE(answer.ok()) << answer.error().message();
      EXPECT_EQ(answer->status, 200);
    }
    EXPECT_EQ(refused_sends(), 2);
    EXPECT_EQ(service.count("POST", "/auth/refresh") - refreshes, 1);
    api->wait_for_keyring();  // the refreshed pair is not to overwrite the next row's
  }
}

// A refresh asked for a sign-in that has ended decides nothing, though the
// session held now has another access token, as one that another task
// refreshed would: nothing is sent, and the refused request is not to go
// out again.
TEST_F(Client, ARefreshOfASignInThatHasEndedFailsAsSignedOut) {
  sign_in();
  const HeldSession refused = *api->held_session();
  ASSERT_TRUE(api->store_signed_in(TokenPair{"b1", "rb"}, api->sign_outs()));
  auto refreshed = api->refresh_tokens(refused);
  ASSERT_FALSE(refreshed.ok());
  EXPECT_EQ(refreshed.error().message(), kSignedOutText);
  EXPECT_EQ(service.count("POST", "/auth/refresh"), 0);
  EXPECT_EQ(api->session()->access_token, "b1");
}

TEST(ErrorFromAnswer, TakesTheServicesSentenceOrNamesTheStatus) {
  struct Case {
    int status;
    std::string body;
    std::string sentence;
  };
  for (const Case& c : std::vector<Case>{
           {400, R"({"detail":"Bad name"})", "Bad name"},
           {400, R"({"detail":""})", ""},
           {403, R"({"detail":{"message":"No room","code":3}})", "No room"},
           {403, R"({"detail":{"message":5}})", "The server answered 403 Forbidden"},
           {404, R"({"error":"x"})", "The server answered 404 Not Found"},
           {502, "<html>Bad Gateway</html>", "The server answered 502 Bad Gateway"},
           {503, "", "The server answered 503 Service Unavailable"},
           {599, R"({"detail":null})", "The server answered 599 <unknown status code>"},
           {500, "[\"detail\"]", "The server answered 500 Internal Server Error"},
           {400, "{\"detail\":\"caf\xC3\xA9\"}", "caf\xC3\xA9"},
           {400, "{\"detail\":\"bad \xFF byte\"}", "bad \xEF\xBF\xBD byte"},
       }) {
    HttpAnswer answer{c.status, c.body, std::nullopt};
    EXPECT_EQ(error_from_answer(answer), c.sentence) << c.body;
  }
}

TEST(ReadTokenPair, AcceptsOnlyATextAccessToken) {
  auto read = [](std::string body) { return read_token_pair(HttpAnswer{200, std::move(body), {}}); };
  EXPECT_EQ(read(R"({"access_token":"a","refresh_token":null})")->refresh_token, std::nullopt);
  EXPECT_EQ(read(R"({"access_token":"a","refresh_token":"r"})")->refresh_token, "r");
  for (const char* bad : {R"({"access_token":1})", R"({"access_token":"a","refresh_token":2})", "[]",
                          "", R"({"access_token":"a"} {})"})
    EXPECT_FALSE(read(bad).ok()) << bad;
}

TEST(EncodePathSegment, KeepsAnIdInsideItsSegment) {
  EXPECT_EQ(encode_path_segment("abc-DEF_1~"), "abc-DEF_1~");
  EXPECT_EQ(encode_path_segment("../me"), "%2E%2E%2Fme");
  EXPECT_EQ(encode_path_segment("a b?c#d%"), "a%20b%3Fc%23d%25");
}

}  // namespace
}  // namespace quorilo
