// The whole account road against the development photo service.

#include <gtest/gtest.h>

#include <future>

#include "api/account_status.h"
#include "api/device_sign_in.h"
#include "api/events.h"
#include "api/photo_storage.h"
#include "api/sign_in_ticket.h"
#include "api/sign_out.h"
#include "client_fixture.h"
#include "dev_service.h"
#include "queue/account.h"
#include "support/eventually.h"
#include "support/memory_credentials.h"
#include "support/temp_dir.h"

namespace quorilo {
namespace {

using Json = nlohmann::ordered_json;

struct DevRoad : ::testing::Test {
  dev::DevService service;
  test::TempDir dir;
  std::shared_ptr<test::MemoryCredentials> store = std::make_shared<test::MemoryCredentials>();
  ApiClientHandle api;
  QueueDbHandle db = *open_queue_db(dir.path(), "queue.sqlite");
  WorkerShared worker;

  void SetUp() override {
    ASSERT_TRUE(service.start());
    ApiClientOptions options;
    options.credentials = store;
    api = build_api_client(service.base_url(), dir.path(), options);
  }

  // Signs in to the account (empty: the primary) with live tokens.
  dev::Tokens sign_in(std::string_view account_id = {}) {
    auto tokens = service.issue_tokens(account_id);
    EXPECT_TRUE(api->store_session(TokenPair{tokens.access_token, tokens.refresh_token}));
    return tokens;
  }

  // A sign-in ticket for the other account, waiting to be used.
  std::mutex ticket_mutex;
  std::optional<std::string> ticket;
  PendingTicket pending{ticket_mutex, ticket};
  void ticket_for_the_other_account() { ticket = service.issue_ticket(dev::other_account().id).ticket; }
  // Where a sign-out's logout goes on; its jobs end before the service does.
  ThreadPool background{"logout", 4};
};

TEST_F(DevRoad, DeviceCodeSignInThenAccountEventsStorageAndSignOut) {
  auto link = start_sign_in(*api);
  ASSERT_TRUE(link.ok()) << link.error().message();
  std::string code = (*link)["device_code"];
  EXPECT_EQ(*poll_sign_in(*api, worker, code), Json("pending"));
  ASSERT_EQ(service.approve_device_codes((*link)["user_code"].get<std::string>()), 1);
  EXPECT_EQ(*poll_sign_in(*api, worker, code), Json("done"));

  auto record = status(*api, *db, worker);
  EXPECT_EQ(record["signed_in"], true);
  EXPECT_EQ(record["user_id"], dev::primary_account().id);
  EXPECT_EQ(get_pref(*db, pref::kAccount), dev::primary_account().id);

  auto events = list_events(*api);
  ASSERT_TRUE(events.ok()) << events.error().message();
  EXPECT_EQ(events->size(), dev::demo_events().size());

  service.set_storage_limit(5000);
  service.set_storage_used(1200);
  EXPECT_EQ(photo_storage(*api)->dump(), "[5000,1200]");

  // An expired access token costs one refresh, then the call goes through.
  service.expire_access_tokens();
  ASSERT_TRUE(enable_face_detection(*api).ok());
  EXPECT_EQ(service.request_count("POST", "/auth/refresh"), 1);

  auto refresh_token = api->session()->refresh_token;
  ASSERT_TRUE(sign_out(api, background).ok());
  EXPECT_FALSE(api->is_signed_in());
  EXPECT_TRUE(test::eventually([&] { return !service.is_refresh_token_live(refresh_token); }));
}

TEST_F(DevRoad, TicketForAnotherAccountSwitchesOnAccept) {
  auto tokens = sign_in();
  ticket_for_the_other_account();

  auto outcome = use_sign_in_ticket(*api, worker, pending);
  EXPECT_EQ(outcome["kind"], "different");
  EXPECT_EQ(outcome["email"], dev::other_account().email);
  EXPECT_EQ(accept_sign_in_ticket(api, worker, pending, background)["kind"], "signed_in");
  EXPECT_TRUE(test::eventually([&] { return !service.is_refresh_token_live(tokens.refresh_token); }));
  EXPECT_EQ(api->current_account_id(), dev::other_account().id);
}

// A ticket's "same or different account" is answered for the account
// signed in when the service names it: the person switched to the ticket's
// own account while the question was out.
TEST_F(DevRoad, ATicketIsComparedWithTheAccountSignedInWhenTheAnswerComes) {
  sign_in();
  ticket_for_the_other_account();
  const dev::Account primary = dev::primary_account();
  auto a_is_signed_in = dev::ScriptedAnswer::json(200, {{"id", primary.id}, {"name", primary.name}});
  a_is_signed_in.after = dev::RequestsOf{"POST", "/switched", 1};
  service.script("GET", "/auth/me", a_is_signed_in);

  auto asked = std::async(std::launch::async, [&] { return use_sign_in_ticket(*api, worker, pending); });
  ASSERT_TRUE(test::eventually([&] { return service.request_count("GET", "/auth/me") == 1; }));
  sign_in(dev::other_account().id);
  (void)std::async(std::launch::async, [&] { return api->send(api->request("POST", "/switched")); }).get();

  EXPECT_EQ(asked.get()["kind"], "same");
  EXPECT_EQ(api->current_account_id(), dev::other_account().id);
}

// Runs `call` on a thread of its own, whose connections close when it ends:
// the service then stops without waiting for an idle one.
template <class F>
auto on_a_thread(F call) {
  return std::async(std::launch::async, call).get();
}

// One computer's program against a development service of its own: the
// data folder, keyring and queue settings outlive a restart.
struct Computer {
  dev::DevService service;
  test::TempDir dir;
  std::shared_ptr<test::MemoryCredentials> keyring = std::make_shared<test::MemoryCredentials>();
  QueueDbHandle db = *open_queue_db(dir.path(), "queue.sqlite");
  WorkerShared worker;
  ThreadPool background{"logout", 4};

