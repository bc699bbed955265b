#pragma once
// The one client of the photo service: base address, HTTP client, the session
// (held and persisted by its SessionKeeper), the authorised-request rule with
// its single-flight token refresh, the account-id cache and the signed-out
// handler.
//
// Everything learnt or sent under one sign-in (SessionKeeper) belongs to it:
// an account lookup answered after the person signed out or in again fills
// no cache and binds nothing, and a request is tried again after a token
// refresh only under the sign-in it began under.
//
// Lock order: refresh lock, then the session's persisting lock and its
// session lock (inside store_session), then the account-id cache, then the
// queue database's lock (taken under the persisting lock by the unbinding
// that ends a sign-in and by the steps run `while_held`: an account
// lookup's binding, an upload's effects, the announcer's); the handler slot (whose handler takes the queue database's lock)
// is taken with none of the others but the refresh lock. Each is held only
// for one copy, one replacement or one step; none across a network call or
// a keyring call.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "api/answers.h"
#include "api/credential_store.h"
#include "api/http_client.h"
#include "api/session.h"
#include "api/session_keeper.h"
#include "runtime/result.h"

namespace quorilo {

inline constexpr const char* kSignedOutText = "Signed out. Connect the app again.";
inline constexpr const char* kUnreachableText = "couldn't reach Quorilo";

// Run when the service refuses a token refresh (the program is signed out).
using SignedOutHandler = std::function<void()>;

// The account a sign-in acts for, as the service named it.
struct SignedInAccount {
  std::string id;
  SignIn sign_in;
};

// Run with an account id while the sign-in it was learnt under is still
// held, no sign-out or sign-in landing before it returns (binding the queue).
using AccountStep = std::function<void(const std::string& account_id)>;

struct ApiClientOptions {
  HttpTimeouts timeouts;
  // Null: the desktop's Secret Service.
  CredentialStoreHandle credentials;
  // Where the keyring's refusal and a sign-out it has yet to carry out are
  // remembered across starts; null: nowhere.
  QueueDbHandle settings;
  // How long the session's readers wait at most, from the start, for the
  // keyring's answer when "session.json" holds no session.
  std::chrono::milliseconds keyring_patience = std::chrono::seconds(1);
};

class ApiClient {
 public:
  ApiClient(const std::string& base_address, const std::filesystem::path& data_folder,
            ApiClientOptions options);
  ApiClient(const ApiClient&) = delete;
  ApiClient& operator=(const ApiClient&) = delete;

  // The service's base address without any trailing "/".
  const std::string& base_address() const { return base_address_; }

  // Whether a session is held; never touches the network. Waits, at most the
  // keyring's patience from the start, while the keyring has yet to say
  // whether it holds one.
  bool is_signed_in() const;
  // A copy of the session held, if any (waits as `is_signed_in` does).
  std::optional<Session> session() const;
  // The same, with the sign-in it belongs to.
  std::optional<HeldSession> held_session() const;

  // The signed-in account: the id cached for the sign-in held, else (when
  // signed in) asked of "/auth/me" as `fetch_me` does; none when signed out
  // or that call fails. `with_account` runs with the id as there.
  std::optional<SignedInAccount> signed_in_account(const AccountStep& with_account = {});
  // Its id alone.
  std::optional<std::string> current_account_id();
  // GET "/auth/me" under the authorised-request rule. The answer counts only
  // while the sign-in it was asked under is held: then a text "id" fills the
  // account-id cache and `with_account` runs with it, with no sign-out or
  // sign-in in between. An answer (or failure) that comes after the person
  // signed out or in again counts for nothing: the question is asked again
  // under the sign-in held now, and fails with "Signed out. Connect the app
  // again." when none is.
  Result<nlohmann::ordered_json> fetch_me(const AccountStep& with_account = {});

  // The authorised-request rule: bearer token and "x-client-platform", at most
  // two sends, one single-flight token refresh after a 401 to the first. The
  // final answer is returned whatever its status. Both sends go out under one
  // sign-in, `under` when given, else the one held at the first: once it has
  // ended, the request fails with "Signed out. Connect the app again."
  // instead of going out under the next one, and a send still out is
  // abandoned within about a second.
  Result<HttpAnswer> send_authorized(const std::string& method, const std::string& path,
                                     const RequestBody& body = RequestBody::none(),
                                     std::optional<SignIn> under = std::nullopt);

  // A request to base + "/api/v1" + path, without authorisation headers.
  HttpRequest request(const std::string& method, const std::string& path,
                      const RequestBody& body = RequestBody::none()) const;
  // Sends a request as it is (unauthorised calls, the logout of a replaced session).
  Result<HttpAnswer> send(const HttpRequest& request) const;

