#include "api/sign_out.h"

#include "queue/account.h"

namespace quorilo {

Result<nlohmann::ordered_json> sign_out(ApiClient& api, QueueDb& db) {
  if (auto session = api.session()) {
    // Whatever becomes of the logout, the session is forgotten below.
    (void)api.send_authorized("POST", "/auth/logout",
                              RequestBody::secret_json({{"refresh_token", session->refresh_token}}));
  }
  api.forget_account_id();
  (void)api.store_session(std::nullopt);
  if (auto unbound = bind_account(db, std::nullopt); !unbound) return Error(unbound.error().message());
  return nlohmann::ordered_json(nullptr);
}

}  // namespace quorilo
