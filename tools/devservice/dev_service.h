// The development photo service: a real HTTP server on 127.0.0.1 that speaks
// the photo service's API under "/api/v1" with believable data, for the
// tests (in-process) and the demo (the quorilo-devservice program).
//
// Tests start one per fixture, point the client at base_url(), and use the
// control functions below to drive sign-in, token expiry, faults and storage,
// then inspect what arrived. Every function is safe to call from any thread
// while the service runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorilo::dev {

// Headers, query pairs and form text fields keep their order and repeats.
using NameValues = std::vector<std::pair<std::string, std::string>>;

struct Account {
  std::string id;
  std::string name;
  std::string email;
  std::string account_type;
  std::optional<bool> face_processing_consent;  // none: not asked yet
};

struct NamedId {
  std::string id;
  std::string name;
  bool operator==(const NamedId&) const = default;
};

struct Event {
  std::string id;  // a UUID, as the service's deep links carry it
  std::string name;
  std::int64_t photo_count = 0;  // photos already there; uploads add to it
  bool originals_ok = true;
  bool is_group = false;
  bool sub_events_allowed = false;
  std::vector<NamedId> sub_events;
  std::vector<NamedId> members;
  std::optional<std::string> plans_url;  // none: the key is left out
};

// The two accounts the service knows: the one device codes sign in by
// default, and another one for the account-switch cases of sign-in tickets.
Account primary_account();
Account other_account();
// The primary account's events when Options::events is not given: a group
// event with members and sub-events, one whose plan keeps no originals, and
// a plain one.
std::vector<Event> demo_events();

constexpr std::int64_t kLargestOriginal = 99'614'720;  // 95 MiB

struct Options {
  int port = 0;  // 0: a free port
  std::optional<std::vector<Event>> events;  // the primary account's events
  std::int64_t storage_limit = 10'737'418'240;  // 10 GiB
  std::int64_t storage_used = 2'147'483'648;    // usage before any upload
  bool auto_approve = false;  // device codes start out approved
  // When set, every request is appended to DATA/requests.jsonl (never a
  // token) and uploads are kept under DATA/events/<event id>/.
  std::filesystem::path data_dir;
  // Keep uploaded bytes in memory for photos() (tests); the demo turns it
  // off and relies on data_dir.
  bool keep_bytes = true;
};

// So many requests of a method and API path (as DevService::request_count
// names them).
struct RequestsOf {
  std::string method;
  std::string path;
  int count = 0;
};

// An answer that replaces the service's own for the next request(s) of one
// method and path.
struct ScriptedAnswer {
  int status = 200;
  std::string body;  // sent as given: malformed JSON, duplicate keys, HTML...
  std::string content_type = "application/json";
  NameValues headers;
  // Before the delay, wait until the service has read these requests, so a
  // test can put this answer after requests whose moment it cannot know.
  std::optional<RequestsOf> after;
  std::chrono::milliseconds delay{0};  // wait before the answer begins
  bool drop = false;  // after the delay, close the connection without any answer
  // Announce the whole body but send only this many bytes of it, then close.
  std::optional<std::size_t> cut_body_after;
  // Send half the body, wait this long, then the rest (idle reads).
  std::chrono::milliseconds stall{0};
  // Let the service act on the request first (store the photo, rotate the
  // tokens...) and only then answer as scripted: "the answer got lost".
  bool process = false;

  static ScriptedAnswer json(int status, const nlohmann::json& body);
  static ScriptedAnswer text(int status, std::string body, std::string content_type = "text/plain");
  static ScriptedAnswer no_answer(std::chrono::milliseconds delay = std::chrono::milliseconds{0});
};

struct FilePart {
  std::string field;
  std::string file_name;
  std::string content_type;
  std::uint64_t size = 0;
  std::string sha256;  // lower-case hex of the received bytes
};

// One request as it arrived, whatever was answered.
struct RequestRecord {
  std::string method;
  std::string path;  // as sent (escapes kept), "/api/v1" included; no query
  NameValues headers;
  std::string body;     // a JSON or form-urlencoded body as received; empty for multipart
  NameValues fields;    // the text parts of a multipart form, in order
  std::vector<FilePart> files;  // its file parts, in order
  int status = 0;       // what was answered; 0 when the connection was dropped

