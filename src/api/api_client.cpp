/*
 * Implements the service client: requests are built from the trimmed base address, and authorised
 * sends carry the held session's bearer token and retry once after a 401 through a refresh
 * serialised by refresh_mutex_. The account id learnt from "/auth/me" is cached per sign-in. Each
 * result is checked against the SessionKeeper's current sign-in, so an answer arriving after a
 * sign-out or a new sign-in is discarded or turned into the signed-out error.
 */
#include "api/api_client.h"

#include "api/json_read.h"
#include "runtime/timers.h"
#include "shared/server_identity.h"

namespace quorilo {
namespace {

std::string trim_trailing_slashes(std::string address) {
  while (!address.empty() && address.back() == '/') address.pop_back();
  return address;
}

// A request cut short because its sign-in ended fails as signed out.
Error signed_out_if_abandoned(const Error& failure) {
  return was_abandoned(failure) ? Error(kSignedOutText) : failure;
}

// The session the tokens make, stamped now; none without tokens.
std::optional<Session> session_of(const std::optional<TokenPair>& tokens) {
  if (!tokens) return std::nullopt;
  // A pair without a refresh token stores an empty one.
  return Session{tokens->access_token, tokens->refresh_token.value_or(std::string()),
                 static_cast<SavedAt>(unix_now_millis())};
}

}  // namespace

// The keeper is built from the server identity of the untrimmed address, while requests use the
// trimmed one; without a given credential store the Secret Service one is used.
ApiClient::ApiClient(const std::string& base_address, const std::filesystem::path& data_folder,
                     ApiClientOptions options)
    : http_(options.timeouts),
      sessions_(SessionKeeper::restore({options.credentials ? options.credentials : secret_service_store(),
                                        server_identity(base_address), data_folder, std::move(options.settings),
                                        options.keyring_patience})),
      base_address_(trim_trailing_slashes(base_address)) {}

void ApiClient::move_restored_session_into_store() { sessions_->offer_restored_session_to_keyring(); }

void ApiClient::set_session_restored_handler(std::function<void()> handler) {
  sessions_->set_restored_handler(std::move(handler));
}

void ApiClient::wait_for_keyring() const { sessions_->wait_for_keyring(); }

bool ApiClient::is_signed_in() const { return sessions_->session().has_value(); }

std::optional<Session> ApiClient::session() const { return sessions_->session(); }

std::optional<HeldSession> ApiClient::held_session() const { return sessions_->held(); }

void ApiClient::forget_account_id() {
  std::unique_lock lock(account_mutex_);
  account_.reset();
}

void ApiClient::set_signed_out_handler(SignedOutHandler handler) {
  std::lock_guard lock(handler_mutex_);
  handler_ = std::move(handler);
}

HttpRequest ApiClient::request(const std::string& method, const std::string& path,
                               const RequestBody& body) const {
  return HttpRequest{method, base_address_ + "/api/v1" + path, {}, body};
}

Result<HttpAnswer> ApiClient::send(const HttpRequest& request) const { return http_.send(request); }

void add_client_platform_header(HttpRequest& request) {
  request.headers.emplace_back("x-client-platform", "desktop");
}

Result<HttpAnswer> post_unauthorized(const ApiClient& client, const std::string& path,
                                     const nlohmann::ordered_json& body, std::function<bool()> still_wanted) {
  HttpRequest request = client.request("POST", path, RequestBody::secret_json(body));
  request.still_wanted = std::move(still_wanted);
  auto answer = client.send(request);
  if (!answer) return answer.error().wrap(kUnreachableText);
  return answer;
}

Result<HttpAnswer> ApiClient::send_authorized(const std::string& method, const std::string& path,
                                              const RequestBody& body, std::optional<SignIn> under) {
  // The loop runs at most twice: attempt 0 sends, and only a 401 to it leads to a refresh and
  // attempt 1, whose answer is returned whatever its status.
  for (int attempt = 0;; ++attempt) {
    auto current = held_session();
    // Once given or pinned, under stays fixed: if the held session belongs to another sign-in by
    // the second round, the request fails rather than go out under it.
    if (!current || (under && current->sign_in != *under)) return Error(kSignedOutText);
    under = current->sign_in;
    HttpRequest req = request(method, path, body);
    req.headers.emplace_back("authorization", "Bearer " + current->session.access_token);
    add_client_platform_header(req);
    // The send is abandoned when the sign-in ends, and signed_out_if_abandoned turns that into the
    // signed-out text.
    req.still_wanted = while_lasts(*under);
    auto answer = http_.send(req);
    if (!answer) return signed_out_if_abandoned(answer.error());
    if (answer->status != 401 || attempt == 1) return answer;
    // A successful refresh loops back to re-read the held session, so the second send carries the
    // new token.
    if (auto refreshed = refresh_tokens(*current); !refreshed) return refreshed.error();
  }
}

Status ApiClient::refresh_tokens(const HeldSession& refused) {
  // Holding refresh_mutex_ makes refreshes single-flight: later callers wait here and then find
  // the token already changed.
  std::lock_guard refresh_lock(refresh_mutex_);
  std::optional<HeldSession> current = held_session();
  if (!current || current->sign_in != refused.sign_in) return Error(kSignedOutText);
  // Another task refreshed while this one waited: its token is the new one.
  if (current->session.access_token != refused.session.access_token) return {};

  nlohmann::ordered_json body;
  body["refresh_token"] = current->session.refresh_token;
  auto answer = post_unauthorized(*this, "/auth/refresh", body, while_lasts(refused.sign_in));
  if (!answer) return signed_out_if_abandoned(answer.error());

  std::optional<TokenPair> refreshed;  // none: the service refused the session
  // A 401 leaves refreshed empty, meaning the service refused the session; any other status either
  // fails here or yields new tokens.
  if (int status = answer->status; status != 401) {
    if (is_busy_status(status))
      return Error(std::string(kUnreachableText) + " (it answered " + status_text(status) + ")");
    if (!answer->is_success()) return Error(error_from_answer(*answer));
    auto pair = read_token_pair(*answer);
    if (!pair) return pair.error();
    if (!pair->refresh_token) pair->refresh_token = current->session.refresh_token;
    refreshed = std::move(*pair);
  }

  // The person signed out or in again while the refresh was out.
  auto stored = sessions_->store_refreshed(current->session, session_of(refreshed));
  // store_refreshed gives nothing when the refreshed session is no longer current, so neither the
  // new tokens nor the refusal take effect.
  if (!stored) return Error(kSignedOutText);
  if (refreshed) return *stored;
  // Only a refusal that landed on the current session clears the cached id and runs the signed-out
  // handler.
  forget_account_id();
  run_signed_out_handler();
  return Error(kSignedOutText);
}

void ApiClient::run_signed_out_handler() {
  std::lock_guard lock(handler_mutex_);
  // The handler runs under handler_mutex_, so installing a new one waits for a running one to
  // finish.
  if (handler_ && *handler_) (*handler_)();
}

Status ApiClient::store_session(const std::optional<TokenPair>& tokens) {
  return sessions_->store(session_of(tokens));
}

SessionKeeper::Ended ApiClient::sign_out_here() {
  auto signed_out = sessions_->sign_out();
  forget_account_id();
  return signed_out;
}

bool ApiClient::while_held(SignIn sign_in, const std::function<void()>& step) {
  return sessions_->while_held(sign_in, step);
}

std::function<bool()> ApiClient::while_lasts(SignIn sign_in) const {
  // The closure holds its own copy of the keeper's shared pointer, so a request's still_wanted
  // stays callable even if the client is gone.
  return [sessions = sessions_, sign_in] { return sessions->holds(sign_in); };
}

uint64_t ApiClient::sign_outs() const { return sessions_->sign_outs(); }

Result<std::optional<Session>> ApiClient::store_signed_in(const TokenPair& tokens, uint64_t sign_outs_before) {
  // session_of always yields a session here, since tokens is given; an empty result means a
  // sign-out came after sign_outs_before.
  auto stored = sessions_->store_signed_in(sign_outs_before, *session_of(tokens));
  if (!stored) return Error(kSignedOutText);
  if (!stored->done) return stored->done.error();
  return std::move(stored->ended);
}

Result<nlohmann::ordered_json> ApiClient::ask_me_under(SignIn sign_in) {
  auto answer = send_authorized("GET", "/auth/me", RequestBody::none(), sign_in);
  if (!answer) return answer.error();
  if (!answer->is_success()) return Error(error_from_answer(*answer));
  return read_json_answer(*answer);
}

Result<ApiClient::MeAnswer> ApiClient::ask_me(const AccountStep& with_account) {
  // Loops until an answer or failure is judged under a sign-in still held; each round re-reads the
  // held session and, with none left, fails as signed out.
  for (;;) {
    auto held = held_session();
    if (!held) return Error(kSignedOutText);
    auto value = ask_me_under(held->sign_in);
    auto id = value ? as_text(find_member(*value, "id")) : std::nullopt;
    // Caching the id and running with_account happen inside while_held, so no sign-out can land
    // between the check and them.
    const bool counts = while_held(held->sign_in, [&] {
      if (!id) return;
      {
        std::unique_lock lock(account_mutex_);
        account_ = SignedInAccount{*id, held->sign_in};
      }
      if (with_account) with_account(*id);
    });
    if (!counts) continue;  // answered for a sign-in that has ended
    if (!value) return value.error();
    return MeAnswer{std::move(*value), held->sign_in};
  }
}

Result<nlohmann::ordered_json> ApiClient::fetch_me(const AccountStep& with_account) {
  auto me = ask_me(with_account);
  if (!me) return me.error();
  return std::move(me->value);
}

std::optional<SignedInAccount> ApiClient::signed_in_account(const AccountStep& with_account) {
  auto held = held_session();
  if (!held) return std::nullopt;
  std::optional<SignedInAccount> known;
  {
    std::shared_lock lock(account_mutex_);
    // The cache is used only when it was filled under the sign-in held now; an entry from an
    // earlier sign-in falls through to asking again.
    if (account_ && account_->sign_in == held->sign_in) known = account_;
  }
  // A cached id still needs while_held: if the sign-in ended after the copy, the service is asked
  // again under the next one.
  if (known && while_held(known->sign_in, [&] {
        if (with_account) with_account(known->id);
      }))
    return known;
  auto me = ask_me(with_account);
  if (!me) return std::nullopt;
  auto id = as_text(find_member(me->value, "id"));
  // An accepted answer without a text id gives no account.
  if (!id) return std::nullopt;
  return SignedInAccount{*id, me->sign_in};
}

std::optional<std::string> ApiClient::current_account_id() {
  auto account = signed_in_account();
  if (!account) return std::nullopt;
  return std::move(account->id);
}

std::string encode_path_segment(const std::string& id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Each byte outside the unreserved set becomes %XX in upper-case hex: "a/b" gives "a%2Fb", and
  // byte 0xE9 gives "%E9".
  for (unsigned char c : id) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '_' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

ApiClientHandle build_api_client(const std::string& base_address,
                                 const std::filesystem::path& data_folder, ApiClientOptions options) {
  return std::make_shared<ApiClient>(base_address, data_folder, std::move(options));
}

ApiClientHandle build_api_client(const std::string& base_address,
                                 const std::filesystem::path& data_folder) {
  return build_api_client(base_address, data_folder, ApiClientOptions{});
}

}  // namespace quorilo
