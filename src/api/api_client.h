#pragma once
// The one client of the photo service: base address, HTTP client, the session
// and its storage, the authorised-request rule with its single-flight token
// refresh, the account-id cache and the signed-out handler.
//
// Lock order: refresh lock, then the account-id cache, then the session lock
// (inside store_session), then the handler slot (whose handler takes the
// queue database's lock). Each of the last three is held only for one copy
// or one replacement; none is held across a network call. The persisting
// lock, taken in store_session before the session lock, is held across the
// credential store's write and the setting that remembers its refusal.
//
// The session is restored from "session.json" at once and from the
// credential store on a thread of the client's own, since a keyring may keep
// a caller waiting (a prompt for its password): building the client never
// waits for the store, and the session's readers wait only while no session
// is known yet.

#include <filesystem>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "api/answers.h"
#include "api/credential_store.h"
#include "api/http_client.h"
#include "api/session.h"
#include "api/session_storage.h"
#include "runtime/result.h"

namespace quorilo {

inline constexpr const char* kSignedOutText = "Signed out. Connect the app again.";
inline constexpr const char* kUnreachableText = "couldn't reach Quorilo";

// Run when the service refuses a token refresh (the program is signed out).
using SignedOutHandler = std::function<void()>;

struct ApiClientOptions {
  HttpTimeouts timeouts;
  // Null: the desktop's Secret Service.
  CredentialStoreHandle credentials;
};

class ApiClient {
 public:
  ApiClient(const std::string& base_address, const std::filesystem::path& data_folder,
            ApiClientOptions options);
  ApiClient(const ApiClient&) = delete;
  ApiClient& operator=(const ApiClient&) = delete;

  // The service's base address without any trailing "/".
  const std::string& base_address() const { return base_address_; }

  // Whether a session is held; never touches the network. Waits while the
  // credential store has yet to say whether it holds one.
  bool is_signed_in() const;
  // A copy of the session held, if any (waits as `is_signed_in` does).
  std::optional<Session> session() const;

  // The signed-in account's id: the cached one, else (when signed in) asks
  // GET "/auth/me"; none when signed out or that call fails.
  std::optional<std::string> current_account_id();
  // GET "/auth/me" under the authorised-request rule; fills the account-id
  // cache when the answer's "id" is a text.
  Result<nlohmann::ordered_json> fetch_me();

  // The authorised-request rule: bearer token and "x-client-platform", at most
  // two sends, one single-flight token refresh after a 401 to the first. The
  // final answer is returned whatever its status.
  Result<HttpAnswer> send_authorized(const std::string& method, const std::string& path,
                                     const RequestBody& body = RequestBody::none());

  // A request to base + "/api/v1" + path, without authorisation headers.
  HttpRequest request(const std::string& method, const std::string& path,
                      const RequestBody& body = RequestBody::none()) const;
  // Sends a request as it is (unauthorised calls, the logout of a replaced session).
  Result<HttpAnswer> send(const HttpRequest& request) const;

  // One single-flight token refresh; called after `refused_access_token`
  // was answered 401.
  Status refresh_tokens(const std::string& refused_access_token);

  // Replaces the session (none: signs out) and persists it. With tokens it
  // fails only when neither the credential store nor "session.json" takes
  // it (the new tokens are in memory by then); clearing never fails.
  Status store_session(const std::optional<TokenPair>& tokens);

  // A new sign-in: the credential store is asked again even where it
  // refused before.
  void ask_keyring_again();

  // Empties the account-id cache.
  void forget_account_id();

  // Where a refusal of the credential store is remembered (set-up, once,
  // before the client is shared).
  void remember_keyring_refusals_in(QueueDbHandle db);
  // Moves a session restored from "session.json" into the credential store,
  // unless the store refused before or a session was stored since the start.
  // Waits for the store (its prompt included): run it in the background,
  // once the window shows.
  void move_restored_session_into_store();

  // Installs the handler run when a token refresh is refused.
  void set_signed_out_handler(SignedOutHandler handler);

 private:
  void sign_out_refused();
  // The restore's choice once the store answered: its session, unless the
  // file's is strictly newer.
  void settle_restore(const std::optional<Session>& from_file, const std::optional<Session>& from_store);

  mutable std::shared_mutex session_mutex_;
  std::optional<Session> session_;
  std::mutex refresh_mutex_;
  // Held across one swap of the session and its persisting, so what is
  // stored always matches the last session swapped in.
  std::mutex persist_mutex_;
  // Under the persisting lock: whether store_session ran since the start
  // (its session stands and is persisted), and the session restored from
  // "session.json" that the store has yet to take.
  bool stored_since_start_ = false;
  std::optional<Session> unmoved_;
  mutable std::shared_mutex account_mutex_;
  std::optional<std::string> account_id_;
  std::mutex handler_mutex_;
  std::optional<SignedOutHandler> handler_;
  HttpClient http_;
  SessionStorage storage_;
  std::string base_address_;
  // Counted down once a session is known to be held or not, and once the
  // store answered the restore's read.
  std::latch session_known_{1};
  std::latch store_answered_{1};
  // Last: joined before the rest goes.
  std::jthread restorer_;
};

using ApiClientHandle = std::shared_ptr<ApiClient>;

// Adds "x-client-platform: desktop".
void add_client_platform_header(HttpRequest& request);

// POST of a JSON body without authorisation (device code, tickets, the
// refresh); no answer fails with "couldn't reach Quorilo", the client's error
// as its cause. The body carries codes and tokens, so it is a secret one.
Result<HttpAnswer> post_unauthorized(const ApiClient& client, const std::string& path,
                                     const nlohmann::ordered_json& body);

// The client of the build: restores the stored session (credential store and
// "session.json" in `data_folder`, see ApiClient); never fails.
ApiClientHandle build_api_client(const std::string& base_address,
                                 const std::filesystem::path& data_folder);
ApiClientHandle build_api_client(const std::string& base_address,
                                 const std::filesystem::path& data_folder, ApiClientOptions options);

// One id as one path segment: every byte but letters, digits, "-", "_" and
// "~" percent-encoded, so an id can never reach another endpoint.
std::string encode_path_segment(const std::string& id);

}  // namespace quorilo
