#pragma once
// A client against a FakeService, with its session in an in-memory
// credential store and its data folder in a temporary folder.

#include <gtest/gtest.h>

#include <chrono>

#include "api/api_client.h"
#include "fake_service.h"
#include "queue/account.h"
#include "queue/statement.h"
#include "support/memory_credentials.h"
#include "support/temp_dir.h"

namespace quorilo::test {

// What the queue is bound to: the account of the table `me` and of the
// setting "account", one id when they agree, "(none)" when neither names one.
inline std::string queue_binding(QueueDb& db) {
  std::optional<std::string> me;
  {
    auto conn = db.lock();
    auto stmt = Statement::prepare(conn, "SELECT id FROM me");
    if (!stmt) return stmt.error().message();
    if (auto row = stmt->step(); row && *row) me = stmt->text(0);
  }
  const std::optional<std::string> setting = get_pref(db, pref::kAccount);
  if (me == setting) return me.value_or("(none)");
  return "me " + me.value_or("(none)") + ", account " + setting.value_or("(none)");
}

struct ClientFixture : ::testing::Test {
  FakeService service;
  TempDir dir;
  std::shared_ptr<MemoryCredentials> store = std::make_shared<MemoryCredentials>();
  ApiClientHandle api;
  // Null: the client remembers nothing across starts and binds no queue.
  QueueDbHandle settings;
  // The client's: an answer held longer than the idle limit times out.
  HttpTimeouts timeouts{std::chrono::seconds(2), std::chrono::seconds(1)};

  ApiClientHandle make_client(const std::string& base) {
    ApiClientOptions options;
    options.timeouts = timeouts;
    options.credentials = store;
    options.settings = settings;
    return build_api_client(base, dir.path(), options);
  }
  // Signed in with access token "a1" and refresh token "r1".
  void sign_in() {
    store->put(service_name(), session_to_json({"a1", "r1", 1}));
    api = make_client(service.base_url());
    ASSERT_TRUE(api->is_signed_in());
  }
  void signed_out() {
    (void)store->delete_secret(service_name());
    api = make_client(service.base_url());
  }
  std::string service_name() const { return "app.quorilo.uploader.127.0.0.1:" + std::to_string(service.port()); }

  // "/x" answers 200 {"token": <the bearer>} to the token `good`, 401 otherwise.
  void serve_only(const std::string& path, const std::string& good) {
    service.on("POST", path, [good](const Recorded& r, httplib::Response& res) {
      bool ok = r.header("authorization") == "Bearer " + good;
      res.status = ok ? 200 : 401;
      res.set_content(ok ? R"({"ok":true})" : R"({"detail":"token expired"})", "application/json");
    });
  }
};

}  // namespace quorilo::test
