#include "dev_service.h"

#include <csignal>

#include <algorithm>
#include <strings.h>

#include "random_ids.h"
#include "service_state.h"

namespace quorilo::dev {
namespace {

constexpr const char* kApiRoot = "/api/v1";
// Room for one largest original plus 1 MiB for the multipart form around it: 99,614,720 +
// 1,048,576 = 100,663,296 bytes.
constexpr std::size_t kLargestBody = kLargestOriginal + 1024 * 1024;  // the original and its form

// Turns an API path as tests name it into the recorded path, e.g. "/auth/refresh" into
// "/api/v1/auth/refresh".
std::string api_path_of(std::string_view path) { return std::string(kApiRoot) + std::string(path); }

// Returns the value of the first matching pair, so a repeated name yields its first value.
std::optional<std::string> first_value(const NameValues& pairs, std::string_view name,
                                       bool ignore_case) {
  for (const auto& [key, value] : pairs) {
    // Lengths are compared first because strncasecmp checks only name.size() characters and would
    // otherwise accept a longer key that begins with name.
    bool same = ignore_case ? key.size() == name.size() &&
                                  strncasecmp(key.data(), name.data(), name.size()) == 0
                            : key == name;
    if (same) return value;
  }
  return std::nullopt;
}

}  // namespace

// --- small records -----------------------------------------------------------

std::optional<std::string> RequestRecord::header(std::string_view name) const {
  return first_value(headers, name, true);
}

std::optional<std::string> ReceivedPhoto::field(std::string_view name) const {
  // Form field names, unlike header names, must match exactly.
  return first_value(fields, name, false);
}

ScriptedAnswer ScriptedAnswer::json(int status, const nlohmann::json& body) {
  ScriptedAnswer answer;
  answer.status = status;
  answer.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return answer;
}

ScriptedAnswer ScriptedAnswer::text(int status, std::string body, std::string content_type) {
  ScriptedAnswer answer;
  answer.status = status;
  answer.body = std::move(body);
  answer.content_type = std::move(content_type);
  return answer;
}

ScriptedAnswer ScriptedAnswer::no_answer(std::chrono::milliseconds delay) {
  ScriptedAnswer answer;
  // Only drop and delay are set, so after the delay the connection closes with no status or body.
  answer.drop = true;
  answer.delay = delay;
  return answer;
}

Answer Answer::json(int status, const nlohmann::json& body) {
  return {status, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
          "application/json"};
}

Answer Answer::detail(int status, std::string_view sentence) {
  return json(status, {{"detail", sentence}});
}

Answer Answer::empty(int status) { return {status, "", ""}; }

// --- state -------------------------------------------------------------------

Event* AccountData::find_event(std::string_view id) {
  // The pointer refers into the events vector. It is valid only while that vector is not resized
  // or replaced, as set_events or /__dev/event do. It is null when no event has this id.
  auto found = std::find_if(events.begin(), events.end(), [&](const Event& e) { return e.id == id; });
  return found == events.end() ? nullptr : &*found;
}

// The caller holds mutex. The other account gets the same limit but starts with no usage. Accounts
// are cleared first because emplace keeps an existing entry.
void DevService::State::load_initial_data() {
  auto_approve = options.auto_approve;
  accounts.clear();
  AccountData main{primary_account(), options.events.value_or(demo_events()), options.storage_limit,
                   options.storage_used, 0};
  AccountData other{other_account(), other_account_events(), options.storage_limit, 0, 0};
  accounts.emplace(main.account.id, std::move(main));
  accounts.emplace(other.account.id, std::move(other));
  access_tokens.clear();
  refresh_tokens.clear();
  device_codes.clear();
  tickets.clear();
  photos.clear();
  finished.clear();
  requests.clear();
  scripts.clear();
}

// at() throws for a missing key; load_initial_data always inserts the primary account, so this
// holds after construction and every reset.
AccountData& DevService::State::primary() { return accounts.at(primary_account().id); }

std::string DevService::State::account_or_primary(std::string_view account_id) const {
  return account_id.empty() ? primary_account().id : std::string(account_id);
}

// Returns -1 for an unknown account before touching any code; otherwise it returns how many
// pending codes it settled. With two pending codes and one already declined, an empty user_code
// settles the two and returns 2, and repeating the call returns 0.
int DevService::State::settle_device_codes_locked(std::string_view user_code, DeviceCode::Stage stage,
                                                  std::string_view account_id) {
  std::string account = account_or_primary(account_id);
  if (!accounts.contains(account)) return -1;
  int settled = 0;
  for (auto& code : device_codes) {
    if (code.stage != DeviceCode::Stage::Pending) continue;
    if (!user_code.empty() && code.user_code != user_code) continue;
    code.stage = stage;
    code.account_id = account;
    ++settled;
  }
  return settled;
}

std::optional<Ticket> DevService::State::issue_ticket_locked(std::string_view account_id) {
  std::string account = account_or_primary(account_id);
  if (!accounts.contains(account)) return std::nullopt;
  std::string ticket = random_token(40);
  // The ticket is stored with an expiry ten minutes after issue; the link is the deep-link form
  // the client receives.
  tickets.emplace(ticket, PendingTicket{account, Clock::now() + std::chrono::minutes(10)});
  return Ticket{ticket, "quorilo-uploader://open?signin=" + ticket};
}

Tokens DevService::State::issue_tokens_locked(const std::string& account_id) {
  Tokens tokens{random_token(32), random_token(32)};
  access_tokens.emplace(tokens.access_token, account_id);
  refresh_tokens.emplace(tokens.refresh_token, account_id);
  return tokens;
}

// Sleeps up to how_long but wakes as soon as stop() sets stopping. It returns true when the full
// time passed and false when the service is stopping.
bool DevService::State::pause(std::chrono::milliseconds how_long) {
  std::unique_lock lock(stop_mutex);
  return !stop_signal.wait_for(lock, how_long, [this] { return stopping; });
}

// Compares the full recorded path exactly; no "*" segment matching happens here.
int DevService::State::count_requests_locked(std::string_view method, std::string_view path) const {
  const std::string full = api_path_of(path);
  return static_cast<int>(std::count_if(requests.begin(), requests.end(), [&](const RequestRecord& r) {
    return r.method == method && r.path == full;
  }));
}

// Polls every 5 ms and holds mutex only during each count, so request handlers can keep recording
// in between. Returns false if the service stops first.
bool DevService::State::wait_for(const RequestsOf& wanted) {
  for (;;) {
    {
      std::lock_guard lock(mutex);
      if (count_requests_locked(wanted.method, wanted.path) >= wanted.count) return true;
    }
    if (!pause(std::chrono::milliseconds(5))) return false;
  }
}

// --- lifecycle ---------------------------------------------------------------

DevService::DevService(Options options) : state_(std::make_unique<State>(std::move(options))) {
  std::lock_guard lock(state_->mutex);
  // load_initial_data expects the caller to hold mutex, as reset() does too.
  state_->load_initial_data();
}

DevService::~DevService() { stop(); }

bool DevService::start() {
  // Calling start() again on a running service does nothing and reports success.
  if (state_->server) return true;
  // A client that hangs up while we answer must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  {
    std::lock_guard lock(state_->stop_mutex);
    // Cleared again so that pause() sleeps normally after an earlier stop().
    state_->stopping = false;
  }
  auto server = std::make_unique<httplib::Server>();
  server->set_payload_max_length(kLargestBody);
  install_routes(*state_, *server);
  install_dev_controls(*state_, *server);
  // Port 0 takes the free port that bind_to_any_port returns. A fixed port is kept only when
  // bind_to_port succeeds, and -1 otherwise.
  int port = state_->options.port == 0 ? server->bind_to_any_port("127.0.0.1")
                                       : (server->bind_to_port("127.0.0.1", state_->options.port)
                                              ? state_->options.port
                                              : -1);
  if (port <= 0) return false;
  state_->port = port;
  // The server is kept only after a successful bind, so a failed start leaves server null and
  // start() can be tried again.
  state_->server = std::move(server);
  // The thread holds a raw pointer. stop() joins the thread before resetting server, which keeps
  // that pointer valid for the thread's lifetime.
  state_->thread = std::thread([server = state_->server.get()] { server->listen_after_bind(); });
  return true;
}