  // First value of a header, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

struct ReceivedPhoto {
  std::string photo_id;
  std::string event_id;
  std::string account_id;
  NameValues fields;  // the form's text fields, in order (quality, original_later, ...)
  std::string file_name;
  std::string content_type;
  std::uint64_t size = 0;
  std::string sha256;  // of the preview bytes received
  std::string bytes;   // empty unless Options::keep_bytes
  // Announced by the first pass when an original is to follow.
  std::optional<std::string> announced_original_sha256;
  std::optional<std::uint64_t> announced_original_size;
  bool original_received = false;
  std::string original_file_name;
  std::uint64_t original_size = 0;
  std::string original_sha256;
  std::string original_bytes;  // empty unless Options::keep_bytes

  // First value of a text field of the first-pass form.
  std::optional<std::string> field(std::string_view name) const;
};

struct Ticket {
  std::string ticket;
  std::string link;  // "quorilo-uploader://open?signin=<ticket>"
};

struct Tokens {
  std::string access_token;
  std::string refresh_token;
};

class DevService {
 public:
  explicit DevService(Options options = {});
  ~DevService();  // stops
  DevService(const DevService&) = delete;
  DevService& operator=(const DevService&) = delete;

  // Binds 127.0.0.1 and serves on a thread of its own. False when the port
  // cannot be bound. Process-wide, SIGPIPE is ignored from here on.
  bool start();
  void stop();  // also cuts short scripted delays
  int port() const;
  std::string base_url() const;  // "http://127.0.0.1:PORT"

  // --- sign-in control -----------------------------------------------------
  void set_auto_approve(bool on);
  // Approves the pending device code with this user code (empty: every
  // pending one) for an account (empty: the primary). Answers how many.
  int approve_device_codes(std::string_view user_code = {}, std::string_view account_id = {});
  int decline_device_codes(std::string_view user_code = {});
  // A sign-in ticket for an account (empty: the primary), as the web site
  // would put it in a deep link.
  Ticket issue_ticket(std::string_view account_id = {});
  // A live session for an account (empty: the primary) without any flow.
  Tokens issue_tokens(std::string_view account_id = {});
  // Every access token issued so far is refused (401) from now on, so the
  // next authorised call makes the client refresh.
  void expire_access_tokens();
  // Every refresh token issued so far is refused: "/auth/refresh" answers 401.
  void revoke_refresh_tokens();
  bool is_access_token_live(std::string_view token) const;
  bool is_refresh_token_live(std::string_view token) const;

  // --- fault injection -----------------------------------------------------
  // The next `times` requests of `method` and `path` get `answer` instead of
  // the service's own. `path` is the API path as sent, without "/api/v1"
  // ("/auth/refresh", "/events/<id>/photos/upload"); a segment "*" matches
  // any one segment ("/events/<id>/photos/*/original"). Scripts queue up in
  // order.
  void script(std::string_view method, std::string_view path, ScriptedAnswer answer, int times = 1);
  void clear_scripts();

  // --- data ----------------------------------------------------------------
  void set_storage_limit(std::int64_t bytes);
  void set_storage_used(std::int64_t bytes);  // usage besides what was uploaded
  std::int64_t storage_used() const;          // including what was uploaded
  void set_events(std::vector<Event> events);  // the primary account's events
  std::vector<Event> events() const;           // with counts and new sub-events
  // Back to the state of a fresh start with the same options.
  void reset();

  // --- inspection ----------------------------------------------------------
  std::vector<ReceivedPhoto> photos() const;  // in the order they were stored
  std::optional<ReceivedPhoto> photo(std::string_view photo_id) const;
  std::vector<nlohmann::json> finished_reports() const;  // bodies of "/uploader/finished"
  std::vector<RequestRecord> requests() const;  // every request, in order of arrival
  // Requests of a method and API path (without "/api/v1") so far.
  int request_count(std::string_view method, std::string_view path) const;
  // The last request, or the last one of a method and API path.
  std::optional<RequestRecord> last_request() const;
  std::optional<RequestRecord> last_request(std::string_view method, std::string_view path) const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace quorilo::dev
