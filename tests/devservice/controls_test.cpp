// The /__dev/ controls that the demo and the end-to-end tests use over HTTP.
#include "service_fixture.h"

namespace quorilo::test {
namespace {

// Controls calls the service's /__dev/ routes, which sit beside /api/v1 rather than under it, so
// their addresses are built from base_url and not from api().
class Controls : public ServiceTest {
 protected:
  // The body defaults to an empty JSON object, so controls that take no settings, such as reset,
  // still send valid JSON.
  HttpReply control(const std::string& name, const nlohmann::json& body = nlohmann::json::object()) {
    return http({"POST", service.base_url() + "/__dev/" + name, body.dump(), {"Content-Type: application/json"}});
  }
};

TEST_F(Controls, ScriptTicketStorageRevokeAndReset) {
  auto tokens = service.issue_tokens();

  // With times set to 2, the scripted 500 answers the next two GET /auth/me calls. The call after
  // that reaches the real handler again and gets 200.
  ASSERT_EQ(control("script", {{"method", "GET"}, {"path", "/auth/me"}, {"status", 500},
                               {"body", {{"detail", "boom"}}}, {"times", 2}}).status, 200);
  EXPECT_EQ(json_of(get("/auth/me", tokens.access_token))["detail"], "boom");
  EXPECT_EQ(get("/auth/me", tokens.access_token).status, 500);
  EXPECT_EQ(get("/auth/me", tokens.access_token).status, 200);

  auto ticket = json_of(control("ticket", {{"account_id", dev::other_account().id}}));
  EXPECT_EQ(ticket["link"], "quorilo-uploader://open?signin=" + ticket["ticket"].get<std::string>());
  EXPECT_EQ(json_of(post_json("/auth/device/handoff/peek", {{"ticket", ticket["ticket"]}}))["account_id"],
            dev::other_account().id);
  // A ticket for an account the service does not know is refused with 404 and is not issued.
  EXPECT_EQ(control("ticket", {{"account_id", "nobody"}}).status, 404);

  control("storage", {{"limit", 5000}, {"used", 1200}});
  auto storage = json_of(get("/auth/me/storage", tokens.access_token))["pricing_status"]["subscription"];
  EXPECT_EQ(storage["limits"]["storage_bytes"], 5000);
  EXPECT_EQ(storage["usage"]["storage_bytes"], 1200);

  control("revoke", {{"access", true}, {"refresh", false}});
  EXPECT_EQ(get("/auth/me", tokens.access_token).status, 401);
  EXPECT_TRUE(service.is_refresh_token_live(tokens.refresh_token));

  // The test expects reset to drop live refresh tokens, clear the recorded requests and put
  // storage usage back to the default in dev::Options.
  control("reset");
  EXPECT_FALSE(service.is_refresh_token_live(tokens.refresh_token));
  EXPECT_TRUE(service.requests().empty());
  EXPECT_EQ(service.storage_used(), dev::Options{}.storage_used);

  EXPECT_EQ(control("script", {{"status", 500}}).status, 400);  // no method or path
  // A control body that is not JSON is refused with 400 and is not ignored.
  EXPECT_EQ(http({"POST", service.base_url() + "/__dev/storage", "not json"}).status, 400);
}

}  // namespace
}  // namespace quorilo::test