  // One single-flight token refresh; called after the access token of
  // `refused` was answered 401. Succeeds at once when another task already
  // refreshed that sign-in. Its outcome (new tokens, or a refusal that signs
  // out) counts only while the session it refreshed is still held. Once the
  // person signed out or in again, before or during it, it decides nothing
  // and fails with "Signed out. Connect the app again." (a refresh still out
  // is abandoned, so the next sign-in never waits for it): what was refused
  // is never sent again under another sign-in.
  Status refresh_tokens(const HeldSession& refused);

  // Replaces the session (none: the person signs out) and persists it,
  // never waiting for the keyring; the sign-in held ends and the queue is
  // unbound first. With tokens it fails when the unbinding fails (nothing is
  // then stored) or when "session.json" cannot be written (the new tokens
  // are in memory by then, and the keyring may still take them); clearing
  // always clears, and fails only when the unbinding did.
  Status store_session(const std::optional<TokenPair>& tokens);

  // The person signs out, on this computer alone and at once: in one step
  // the session leaves memory, "session.json" and the keyring, the sign-in
  // ends and the queue is unbound; the account-id cache is emptied. Nothing
  // is sent: the ended session is answered for the service's logout.
  SessionKeeper::Ended sign_out_here();

  // Runs `step` while `sign_in` is held, with no sign-out or sign-in
  // landing before it returns; false (nothing run) once it has ended. The
  // step may take the queue database's lock, never a lock of this client.
  bool while_held(SignIn sign_in, const std::function<void()>& step);

  // How many times the person signed out so far: a sign-in notes it before
  // it sends its request.
  uint64_t sign_outs() const;
  // Stores a sign-in's session, the credential store asked again even where
  // it refused before, unless the person signed out after
  // `sign_outs_before` was noted: the sign-in then fails as signed out and
  // changes nothing. Answers the session it replaced, for its logout.
  Result<std::optional<Session>> store_signed_in(const TokenPair& tokens, uint64_t sign_outs_before);

  // Empties the account-id cache.
  void forget_account_id();

  // Moves a session restored from "session.json" into the credential store,
  // unless the store refused before or a session was stored since the start.
  // Never waits; call it once the window shows, since the keyring may prompt.
  void move_restored_session_into_store();
  // Installs the handler run when the keyring's late answer signs the
  // program in (a start whose readers stopped waiting for it).
  void set_session_restored_handler(std::function<void()> handler);
  // Returns once the keyring carried out every request made so far (tests
  // and tools; the program never waits for the keyring).
  void wait_for_keyring() const;

  // Installs the handler run when a token refresh is refused.
  void set_signed_out_handler(SignedOutHandler handler);

 private:
  void run_signed_out_handler();
  // A request's `still_wanted`: true while `sign_in` is held.
  std::function<bool()> while_lasts(SignIn sign_in) const;
  // One "/auth/me" under the sign-in held, asked again while the answer
  // comes after that sign-in ended; with the sign-in it counted for.
  struct MeAnswer {
    nlohmann::ordered_json value;
    SignIn sign_in;
  };
  Result<MeAnswer> ask_me(const AccountStep& with_account);
  Result<nlohmann::ordered_json> ask_me_under(SignIn sign_in);

  std::mutex refresh_mutex_;
  mutable std::shared_mutex account_mutex_;
  std::optional<SignedInAccount> account_;  // learnt under that sign-in
  std::mutex handler_mutex_;
  std::optional<SignedOutHandler> handler_;
  HttpClient http_;
  std::shared_ptr<SessionKeeper> sessions_;
  std::string base_address_;
};

using ApiClientHandle = std::shared_ptr<ApiClient>;

// Adds "x-client-platform: desktop".
void add_client_platform_header(HttpRequest& request);

// POST of a JSON body without authorisation (device code, tickets, the
// refresh); no answer fails with "couldn't reach Quorilo", the client's error
// as its cause. The body carries codes and tokens, so it is a secret one.
// Only the refresh belongs to a sign-in and says how long it is wanted.
Result<HttpAnswer> post_unauthorized(const ApiClient& client, const std::string& path,
                                     const nlohmann::ordered_json& body,
                                     std::function<bool()> still_wanted = {});

// The client of the build: restores the stored session (credential store and
// "session.json" in `data_folder`, see SessionKeeper); never fails.
ApiClientHandle build_api_client(const std::string& base_address,
                                 const std::filesystem::path& data_folder);
ApiClientHandle build_api_client(const std::string& base_address,
                                 const std::filesystem::path& data_folder, ApiClientOptions options);

// One id as one path segment: every byte but letters, digits, "-", "_" and
// "~" percent-encoded, so an id can never reach another endpoint.
std::string encode_path_segment(const std::string& id);

}  // namespace quorilo
