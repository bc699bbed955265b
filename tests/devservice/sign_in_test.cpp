/*
 * Covers the account sign-in flows of the development service over HTTP: the device-code flow from
 * start through polling to approval or decline, the approval page, token refresh and rotation,
 * logout, one-time sign-in tickets, and face-processing consent. SignIn's start and poll wrap the
 * two device-code endpoints. Tests that only need a session skip the flow and take tokens from
 * issue_tokens. Approval is driven from the test side, through approve_device_codes,
 * decline_device_codes, set_auto_approve or the /__dev/approve control.
 */
#include "service_fixture.h"

namespace quorilo::test {
namespace {

class SignIn : public ServiceTest {
 protected:
  // The response carries the user code shown to the person, the device code the client polls with,
  // and the polling interval.
  nlohmann::json start() { return json_of(post_json("/auth/device/start", {{"device_label", "Studio PC"}})); }
  HttpReply poll(const nlohmann::json& started) {
    return post_json("/auth/device/token", {{"device_code", started["device_code"]}});
  }
};

TEST_F(SignIn, DeviceCodeIsPendingUntilApprovedThenGivesAWorkingSessionOnce) {
  auto started = start();
  ASSERT_TRUE(started["user_code"].is_string());
  EXPECT_EQ(started["verification_url_complete"],
            service.base_url() + "/device?code=" + started["user_code"].get<std::string>());
  EXPECT_TRUE(started["interval"].is_number_unsigned());

  auto pending = poll(started);
  // Before approval, polling is refused with 400 and the word authorization_pending, which tells
  // the client to keep polling.
  EXPECT_EQ(pending.status, 400);
  EXPECT_EQ(json_of(pending)["detail"], "authorization_pending");

  // The return value counts the codes approved: 1, the one pending code.
  EXPECT_EQ(service.approve_device_codes(started["user_code"].get<std::string>()), 1);
  auto granted = poll(started);
  ASSERT_EQ(granted.status, 200);
  auto tokens = json_of(granted);
  auto me = json_of(get("/auth/me", tokens["access_token"]));
  EXPECT_EQ(me["id"], dev::primary_account().id);
  // An account that has never answered about consent reports null, not false.
  EXPECT_TRUE(me["face_processing_consent"].is_null());

  // A device code grants tokens once; polling it afterwards gives expired_token.
  EXPECT_EQ(json_of(poll(started))["detail"], "expired_token");
}

TEST_F(SignIn, TheApprovalPageIsOfferedAtTheAddressTheClientUsed) {
  // A forwarder on another port stands in front of the service.
  auto through = [&](const std::string& host) {
    // The Host header is set explicitly, and the test expects the service to build the approval
    // address from it.
    HttpCall call{"POST", api("/auth/device/start"),
                  nlohmann::json{{"device_label", "Studio PC"}}.dump(),
                  {"Content-Type: application/json", "Host: " + host}};
    auto started = nlohmann::json::parse(http(call).body);
    return started["verification_url_complete"].get<std::string>();
  };
  EXPECT_TRUE(through("127.0.0.1:18787").starts_with("http://127.0.0.1:18787/device?code="));
  // A Host value that is not a plain host and port is not used, and the address falls back to the
  // service's own base_url.
  EXPECT_TRUE(through("evil/path?x").starts_with(service.base_url() + "/device?code="));
}

TEST_F(SignIn, DeclinedAndUnknownCodesAreRefusedWithTheirWords) {
  auto started = start();
  service.decline_device_codes();
  EXPECT_EQ(json_of(poll(started))["detail"], "access_denied");
  // An unknown device code is refused with the same word as a used one.
  EXPECT_EQ(json_of(post_json("/auth/device/token", {{"device_code", "nope"}}))["detail"],
            "expired_token");
}

TEST_F(SignIn, DevicePageAndControlsApproveForTheDemo) {
  auto started = start();
  std::string user_code = started["user_code"];
  auto page = http({"GET", service.base_url() + "/device?code=" + user_code});
  EXPECT_NE(page.body.find(user_code), std::string::npos);
  EXPECT_NE(page.body.find("Approve"), std::string::npos);

  // The control settles the pending codes and reports how many it settled: 1 here.
  auto approved = http({"POST", service.base_url() + "/__dev/approve", "{}"});
  EXPECT_EQ(json_of(approved)["settled"], 1);
  EXPECT_EQ(poll(started).status, 200);
}

TEST_F(SignIn, PageEscapesTheCodeItShows) {
  // The code arrives percent-encoded as a script tag, and the raw tag must not appear in the page.
  auto page = http({"GET", service.base_url() + "/device?code=%3Cscript%3E"});
  EXPECT_EQ(page.body.find("<script>"), std::string::npos);
}

TEST_F(SignIn, AutoApproveGrantsAtTheFirstPoll) {
  service.set_auto_approve(true);
  EXPECT_EQ(poll(start()).status, 200);
}

TEST_F(SignIn, RefreshRotatesTheRefreshTokenAndExpiredAccessTokensAreRefused) {
  auto tokens = service.issue_tokens();
  EXPECT_EQ(get("/auth/me", tokens.access_token).status, 200);

  // The refresh token is left alone, so it can still be used to recover once the access token is
  // refused.
  service.expire_access_tokens();
  auto refused = get("/auth/me", tokens.access_token);
  EXPECT_EQ(refused.status, 401);

  auto refreshed = post_json("/auth/refresh", {{"refresh_token", tokens.refresh_token}});
  ASSERT_EQ(refreshed.status, 200);
  auto pair = json_of(refreshed);
  EXPECT_EQ(get("/auth/me", pair["access_token"]).status, 200);
  EXPECT_NE(pair["refresh_token"], tokens.refresh_token);
  // The refresh rotated the token, so the old refresh token is now refused.
  EXPECT_EQ(post_json("/auth/refresh", {{"refresh_token", tokens.refresh_token}}).status, 401);

  service.revoke_refresh_tokens();
  // Revoking reaches the rotated refresh token as well.
  EXPECT_EQ(post_json("/auth/refresh", {{"refresh_token", pair["refresh_token"]}}).status, 401);
}

TEST_F(SignIn, LogoutEndsTheSessionItNames) {
  auto tokens = service.issue_tokens();
  auto answer = post_json("/auth/logout", {{"refresh_token", tokens.refresh_token}}, tokens.access_token);
  EXPECT_EQ(answer.status, 204);
  EXPECT_FALSE(service.is_refresh_token_live(tokens.refresh_token));
  EXPECT_FALSE(service.is_access_token_live(tokens.access_token));
  // Logout needs a bearer token. Without one it gives 401, whatever refresh token the body names.
  EXPECT_EQ(post_json("/auth/logout", {{"refresh_token", "x"}}).status, 401);  // no bearer
}

TEST_F(SignIn, TicketNamesItsAccountAndIsRedeemedOnce) {
  auto ticket = service.issue_ticket(dev::other_account().id);
  EXPECT_EQ(ticket.link, "quorilo-uploader://open?signin=" + ticket.ticket);
  // At least 30 characters, so a ticket cannot be guessed by trying short values.
  EXPECT_GE(ticket.ticket.size(), 30u);

  auto peeked = json_of(post_json("/auth/device/handoff/peek", {{"ticket", ticket.ticket}}));
  EXPECT_EQ(peeked["account_id"], dev::other_account().id);
  EXPECT_EQ(peeked["email"], dev::other_account().email);

  auto redeemed = post_json("/auth/device/redeem", {{"ticket", ticket.ticket}, {"device_label", "PC"}});
  ASSERT_EQ(redeemed.status, 200);
  EXPECT_EQ(json_of(get("/auth/me", json_of(redeemed)["access_token"]))["id"], dev::other_account().id);

  // Once redeemed, the ticket is refused with 400 by both redeem and peek.
  EXPECT_EQ(post_json("/auth/device/redeem", {{"ticket", ticket.ticket}, {"device_label", "PC"}}).status, 400);
  EXPECT_EQ(post_json("/auth/device/handoff/peek", {{"ticket", ticket.ticket}}).status, 400);
}

TEST_F(SignIn, FaceConsentIsReadBackFromTheAccount) {
  auto tokens = service.issue_tokens();
  // An empty object is enough to record consent, which the service answers with 204 and no body.
  EXPECT_EQ(post_json("/uploader/face-consent", nlohmann::json::object(), tokens.access_token).status, 204);
  EXPECT_EQ(json_of(get("/auth/me", tokens.access_token))["face_processing_consent"], true);
}

}  // namespace
}  // namespace quorilo::test