  // A start of the program, with whatever the last one stored.
  ApiClientHandle start() {
    ApiClientOptions options;
    options.credentials = keyring;
    options.settings = db;
    return build_api_client(service.base_url(), dir.path(), options);
  }
  // What the person finds now and after a restart: signed out (none), or
  // signed in to the account `id`.
  void expect_now_and_after_a_restart(ApiClientHandle& api, const std::optional<std::string>& id) {
    for (const char* when : {"now", "at the next start"}) {
      SCOPED_TRACE(when);
      if (!id) {
        EXPECT_FALSE(api->is_signed_in());
      } else {
        auto me = on_a_thread([&] { return api->fetch_me(); });
        ASSERT_TRUE(me.ok()) << me.error().message();
        EXPECT_EQ((*me)["id"], *id);
      }
      api->wait_for_keyring();
      api.reset();
      api = start();
    }
  }
};

// A switch by ticket answers once the redeem's session is stored, without
// waiting for the old session's logout: while the service still holds that
// logout, the new session is the one held, saved and used, and the queue is
// bound to nobody yet. The logout carried the old session's tokens, and
// ended it on the service.
TEST(TicketSwitch, AnswersWhileTheOldSessionsLogoutIsHeld) {
  Computer computer;
  ASSERT_TRUE(computer.service.start());
  auto& [service, dir, keyring, db, worker, background] = computer;
  auto api = computer.start();
  const auto old = service.issue_tokens();
  ASSERT_TRUE(api->store_session(TokenPair{old.access_token, old.refresh_token}));
  ASSERT_TRUE(bind_account(*db, dev::primary_account().id));
  api->wait_for_keyring();

  const auto next = service.issue_tokens(dev::other_account().id);
  service.script("POST", "/auth/device/redeem",
                 dev::ScriptedAnswer::json(200, {{"access_token", next.access_token},
                                                 {"refresh_token", next.refresh_token}}));
  dev::ScriptedAnswer logout = dev::ScriptedAnswer::text(204, "", "");
  logout.process = true;  // the service ends the session at once, and answers when released
  logout.after = dev::RequestsOf{"POST", "/released", 1};
  service.script("POST", "/auth/logout", logout);
  auto release = [&] { (void)on_a_thread([&] { return api->send(api->request("POST", "/released")); }); };

  std::mutex mutex;
  std::optional<std::string> ticket = "switch-ticket";
  PendingTicket pending{mutex, ticket};
  auto accepting = std::async(std::launch::async, [&] { return accept_sign_in_ticket(api, worker, pending, background); });
  // Far beyond any wait of the code under test: an accept still unanswered
  // then waits for the logout.
  if (accepting.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "the accept waited for the old session's logout";
    release();
  }
  EXPECT_EQ(accepting.get()["kind"], "signed_in");
  ASSERT_TRUE(test::eventually([&] { return service.request_count("POST", "/auth/logout") == 1; },
                               std::chrono::minutes(1)));

  // The logout is held.
  EXPECT_EQ(service.request_count("POST", "/released"), 0);
  auto held = api->session();
  EXPECT_EQ(held ? held->access_token + " " + held->refresh_token : "(none)",
            next.access_token + " " + next.refresh_token);
  EXPECT_EQ(test::queue_binding(*db), "(none)");
  api->wait_for_keyring();
  auto kept = session_from_json(keyring->secret("app.quorilo.uploader.127.0.0.1:" + std::to_string(service.port()))
                                    .value_or(""));
  EXPECT_EQ(kept ? kept->access_token : "(none)", next.access_token);
  EXPECT_FALSE(std::filesystem::exists(dir / "session.json"));  // the keyring took it
  auto me = on_a_thread([&] { return api->fetch_me(); });
  ASSERT_TRUE(me.ok()) << me.error().message();
  EXPECT_EQ((*me)["id"], dev::other_account().id);

  release();
  auto sent = service.last_request("POST", "/auth/logout");
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->header("authorization").value_or(""), "Bearer " + old.access_token);
  EXPECT_EQ(Json::parse(sent->body), Json({{"refresh_token", old.refresh_token}}));
  EXPECT_FALSE(service.is_refresh_token_live(old.refresh_token));
  EXPECT_FALSE(service.is_access_token_live(old.access_token));
  EXPECT_TRUE(service.is_refresh_token_live(next.refresh_token));
  EXPECT_EQ(service.request_count("POST", "/auth/refresh"), 0);
  computer.expect_now_and_after_a_restart(api, dev::other_account().id);
}

// A token refresh still out when the person signs out or signs in again
// decides nothing: whichever answer comes first, what the person did holds,
// now and at the next start, and a refusal that comes late signs nobody
// out. The service refuses the access token once and answers the refresh
// (a new pair, or 401) either before the person's change or after it; a
// sign-out's logout gets no answer, as on a failing network.
TEST(RefreshStillOut, DecidesNothingOnceThePersonSignedOutOrInAgain) {
  enum class Change { kSignOut, kSignIn };
  struct Case {
    Change change;
    bool refused;         // the refresh is answered 401 rather than with a new pair
    bool answered_first;  // before the person's change rather than after it
  };
  for (const Case& c : std::vector<Case>{
           {Change::kSignOut, false, false},
           {Change::kSignOut, true, false},
           {Change::kSignIn, false, false},
           {Change::kSignIn, true, false},
           {Change::kSignOut, false, true},
           {Change::kSignOut, true, true},
           {Change::kSignIn, false, true},
           {Change::kSignIn, true, true},
       }) {
    SCOPED_TRACE(std::string(c.change == Change::kSignOut ? "sign-out" : "sign-in") +
                 (c.refused ? ", refresh refused " : ", new pair ") +
                 (c.answered_first ? "before it" : "after it"));
    Computer computer;
    ASSERT_TRUE(computer.service.start());
    auto& [service, dir, keyring, db, worker, background] = computer;
    auto api = computer.start();
    int handled = 0;
    api->set_signed_out_handler([&] { ++handled; });
    auto signed_in = service.issue_tokens();
    ASSERT_TRUE(api->store_session(TokenPair{signed_in.access_token, signed_in.refresh_token}));

    service.expire_access_tokens();
    auto pair = service.issue_tokens();
    dev::ScriptedAnswer refresh =
        c.refused ? dev::ScriptedAnswer::json(401, {{"detail", "refresh token revoked"}})
                  : dev::ScriptedAnswer::json(200, {{"access_token", pair.access_token},
                                                    {"refresh_token", pair.refresh_token}});
    // Held until the test says that the person's change is done.
    if (!c.answered_first) refresh.after = dev::RequestsOf{"POST", "/changed", 1};
    service.script("POST", "/auth/refresh", refresh);
    service.script("POST", "/auth/logout", dev::ScriptedAnswer::no_answer());

    auto call = std::async(std::launch::async, [&] { return api->fetch_me(); });
    if (c.answered_first) call.wait();
    ASSERT_TRUE(test::eventually([&] { return service.request_count("POST", "/auth/refresh") == 1; },
                                 std::chrono::minutes(1)));
    if (c.change == Change::kSignOut) {
      ASSERT_TRUE(on_a_thread([&] { return sign_out(api, background); }).ok());
    } else {
      auto link = on_a_thread([&] { return start_sign_in(*api); });
      ASSERT_TRUE(link.ok()) << link.error().message();
      ASSERT_EQ(service.approve_device_codes((*link)["user_code"].get<std::string>(), dev::other_account().id), 1);
      ASSERT_EQ(on_a_thread([&] { return *poll_sign_in(*api, worker, (*link)["device_code"]); }), Json("done"));
    }
    (void)on_a_thread([&] { return api->send(api->request("POST", "/changed")); });
    auto answered = call.get();

    // The call that was refused: tried again for the session held, if any.
    if (c.answered_first) {
      EXPECT_EQ(answered.ok() ? "" : answered.error().message(), c.refused ? kSignedOutText : "");
    } else if (c.change == Change::kSignOut) {
      EXPECT_EQ(answered.ok() ? "" : answered.error().message(), kSignedOutText);
    } else {
      ASSERT_TRUE(answered.ok()) << answered.error().message();
      EXPECT_EQ((*answered)["id"], dev::other_account().id);
    }
    // Only a refusal of the session held signs out behind the person's back.
    EXPECT_EQ(handled, c.refused && c.answered_first ? 1 : 0);

    computer.expect_now_and_after_a_restart(
        api, c.change == Change::kSignOut ? std::nullopt : std::optional(dev::other_account().id));
  }
}

// A sign-in whose answer comes after the person signed out since it was
// sent does not undo that sign-out, whether it is a device-code poll or a
// ticket's redeem, nor replace a sign-in made after that sign-out. Without
// a sign-out by the person since, it still replaces the session held (the
// one stored last staying), even one the service signed out meanwhile by
// refusing its refresh.
TEST(SignInStillOut, DoesNotUndoASignOutMadeMeanwhile) {
  enum class Way { kDeviceCode, kTicket };
  // What the person does meanwhile, after signing in as the primary account
  // the other way.
  enum class Then { kNothing, kSignsOut, kSignsOutAndInAgain, kIsSignedOutByARefusedRefresh };
  struct Case {
    Way held;  // the sign-in whose answer is held back; the person uses the other way
    Then then;
  };
  std::vector<Case> cases;
  for (Way way : {Way::kDeviceCode, Way::kTicket})
    for (Then then : {Then::kNothing, Then::kSignsOut, Then::kSignsOutAndInAgain, Then::kIsSignedOutByARefusedRefresh})
      cases.push_back({way, then});
  for (const Case& c : cases) {
    static const char* const kThen[] = {"nothing", "a sign-out", "a sign-out and a sign-in",
                                        "a refused refresh"};
    SCOPED_TRACE(std::string(c.held == Way::kDeviceCode ? "a poll" : "a redeem") + " after a sign-in, then " +
                 kThen[static_cast<int>(c.then)]);
    Computer computer;
    ASSERT_TRUE(computer.service.start());
    auto& [service, dir, keyring, db, worker, background] = computer;
    std::mutex mutex;
    std::optional<std::string> ticket;
    PendingTicket pending{mutex, ticket};
    auto api = computer.start();

    // The other account's sign-in, by device code or ticket, answered late.
    auto late = service.issue_tokens(dev::other_account().id);
    auto answer = dev::ScriptedAnswer::json(200, {{"access_token", late.access_token},
                                                  {"refresh_token", late.refresh_token}});
    answer.after = dev::RequestsOf{"POST", "/changed", 1};
    std::future<std::string> held;
    if (c.held == Way::kDeviceCode) {
      service.script("POST", "/auth/device/token", answer);
      held = std::async(std::launch::async, [&] {
        auto polled = poll_sign_in(*api, worker, "held-code");
        return polled ? polled->get<std::string>() : polled.error().message();
      });
      ASSERT_TRUE(test::eventually([&] { return service.request_count("POST", "/auth/device/token") == 1; },
                                   std::chrono::minutes(1)));
    } else {
      service.script("POST", "/auth/device/redeem", answer);
      ticket = "held-ticket";
      held = std::async(std::launch::async, [&] {
        auto outcome = use_sign_in_ticket(*api, worker, pending);
        return outcome["kind"] == "signed_in" ? std::string("done") : outcome["message"].get<std::string>();
      });
      ASSERT_TRUE(test::eventually([&] { return service.request_count("POST", "/auth/device/redeem") == 1; },
                                   std::chrono::minutes(1)));
    }

    // Meanwhile the person signs in as the primary account the other way...
    auto sign_in_the_other_way = [&] {
      if (c.held == Way::kDeviceCode) {
        ticket = service.issue_ticket().ticket;
        EXPECT_EQ(on_a_thread([&] { return use_sign_in_ticket(*api, worker, pending); })["kind"], "signed_in");
      } else {
        auto link = on_a_thread([&] { return start_sign_in(*api); });
        ASSERT_TRUE(link.ok()) << link.error().message();
        ASSERT_EQ(service.approve_device_codes((*link)["user_code"].get<std::string>()), 1);
        ASSERT_EQ(on_a_thread([&] { return *poll_sign_in(*api, worker, (*link)["device_code"]); }), Json("done"));
      }
    };
    sign_in_the_other_way();
    // ...and then, in some cases, signs out (and in again), or the service
    // refuses that session's refresh.
    if (c.then == Then::kSignsOut || c.then == Then::kSignsOutAndInAgain)
      ASSERT_TRUE(on_a_thread([&] { return sign_out(api, background); }).ok());
    if (c.then == Then::kSignsOutAndInAgain) sign_in_the_other_way();
    if (c.then == Then::kIsSignedOutByARefusedRefresh) {
      service.script("GET", "/auth/me", dev::ScriptedAnswer::json(401, {{"detail", "Token expired"}}));
      service.script("POST", "/auth/refresh", dev::ScriptedAnswer::json(401, {{"detail", "refresh token revoked"}}));
      ASSERT_FALSE(on_a_thread([&] { return api->fetch_me(); }));
      ASSERT_FALSE(api->is_signed_in());
    }
    (void)on_a_thread([&] { return api->send(api->request("POST", "/changed")); });

    const bool dropped = c.then == Then::kSignsOut || c.then == Then::kSignsOutAndInAgain;
    EXPECT_EQ(held.get(), dropped ? kSignedOutText : "done");
    std::optional<std::string> signed_in = dev::other_account().id;
    if (c.then == Then::kSignsOut) signed_in.reset();
    if (c.then == Then::kSignsOutAndInAgain) signed_in = dev::primary_account().id;
    computer.expect_now_and_after_a_restart(api, signed_in);
  }
}

}  // namespace
}  // namespace quorilo
