#include "api/api_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "api/answers.h"
#include "client_fixture.h"
#include "queue/account.h"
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

// A request still out when its sign-in ends is given up: whether the
// service holds the request itself or the refresh it needed, it fails as
// signed out while the service still holds it. A held refresh keeps the
// refresh to itself no longer: the next sign-in's request, refused once,
// gets its own refresh and its answer while the old one is still held.
TEST_F(Client, ARequestStillOutWhenItsSignInEndsFailsWhileTheServiceHoldsIt) {
  enum class Held { kRequest, kRefresh };
  enum class Change { kSignOut, kSignIn };
  timeouts.read = 120s;  // no idle limit ends a held request first
  for (Held held : {Held::kRequest, Held::kRefresh}) {
    for (Change change : {Change::kSignOut, Change::kSignIn}) {
      SCOPED_TRACE(std::string(held == Held::kRequest ? "the request" : "its refresh") + " held, then " +
                   (change == Change::kSignOut ? "a sign-out" : "a sign-in"));
      test::Hold hold;
      sign_in();
      // "/x" serves only "b2", the next sign-in's refreshed token.
      service.on("POST", "/x", [held, wait = hold.here()](const test::Recorded& r, httplib::Response& res) {
        if (held == Held::kRequest && r.header("authorization") == "Bearer a1") wait();
        res.status = r.header("authorization") == "Bearer b2" ? 200 : 401;
      });
      service.on("POST", "/auth/refresh", [wait = hold.here()](const test::Recorded& r, httplib::Response& res) {
        const bool ended = r.body == R"({"refresh_token":"r1"})";
        if (ended) wait();
        res.set_content(ended ? R"({"access_token":"a2","refresh_token":"r2"})"
                              : R"({"access_token":"b2","refresh_token":"rb2"})",
                        "application/json");
      });

      auto out = std::async(std::launch::async, [this] { return api->send_authorized("POST", "/x"); });
      ASSERT_TRUE(hold.wait_until_holding(1));
      if (change == Change::kSignOut) {
        (void)api->sign_out_here();
      } else {
        ASSERT_TRUE(api->store_signed_in(TokenPair{"b1", "rb"}, api->sign_outs()));
        auto next = api->send_authorized("POST", "/x");
        EXPECT_EQ(hold.holding(), 1);
        ASSERT_TRUE(next.ok()) << next.error().message();
        EXPECT_EQ(next->status, 200);
      }
      auto answer = out.get();
      EXPECT_EQ(hold.holding(), 1);
      ASSERT_FALSE(answer.ok());
      EXPECT_EQ(answer.error().message(), kSignedOutText);

      hold.release();
      auto session = api->session();
      EXPECT_EQ(session ? session->access_token : "(none)", change == Change::kSignOut ? "(none)" : "b2");
      api->wait_for_keyring();
    }
  }
}

// With nobody signed in no step runs, whatever sign-in it is asked under:
// one that has ended, or one that no sign-in of the run has had yet.
TEST_F(Client, NoStepRunsWhileNobodyIsSignedIn) {
  uint64_t last = 0;  // the number of the last sign-in held
  auto note_sign_in = [&] { last = api->held_session()->sign_in.number; };
  struct Case {
    const char* name;
    std::function<void()> leave_signed_out;
  };
  for (const Case& c : std::vector<Case>{
           {"nothing restored at the start", [&] { signed_out(); }},
           {"a sign-out", [&] {
              sign_in();
              note_sign_in();
              (void)api->sign_out_here();
            }},
           {"a refused refresh", [&] {
              sign_in();
              note_sign_in();
              serve_only("/x", "nobody");
              service.answer("POST", "/auth/refresh", 401, R"({"detail":"refresh token revoked"})");
              ASSERT_FALSE(api->send_authorized("POST", "/x").ok());
            }},
       }) {
    SCOPED_TRACE(c.name);
    last = 0;
    c.leave_signed_out();
    api->wait_for_keyring();
    ASSERT_FALSE(api->is_signed_in());
    for (uint64_t number = 0; number <= last + 3; ++number)
      EXPECT_FALSE(api->while_held(SignIn{number}, [&] { ADD_FAILURE() << "ran under " << number; }));
  }
}

// A client whose sign-ins bind the queue of its database.
struct BoundClient : test::ClientFixture {
  QueueDbHandle db = *open_queue_db(dir.path(), "queue.sqlite");
  BoundClient() { settings = db; }

  // "/auth/me" names "u1" for the access token "a1" and "u2" for any other;
  // `meanwhile` runs while a question with "a1" is out, before its answer.
  void serve_me(std::function<void()> meanwhile = {}) {
    service.on("GET", "/auth/me", [meanwhile](const test::Recorded& r, httplib::Response& res) {
      const bool a1 = r.header("authorization") == "Bearer a1";
      if (a1 && meanwhile) meanwhile();
      res.set_content(a1 ? R"({"id":"u1"})" : R"({"id":"u2"})", "application/json");
    });
  }

  enum class Change { kSignOut, kSignIn };
  static const char* name(Change change) { return change == Change::kSignOut ? "a sign-out" : "a sign-in"; }
  // The person signs out, or signs in again (access token "b1").
  void change(Change change) {
    if (change == Change::kSignOut)
      (void)api->sign_out_here();
    else
      ASSERT_TRUE(api->store_signed_in(TokenPair{"b1", "rb"}, api->sign_outs()));
  }
  // A client signed in with "a1", its queue bound to nothing.
  void fresh_sign_in() {
    if (api) api->wait_for_keyring();  // the last client's keyring calls are over
    sign_in();
    ASSERT_TRUE(bind_account(*db, std::nullopt));
  }
};