void DevService::stop() {
  if (!state_->server) return;
  {
    std::lock_guard lock(state_->stop_mutex);
    // stopping is raised and waiters are woken before the server stops, so handlers sleeping in
    // pause() return early instead of sleeping out their scripted delays.
    state_->stopping = true;
  }
  state_->stop_signal.notify_all();
  state_->server->stop();
  if (state_->thread.joinable()) state_->thread.join();
  state_->server.reset();
}

int DevService::port() const { return state_->port; }

std::string DevService::base_url() const {
  return "http://127.0.0.1:" + std::to_string(state_->port);
}

// --- sign-in control ---------------------------------------------------------

void DevService::set_auto_approve(bool on) {
  std::lock_guard lock(state_->mutex);
  state_->auto_approve = on;
}

int DevService::approve_device_codes(std::string_view user_code, std::string_view account_id) {
  std::lock_guard lock(state_->mutex);
  // max(0, ...) turns an unknown account's -1 into 0, the same result as when no codes were
  // pending.
  return std::max(0, state_->settle_device_codes_locked(user_code, DeviceCode::Stage::Approved, account_id));
}

int DevService::decline_device_codes(std::string_view user_code) {
  std::lock_guard lock(state_->mutex);
  // An empty account id means declined codes are recorded against the primary account.
  return std::max(0, state_->settle_device_codes_locked(user_code, DeviceCode::Stage::Declined, {}));
}

