/*
 * Tests the device sign-in flow against a fake service: starting a link, polling a device code,
 * peeking at or redeeming a sign-in ticket, accepting a ticket that switches accounts, and signing
 * out. The SignIn fixture opens a queue database and hands it to the client fixture as its
 * settings. It also holds a WorkerShared whose wakeup shows whether the scheduler was woken, a
 * PendingTicket that guards an optional ticket with a mutex, and a one-thread pool on which
 * sign-out logouts run. Each test sets canned answers with service.answer or service.on, calls the
 * function under test, and then checks the recorded requests, the session held, the queue's
 * account binding and the credential store.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "api/device_sign_in.h"
#include "api/sign_in_ticket.h"
#include "api/sign_out.h"
#include "client_fixture.h"
#include "queue/account.h"
#include "support/eventually.h"
#include "support/json_shapes.h"

namespace quorilo {
namespace {

using Json = nlohmann::ordered_json;

struct SignIn : test::ClientFixture {
  // The database is opened in the fixture's temporary folder before the constructor body runs, so
  // the constructor can make it the settings, and preferences such as the bound account land in
  // it.
  QueueDbHandle db = *open_queue_db(dir.path(), "queue.sqlite");
  SignIn() { settings = db; }
  WorkerShared worker;
  std::mutex pending_mutex;
  std::optional<std::string> pending_ticket;
  // The ticket functions take and clear the ticket through this pair, so tests set pending_ticket
  // directly and read it afterwards to see whether a ticket was used up or kept.
  PendingTicket pending{pending_mutex, pending_ticket};

  // A zero wait checks the wakeup without blocking; in PollDone a true check is followed by a
  // false one, so each check uses up the signal it saw.
  bool woken() { return worker.wakeup.wait_for(std::chrono::milliseconds(0)); }
  // Where a sign-out's logout goes on; its jobs end before the service does.
  // One thread: `after_logouts` waits for every logout sent before.
  ThreadPool background{"logout", 1};
  void after_logouts() { background.run([] {}); }
};

// The COMPUTERNAME value is returned as given, spaces and the empty string included; only a value
// that is not valid UTF-8 or an unset variable falls back to "This computer".
TEST_F(SignIn, DeviceNameIsTheComputerNameUnchanged) {
  ::setenv("COMPUTERNAME", " Studio PC ", 1);
  EXPECT_EQ(device_name(), " Studio PC ");
  ::setenv("COMPUTERNAME", "", 1);
  EXPECT_EQ(device_name(), "");
  ::setenv("COMPUTERNAME", "bad\xFF", 1);
  EXPECT_EQ(device_name(), "This computer");
  ::unsetenv("COMPUTERNAME");
  EXPECT_EQ(device_name(), "This computer");
}

TEST_F(SignIn, StartAnswersTheLinkStartInItsOrder) {
  signed_out();
  ::setenv("COMPUTERNAME", "Studio", 1);
  service.answer("POST", "/auth/device/start", 200,
                 R"({"expires_in":600,"interval":5,"extra":true,"verification_url_complete":"https://q/d?c=1",)"
                 R"("user_code":"ABCD","device_code":"dc"})");
  // The service lists the fields in its own order and adds "extra"; the dump below shows the five
  // known fields in a fixed order with the unknown one dropped.
  auto link = start_sign_in(*api);
  ASSERT_TRUE(link.ok()) << link.error().message();
  EXPECT_EQ(link->dump(),
            R"({"device_code":"dc","user_code":"ABCD","verification_url_complete":"https://q/d?c=1",)"
            R"("interval":5,"expires_in":600})");
  // The start request carries only the device label, taken from COMPUTERNAME.
  EXPECT_EQ(service.requests().at(0).body, R"({"device_label":"Studio"})");
}

TEST_F(SignIn, StartRejectsAnUnreadableLinkStart) {
  signed_out();
  const std::string good = R"("device_code":"dc","user_code":"U","verification_url_complete":"v")";
  struct Case {
    int status;
    std::string body;
    std::string message;
  };
  // A fractional or negative interval, a missing expires_in, a repeated field or bytes after the
  // object (here starting with a NUL) all count as an unreadable body; a failing status uses the
  // JSON "detail" as the message when there is one, else a line naming the status.
  for (const Case& c : std::vector<Case>{
           {200, "{" + good + R"(,"interval":5.5,"expires_in":1})", "error decoding response body"},
           {200, "{" + good + R"(,"interval":-1,"expires_in":1})", "error decoding response body"},
           {200, "{" + good + R"(,"interval":5})", "error decoding response body"},
           {200, "{" + good + R"(,"interval":5,"interval":6,"expires_in":1})", "error decoding response body"},
           {200, "{" + good + R"(,"interval":5,"expires_in":1})" + std::string("\0garbage", 8),
            "error decoding response body"},
           {503, R"({"detail":"maintenance"})", "maintenance"},
           {503, "<html></html>", "The server answered 503 Service Unavailable"},
       }) {
    service.answer("POST", "/auth/device/start", c.status, c.body);
    auto link = start_sign_in(*api);
    ASSERT_FALSE(link.ok()) << c.body;
    EXPECT_EQ(link.error().message(), c.message);
  }
}

// The answer is read in one pass, whatever rides along with the link start:
// an extra field of any size or shape costs little, and one nested past 64
// levels makes the answer unreadable, as a malformed one is.
TEST(LinkStart, AnAnswerOfAnyShapeIsReadOrRefusedForItsDepth) {
  const std::string link = R"({"device_code":"dc","user_code":"U","verification_url_complete":"v",)"
                           R"("interval":5,"expires_in":600)";
  // Each shape has a name and a refused flag; the added shape repeats device_code after a large
  // array, so a duplicate key is still caught when it comes after bulky content.
  auto shapes = test::hostile_json_shapes(1);
  shapes.push_back({"a field given again after a large array",
                    test::array_of_empty_objects(test::kJsonShapeSizes.array_bytes) + R"(,"device_code":"dc2")", true});
  for (const test::JsonShape& shape : shapes) {
    // The shape rides in an extra "pad" field, and the accepted start drops it, which is why the
    // dump equals the link fields alone.
    auto start = read_link_start(HttpAnswer{200, link + R"(,"pad":)" + shape.value + "}", {}});
    if (shape.refused) {
      ASSERT_FALSE(start.ok()) << shape.name;
      EXPECT_EQ(start.error().message(), "error decoding response body") << shape.name;
    } else {
      ASSERT_TRUE(start.ok()) << shape.name << ": " << start.error().message();
      EXPECT_EQ(start->dump(), link + "}") << shape.name;
    }
  }
}

TEST_F(SignIn, PollClassifiesTheAnswer) {
  sign_in();
  struct Case {
    int status;
    std::string body;
    std::string outcome;
  };
  // A detail of "authorization_pending" means pending, and an exact "access_denied" means denied,
  // whether it is the detail string or detail.message; "ACCESS_DENIED" shows that case matters.
  // Other 4xx answers are expired, except 429 and 428, which stay pending. Every 5xx is pending
  // whatever the body says, and 600, outside that range, is expired.
  for (const Case& c : std::vector<Case>{
           {400, R"({"detail":"authorization_pending"})", "pending"},
           {400, R"({"detail":"access_denied"})", "denied"},
           {400, R"({"detail":"ACCESS_DENIED"})", "expired"},
           {403, R"({"detail":{"message":"access_denied"}})", "denied"},
           {404, "", "expired"},
           {401, "{}", "expired"},
           {429, R"({"detail":"access_denied"})", "pending"},
           {500, "", "pending"},
           {599, "", "pending"},
           {428, R"({"detail":"authorization_pending"})", "pending"},
           {600, "", "expired"},
       }) {
    service.answer("POST", "/auth/device/token", c.status, c.body);
    auto outcome = poll_sign_in(*api, worker, "dc");
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(*outcome, Json(c.outcome)) << c.status << " " << c.body;
  }
  // None of these outcomes replaces the session a1 or wakes the scheduler.
  EXPECT_EQ(api->session()->access_token, "a1");
  EXPECT_FALSE(woken());
  // Polls are unauthorised even while signed in.
  EXPECT_FALSE(service.requests().at(0).has_header("authorization"));
  EXPECT_EQ(service.requests().at(0).body, R"({"device_code":"dc"})");
}

TEST_F(SignIn, PollDoneReplacesTheSessionAndWakesTheScheduler) {
  sign_in();
  service.answer("GET", "/auth/me", 200, R"({"id":"old"})");
  // The account id is learnt first, from /auth/me, so the end of the test can show that a new
  // sign-in drops it.
  ASSERT_EQ(api->current_account_id(), "old");
  service.answer("POST", "/auth/device/token", 200, R"({"access_token":"n1"})");
  auto outcome = poll_sign_in(*api, worker, "dc");
  // A token answer with no refresh token fails the poll and leaves the old session in place.
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().message(), "no refresh token in the answer");
  EXPECT_EQ(api->session()->access_token, "a1");

  service.answer("POST", "/auth/device/token", 200, R"({"access_token":"n1","refresh_token":"nr"})");
  outcome = poll_sign_in(*api, worker, "dc");
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(*outcome, Json("done"));
  EXPECT_EQ(api->session()->access_token, "n1");
  EXPECT_TRUE(woken());
  EXPECT_FALSE(woken());  // once
  service.answer("GET", "/auth/me", 200, R"({"id":"new"})");
  EXPECT_EQ(api->current_account_id(), "new");  // the old id was dropped
}

TEST_F(SignIn, UnreachableServiceSaysCouldntReachQuorilo) {
  test::SilentListener silent;
  // The client is rebuilt against the silent listener's address, so the poll gets no answer from
  // the service.
  api = make_client(silent.base_url());
  auto outcome = poll_sign_in(*api, worker, "dc");
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().message(), "couldn't reach Quorilo");
}

// Builds the object the ticket functions return, always with all four keys and null where a field
// has no value, so comparisons also check that unused fields stay null.
Json kind(const char* k, Json name = nullptr, Json email = nullptr, Json message = nullptr) {
  Json j = Json::object();
  j["kind"] = k;
  j["name"] = name;
  j["email"] = email;
  j["message"] = message;
  return j;
}

TEST_F(SignIn, NoPendingTicketSendsNothing) {
  sign_in();
  // With no ticket pending, both using and accepting return "none", and no request is sent.
  EXPECT_EQ(use_sign_in_ticket(*api, worker, pending), kind("none"));
  EXPECT_EQ(accept_sign_in_ticket(api, worker, pending, background), kind("none"));
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(SignIn, TicketWhileSignedOutIsRedeemed) {
  signed_out();
  ::setenv("COMPUTERNAME", "Studio", 1);
  struct Case {
    int status;
    std::string body;
    Json outcome;
  };
  // Each case sets the ticket again because every outcome uses it up. 400 and 410 are expired,
  // another failure carries the service's detail, and only the last case stores a session.
  for (const Case& c : std::vector<Case>{
           {400, "{}", kind("expired")},
           {410, R"({"detail":"expired"})", kind("expired")},
           {500, R"({"detail":"boom"})", kind("error", nullptr, nullptr, "boom")},
           {200, R"({"access_token":"n1"})", kind("error", nullptr, nullptr, "no refresh token in the answer")},
           {200, R"({"access_token":"n1","refresh_token":"nr"})", kind("signed_in")},
       }) {
    pending_ticket = "T1";
    service.answer("POST", "/auth/device/redeem", c.status, c.body);
    EXPECT_EQ(use_sign_in_ticket(*api, worker, pending), c.outcome) << c.body;
    EXPECT_FALSE(pending_ticket);
  }
  // The redeem request pairs the ticket with the device label; the check reads the last case's
  // request.
  EXPECT_EQ(service.requests().back().body, R"({"ticket":"T1","device_label":"Studio"})");
  EXPECT_EQ(api->session()->access_token, "n1");
  EXPECT_TRUE(woken());
}

TEST_F(SignIn, TicketWhileSignedInComparesAccounts) {
  sign_in();
  service.answer("GET", "/auth/me", 200, R"({"id":"u1"})");
  ASSERT_EQ(api->current_account_id(), "u1");

  // While signed in, a ticket is only peeked at, without authorization, and its account is
  // compared with the one signed in.
  pending_ticket = "T1";
  service.answer("POST", "/auth/device/handoff/peek", 200, R"({"account_id":"u1","email":"e"})");
  EXPECT_EQ(use_sign_in_ticket(*api, worker, pending), kind("same"));
  EXPECT_FALSE(pending_ticket);

  pending_ticket = "T2";
  // The comparison is case-sensitive, so "U1" is a different account; the ticket stays pending for
  // the person to decide, and the name is null because the peek gave none.
  service.answer("POST", "/auth/device/handoff/peek", 200, R"({"account_id":"U1","email":"e2"})");
  EXPECT_EQ(use_sign_in_ticket(*api, worker, pending), kind("different", nullptr, "e2"));
  EXPECT_EQ(pending_ticket, "T2");

  // A repeated "email" key makes the peek unreadable, and the error uses up the ticket T2 still
  // pending from the case before.
  service.answer("POST", "/auth/device/handoff/peek", 200, R"({"account_id":"u2","email":"e2","email":"x"})");
  EXPECT_EQ(use_sign_in_ticket(*api, worker, pending),
            kind("error", nullptr, nullptr, "error decoding response body"));
  EXPECT_FALSE(pending_ticket);

  pending_ticket = "T3";
  service.answer("POST", "/auth/device/handoff/peek", 400, "");
  EXPECT_EQ(use_sign_in_ticket(*api, worker, pending), kind("expired"));
  // Three peeks led to a single /auth/me request, so the account id learnt at the start was
  // reused.
  EXPECT_EQ(service.count("GET", "/auth/me"), 1);
  EXPECT_EQ(service.count("POST", "/auth/device/redeem"), 0);
  EXPECT_FALSE(service.requests("POST", "/auth/device/handoff/peek").at(0).has_header("authorization"));
}

// Where the account signed in cannot be named (its lookup failed, or the
// person signed out while it was out), a ticket's account is called
// different: the choice stays with the person, and the ticket waits.
TEST_F(SignIn, ATicketIsCalledDifferentWhenNoAccountCanBeNamed) {
  struct Case {
    const char* name;
    std::function<void(httplib::Response&)> answer_me;
  };
  for (const Case& c : std::vector<Case>{
           {"the lookup fails", [](httplib::Response& res) { res.status = 500; }},
           {"the person signs out meanwhile", [this](httplib::Response& res) {
              (void)api->sign_out_here();
              res.set_content(R"({"id":"u1"})", "application/json");
            }},
       }) {
    SCOPED_TRACE(c.name);
    sign_in();
    pending_ticket = "T1";
    service.answer("POST", "/auth/device/handoff/peek", 200, R"({"account_id":"u1","email":"e","name":"N"})");
    service.on("GET", "/auth/me",
               [answer = c.answer_me](const test::Recorded&, httplib::Response& res) { answer(res); });
    // The name and email come from the peek; without a named account the comparison does not treat
    // the ticket's u1 as the same account.
    EXPECT_EQ(use_sign_in_ticket(*api, worker, pending), kind("different", "N", "e"));
    EXPECT_EQ(pending_ticket.value_or("(none)"), "T1");
    // Lets the keyring work started by this round finish before the next round signs in again.
    api->wait_for_keyring();
  }
}

// Every new sign-in unbinds the queue as it stores its session, and so does
// a refused refresh: the account bound went with the sign-in it was learnt
// under, and the next is bound once the service names it.
TEST_F(SignIn, EveryNewSignInAndARefusedRefreshUnbindTheQueue) {
  const std::string granted = R"({"access_token":"n1","refresh_token":"nr"})";
  struct Road {
    const char* name;
    std::function<void()> run;
    const char* held;  // the access token held afterwards
  };
  for (const Road& road : std::vector<Road>{
           {"a device code", [&] {
              sign_in();
              service.answer("POST", "/auth/device/token", 200, granted);
              auto polled = poll_sign_in(*api, worker, "dc");
              ASSERT_TRUE(polled.ok()) << polled.error().message();
              EXPECT_EQ(*polled, Json("done"));
            }, "n1"},
           // The queue still bound by an earlier run whose session is gone.
           {"a ticket used while signed out", [&] {
              signed_out();
              pending_ticket = "T1";
              service.answer("POST", "/auth/device/redeem", 200, granted);
              EXPECT_EQ(use_sign_in_ticket(*api, worker, pending), kind("signed_in"));
            }, "n1"},
           {"a ticket accepted", [&] {
              sign_in();
              pending_ticket = "T1";
              service.answer("POST", "/auth/device/redeem", 200, granted);
              service.answer("POST", "/auth/logout", 204, "");
              EXPECT_EQ(accept_sign_in_ticket(api, worker, pending, background), kind("signed_in"));
            }, "n1"},
           {"a refused refresh", [&] {
              sign_in();
              serve_only("/x", "nobody");
              // The refresh is answered 401, so the request to /x ends without a session, which is
              // why "(none)" is held afterwards.
              service.answer("POST", "/auth/refresh", 401, R"({"detail":"refresh token revoked"})");
              EXPECT_FALSE(api->send_authorized("POST", "/x").ok());
            }, "(none)"},
       }) {
    SCOPED_TRACE(road.name);
    // Each road starts with the queue bound to u1 and must leave it unbound.
    ASSERT_TRUE(bind_account(*db, std::string("u1")));
    road.run();
    auto session = api->session();
    EXPECT_EQ(session ? session->access_token : "(none)", road.held);
    EXPECT_EQ(test::queue_binding(*db), "(none)");
    api->wait_for_keyring();
  }
}

// A sign-in made while a sign-out's logout has yet to go out, or is out and
// unanswered, stands: the logout carries the ended session's tokens, the
// refresh it needs (answered with a pair) is stored nowhere, and nobody is
// told of a sign-out.
TEST_F(SignIn, ASignInMadeBeforeTheSignOutsLogoutIsAnsweredStands) {
  enum class When { kBeforeItGoesOut, kWhileItIsOut };
  for (When when : {When::kBeforeItGoesOut, When::kWhileItIsOut}) {
    SCOPED_TRACE(when == When::kBeforeItGoesOut ? "before the logout goes out" : "while the logout is out");
    sign_in();
    int handled = 0;
    api->set_signed_out_handler([&] { ++handled; });
    std::promise<void> release;
    // Bounded only so that a failing test ends.
    auto until_released = [gate = release.get_future().share()] { (void)gate.wait_for(std::chrono::seconds(30)); };
    // The ended session's logout (Bearer a1) is answered 401, which leads to one refresh with r1
    // and a second logout with the pair a9/r9 that is answered 204. In the while-out case the
    // first logout is held until the release.
    service.on("POST", "/auth/logout", [when, until_released](const test::Recorded& r, httplib::Response& res) {
      const bool ended_session = r.header("authorization") == "Bearer a1";
      if (ended_session && when == When::kWhileItIsOut) until_released();
      res.status = ended_session ? 401 : 204;
    });
    service.answer("POST", "/auth/refresh", 200, R"({"access_token":"a9","refresh_token":"r9"})");
    service.answer("POST", "/auth/device/token", 200, R"({"access_token":"n1","refresh_token":"nr"})");
    const size_t logouts_before = service.requests("POST", "/auth/logout").size();
    const size_t refreshes_before = service.requests("POST", "/auth/refresh").size();

    // The blocking job takes the pool's only thread, so the logout that sign_out queues cannot
    // start until the release.
    if (when == When::kBeforeItGoesOut) background.spawn(until_released);  // the logout waits behind it
    ASSERT_TRUE(sign_out(api, background).ok());
    if (when == When::kWhileItIsOut) {
      // Waits until the held logout has reached the service, so the poll below runs while it is
      // out.
      ASSERT_TRUE(test::eventually([&] { return service.requests("POST", "/auth/logout").size() > logouts_before; }));
    }
    auto polled = poll_sign_in(*api, worker, "dc");
    release.set_value();
    ASSERT_TRUE(polled.ok()) << polled.error().message();
    ASSERT_EQ(*polled, Json("done"));
    after_logouts();

    auto logouts = service.requests("POST", "/auth/logout");
    logouts.erase(logouts.begin(), logouts.begin() + logouts_before);
    ASSERT_FALSE(logouts.empty());
    EXPECT_EQ(logouts[0].header("authorization"), "Bearer a1");
    EXPECT_EQ(logouts[0].body, R"({"refresh_token":"r1"})");
    // Two logouts in all: the first with the ended tokens, the second with the refreshed pair
    // obtained after the 401.
    ASSERT_EQ(logouts.size(), 2u);
    EXPECT_EQ(logouts[1].header("authorization"), "Bearer a9");
    EXPECT_EQ(logouts[1].body, R"({"refresh_token":"r9"})");
    auto refreshes = service.requests("POST", "/auth/refresh");
    ASSERT_EQ(refreshes.size(), refreshes_before + 1);
    EXPECT_EQ(refreshes.back().body, R"({"refresh_token":"r1"})");

    // The refreshed pair a9/r9 is never held. The poll's n1 is held and kept in the keyring, no
    // session.json is written, and the signed-out handler never runs.
    auto held = api->session();
    EXPECT_EQ(held ? held->access_token + " " + held->refresh_token : "(none)", "n1 nr");
    api->wait_for_keyring();
    auto kept = session_from_json(store->secret(service_name()).value_or(""));
    EXPECT_EQ(kept ? kept->access_token : "(none)", "n1");
    EXPECT_FALSE(std::filesystem::exists(dir / "session.json"));
    EXPECT_EQ(handled, 0);
  }
}

TEST_F(SignIn, AcceptSwitchesAccountsAndLogsTheOldSessionOut) {
  sign_in();
  ASSERT_TRUE(bind_account(*db, std::string("u1")));
  pending_ticket = "T1";
  service.answer("POST", "/auth/device/redeem", 200, R"({"access_token":"n1","refresh_token":"nr"})");
  // The old session's logout is refused, and the refresh that follows returns an access token a2
  // without a refresh token.
  service.answer("POST", "/auth/logout", 401, "");
  service.answer("POST", "/auth/refresh", 200, R"({"access_token":"a2"})");
  EXPECT_EQ(accept_sign_in_ticket(api, worker, pending, background), kind("signed_in"));
  EXPECT_FALSE(pending_ticket);
  EXPECT_EQ(api->session()->access_token, "n1");
  // Accepting clears the bound account along with storing the new session.
  EXPECT_FALSE(get_pref(*db, pref::kAccount));
  EXPECT_TRUE(woken());

  after_logouts();
  auto logouts = service.requests("POST", "/auth/logout");
  ASSERT_EQ(logouts.size(), 2u);
  EXPECT_EQ(logouts[0].header("authorization"), "Bearer a1");
  EXPECT_EQ(logouts[0].header("x-client-platform"), "desktop");
  EXPECT_EQ(logouts[0].body, R"({"refresh_token":"r1"})");
  EXPECT_EQ(logouts[1].header("authorization"), "Bearer a2");
  // The retry sends a2 and still sends r1, because the refresh answer carried no new refresh
  // token.
  EXPECT_EQ(logouts[1].body, R"({"refresh_token":"r1"})");
}

TEST_F(SignIn, FailedAcceptKeepsTheOldSession) {
  sign_in();
  ASSERT_TRUE(bind_account(*db, std::string("u1")));
  pending_ticket = "T1";
  // A failed redeem uses up the ticket but keeps the old session and the binding, sends no logout
  // and does not wake the scheduler.
  service.answer("POST", "/auth/device/redeem", 400, "");
  EXPECT_EQ(accept_sign_in_ticket(api, worker, pending, background), kind("expired"));
  EXPECT_FALSE(pending_ticket);
  EXPECT_EQ(api->session()->access_token, "a1");
  EXPECT_EQ(get_pref(*db, pref::kAccount), "u1");
  EXPECT_EQ(service.count("POST", "/auth/logout"), 0);
  EXPECT_FALSE(woken());
}

TEST_F(SignIn, SignOutForgetsEverythingWhateverTheServiceSays) {
  // Status 0: no answer until the sign-out is over (half a minute at most).
  auto given_up = std::make_shared<std::atomic<bool>>(false);
  for (int logout_status : {204, 500, 0}) {
    sign_in();
    ASSERT_TRUE(bind_account(*db, std::string("u1")));
    *given_up = false;
    if (logout_status) service.answer("POST", "/auth/logout", logout_status, "");
    else service.on("POST", "/auth/logout", [given_up](const test::Recorded&, httplib::Response&) {
      // The handler sleeps 5 ms at a time, for at most 6000 turns (30 s); given_up is set as soon
      // as sign_out returns, so the handler ends early.
      for (int waited = 0; !*given_up && waited < 6000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    auto done = sign_out(api, background);
    *given_up = true;
    ASSERT_TRUE(done.ok());
    // A successful sign-out returns null JSON; the session, the bound account and the keyring
    // entry are gone for each logout status, whether 204, 500 or no answer.
    EXPECT_TRUE(done->is_null());
    EXPECT_FALSE(api->is_signed_in());
    EXPECT_FALSE(get_pref(*db, pref::kAccount));
    api->wait_for_keyring();
    EXPECT_FALSE(store->holds(service_name()));
  }
  after_logouts();
  // The first logout sent carries the signed-in session's refresh token r1.
  EXPECT_EQ(service.requests("POST", "/auth/logout").at(0).body, R"({"refresh_token":"r1"})");

  auto before = service.requests().size();
  ASSERT_TRUE(sign_out(api, background).ok());  // signed out already: nothing sent
  EXPECT_EQ(service.requests().size(), before);
}

// The person signed out: a refusal met by the logout afterwards tells
// nobody that the program "was signed out".
TEST_F(SignIn, SignOutWhoseRefreshIsRefusedRunsNoHandler) {
  sign_in();
  service.answer("POST", "/auth/logout", 401, "");
  service.answer("POST", "/auth/refresh", 401, "");
  int handled = 0;
  api->set_signed_out_handler([&] { ++handled; });
  ASSERT_TRUE(sign_out(api, background).ok());
  EXPECT_FALSE(api->is_signed_in());
  after_logouts();
  // The refused logout leads to exactly one refresh, and that refresh's refusal is not retried and
  // is not reported to the handler.
  EXPECT_EQ(service.count("POST", "/auth/refresh"), 1);
  EXPECT_EQ(handled, 0);
}

}  // namespace
}  // namespace quorilo
