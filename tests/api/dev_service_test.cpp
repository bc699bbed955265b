// The whole account road against the development photo service.

#include <gtest/gtest.h>

#include "api/account_status.h"
#include "api/device_sign_in.h"
#include "api/events.h"
#include "api/photo_storage.h"
#include "api/sign_in_ticket.h"
#include "api/sign_out.h"
#include "dev_service.h"
#include "support/memory_credentials.h"
#include "queue/account.h"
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
  ASSERT_TRUE(sign_out(*api, *db).ok());
  EXPECT_FALSE(service.is_refresh_token_live(refresh_token));
  EXPECT_FALSE(api->is_signed_in());
}

TEST_F(DevRoad, TicketForAnotherAccountSwitchesOnAccept) {
  auto tokens = service.issue_tokens();
  ASSERT_TRUE(api->store_session(TokenPair{tokens.access_token, tokens.refresh_token}));
  std::mutex mutex;
  std::optional<std::string> ticket = service.issue_ticket(dev::other_account().id).ticket;
  PendingTicket pending{mutex, ticket};

  auto outcome = use_sign_in_ticket(*api, worker, pending);
  EXPECT_EQ(outcome["kind"], "different");
  EXPECT_EQ(outcome["email"], dev::other_account().email);
  auto accepted = accept_sign_in_ticket(*api, *db, worker, pending);
  ASSERT_TRUE(accepted.ok());
  EXPECT_EQ((*accepted)["kind"], "signed_in");
  EXPECT_FALSE(service.is_refresh_token_live(tokens.refresh_token));
  EXPECT_EQ(api->current_account_id(), dev::other_account().id);
}

}  // namespace
}  // namespace quorilo