Ticket DevService::issue_ticket(std::string_view account_id) {
  std::lock_guard lock(state_->mutex);
  // An unknown account yields an empty Ticket rather than a failure.
  return state_->issue_ticket_locked(account_id).value_or(Ticket{});
}

Tokens DevService::issue_tokens(std::string_view account_id) {
  std::lock_guard lock(state_->mutex);
  return state_->issue_tokens_locked(state_->account_or_primary(account_id));
}

void DevService::expire_access_tokens() {
  std::lock_guard lock(state_->mutex);
  // Only tokens issued so far are refused; tokens issued later are live again.
  state_->access_tokens.clear();
}

void DevService::revoke_refresh_tokens() {
  std::lock_guard lock(state_->mutex);
  state_->refresh_tokens.clear();
}

bool DevService::is_access_token_live(std::string_view token) const {
  std::lock_guard lock(state_->mutex);
  return state_->access_tokens.find(token) != state_->access_tokens.end();
}

bool DevService::is_refresh_token_live(std::string_view token) const {
  std::lock_guard lock(state_->mutex);
  return state_->refresh_tokens.find(token) != state_->refresh_tokens.end();
}

// --- faults ------------------------------------------------------------------

void DevService::script(std::string_view method, std::string_view path, ScriptedAnswer answer,
                        int times) {
  std::lock_guard lock(state_->mutex);
  for (int i = 0; i < times; ++i) {
    state_->scripts.push_back({std::string(method), std::string(path), answer});
  }
}

void DevService::clear_scripts() {
  std::lock_guard lock(state_->mutex);
  state_->scripts.clear();
}

// --- data --------------------------------------------------------------------

void DevService::set_storage_limit(std::int64_t bytes) {
  std::lock_guard lock(state_->mutex);
  state_->primary().storage_limit = bytes;
}

void DevService::set_storage_used(std::int64_t bytes) {
  std::lock_guard lock(state_->mutex);
  // This sets the base usage only; storage_used() adds what was uploaded on top.
  state_->primary().storage_base = bytes;
}

std::int64_t DevService::storage_used() const {
  std::lock_guard lock(state_->mutex);
  return state_->primary().storage_used();
}

void DevService::set_events(std::vector<Event> events) {
  std::lock_guard lock(state_->mutex);
  state_->primary().events = std::move(events);
}

std::vector<Event> DevService::events() const {
  std::lock_guard lock(state_->mutex);
  // Returns a copy, so callers hold nothing that points into the state once the lock is released.
  return state_->primary().events;
}

void DevService::reset() {
  std::lock_guard lock(state_->mutex);
  state_->load_initial_data();
}

// --- inspection --------------------------------------------------------------

std::vector<ReceivedPhoto> DevService::photos() const {
  std::lock_guard lock(state_->mutex);
  return state_->photos;
}

std::optional<ReceivedPhoto> DevService::photo(std::string_view photo_id) const {
  std::lock_guard lock(state_->mutex);
  for (const auto& photo : state_->photos) {
    if (photo.photo_id == photo_id) return photo;
  }
  return std::nullopt;
}

std::vector<nlohmann::json> DevService::finished_reports() const {
  std::lock_guard lock(state_->mutex);
  return state_->finished;
}

std::vector<RequestRecord> DevService::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

int DevService::request_count(std::string_view method, std::string_view path) const {
  std::lock_guard lock(state_->mutex);
  return state_->count_requests_locked(method, path);
}

std::optional<RequestRecord> DevService::last_request() const {
  std::lock_guard lock(state_->mutex);
  if (state_->requests.empty()) return std::nullopt;
  return state_->requests.back();
}

std::optional<RequestRecord> DevService::last_request(std::string_view method,
                                                      std::string_view path) const {
  std::lock_guard lock(state_->mutex);
  std::string full = api_path_of(path);
  // Scans from the newest entry so the latest match is returned.
  for (auto it = state_->requests.rbegin(); it != state_->requests.rend(); ++it) {
    if (it->method == method && it->path == full) return *it;
  }
  return std::nullopt;
}

}  // namespace quorilo::dev