// An account lookup answered after the person signed out or in again binds
// nothing and fills no cache: it is asked again under the sign-in held then,
// and counts for that one.
TEST_F(BoundClient, ALookupAnsweredAfterASwitchCountsOnlyForTheSignInHeldThen) {
  struct Looked {
    std::optional<std::string> id;
    std::optional<SignIn> sign_in;  // where the road names the sign-in it counted for
  };
  struct Road {
    const char* name;
    std::function<Looked(const AccountStep&)> look;
  };
  const std::vector<Road> roads = {
      {"fetch_me", [&](const AccountStep& step) -> Looked {
         auto me = api->fetch_me(step);
         if (!me) {
           EXPECT_EQ(me.error().message(), kSignedOutText);
           return {};
         }
         return {(*me)["id"].get<std::string>(), std::nullopt};
       }},
      {"signed_in_account", [&](const AccountStep& step) -> Looked {
         auto account = api->signed_in_account(step);
         if (!account) return {};
         return {account->id, account->sign_in};
       }},
  };
  for (const Road& road : roads) {
    for (Change switched : {Change::kSignOut, Change::kSignIn}) {
      SCOPED_TRACE(std::string(road.name) + ", " + name(switched));
      fresh_sign_in();
      serve_me([&] { change(switched); });
      std::vector<std::string> ran;
      const Looked looked = road.look([&](const std::string& id) {
        ran.push_back(id);
        ASSERT_TRUE(bind_account(*db, id));
      });

      const bool signed_in = switched == Change::kSignIn;
      EXPECT_EQ(looked.id, signed_in ? std::optional<std::string>("u2") : std::nullopt);
      if (looked.sign_in) {
        EXPECT_EQ(looked.sign_in->number, api->held_session()->sign_in.number);
      }
      EXPECT_EQ(ran, signed_in ? std::vector<std::string>{"u2"} : std::vector<std::string>{});
      EXPECT_EQ(test::queue_binding(*db), signed_in ? "u2" : "(none)");
      // Known for the sign-in held now, and asked no more.
      const int asked = service.count("GET", "/auth/me");
      EXPECT_EQ(api->current_account_id(), looked.id);
      EXPECT_EQ(service.count("GET", "/auth/me"), asked);
    }
  }
}

// A sign-out or a sign-in asked for while an account's step runs lands once
// the step has returned: the queue is never left bound to the account of a
// sign-in that has ended.
TEST_F(BoundClient, ASignOutOrSignInWaitsForTheStepThatBindsTheQueue) {
  serve_me();
  struct Road {
    const char* name;
    std::function<void(const AccountStep&)> run;
  };
  const std::vector<Road> roads = {
      {"a step while the sign-in is held",
       [&](const AccountStep& step) { api->while_held(api->held_session()->sign_in, [&] { step("u1"); }); }},
      {"an account lookup", [&](const AccountStep& step) { (void)api->fetch_me(step); }},
      {"the account known already", [&](const AccountStep& step) {
         ASSERT_EQ(api->current_account_id(), "u1");
         (void)api->signed_in_account(step);
       }},
  };
  for (const Road& road : roads) {
    for (Change what : {Change::kSignOut, Change::kSignIn}) {
      SCOPED_TRACE(std::string(road.name) + ", " + name(what));
      fresh_sign_in();
      std::vector<std::string> ran;
      std::future<void> changing;
      road.run([&](const std::string& id) {
        ran.push_back(id);
        if (!changing.valid()) {
          changing = std::async(std::launch::async, [&] { change(what); });
          // Room for the change to land while the step runs: where all is
          // well it cannot, and this wait runs out.
          (void)changing.wait_for(100ms);
        }
        ASSERT_TRUE(bind_account(*db, id));
      });
      if (changing.valid()) changing.get();
      EXPECT_EQ(ran, std::vector<std::string>{"u1"});
      EXPECT_EQ(test::queue_binding(*db), "(none)");
    }
  }
}

// The account id is known only for the sign-in it was learnt under: after a
// session stored without emptying the cache, or a keyring answer at start
// that replaced the file's session, the service is asked again.
TEST_F(BoundClient, AnAccountLearntUnderOneSignInIsAskedAgainUnderTheNext) {
  serve_me();
  struct Road {
    const char* name;
    std::function<void()> sign_in_anew;  // after signing in with "a1" and learning its account
  };
  const std::vector<Road> roads = {
      {"a session stored", [&] {
         sign_in();
         ASSERT_EQ(api->current_account_id(), "u1");
         ASSERT_TRUE(api->store_session(TokenPair{"b1", "rb"}));
       }},
      {"the keyring's answer at start", [&] {
         test::write_file(dir / "session.json", session_to_json({"a1", "r1", 1}));
         store->put(service_name(), session_to_json({"b1", "rb", 2}));
         store->hold();
         api = make_client(service.base_url());
         ASSERT_EQ(api->current_account_id(), "u1");
         store->release();
         api->wait_for_keyring();
       }},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    road.sign_in_anew();
    ASSERT_EQ(api->session()->access_token, "b1");
    EXPECT_EQ(api->current_account_id().value_or("(none)"), "u2");
    api->wait_for_keyring();
  }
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
