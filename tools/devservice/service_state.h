// What the development service holds while it runs, and the shapes its route
// handlers share. Internal to the service.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <httplib.h>

#include "dev_service.h"

namespace quorilo::dev {

using Clock = std::chrono::steady_clock;

std::vector<Event> other_account_events();

struct AccountData {
  Account account;
  std::vector<Event> events;
  std::int64_t storage_limit = 0;
  std::int64_t storage_base = 0;  // usage besides what was uploaded here
  std::int64_t uploaded = 0;      // bytes of previews and originals received

  std::int64_t storage_used() const { return storage_base + uploaded; }
  Event* find_event(std::string_view id);
};

struct DeviceCode {
  enum class Stage { Pending, Approved, Declined, Used };
  std::string device_code;
  std::string user_code;
  std::string device_label;
  Stage stage = Stage::Pending;
  std::string account_id;  // set on approval
  Clock::time_point expires;
};

struct PendingTicket {
  std::string account_id;
  Clock::time_point expires;
};

struct Script {
  std::string method;
  std::string api_path;
  ScriptedAnswer answer;
};

// One part of a multipart form as it arrived.
struct FormPart {
  std::string name;
  std::string file_name;
  std::string content_type;
  std::string content;
  std::string sha256;  // of the content, for file parts
  bool is_file() const { return !file_name.empty() || !content_type.empty(); }
};

// A request after its body was read.
struct Incoming {
  const httplib::Request& http;
  std::string api_path;  // without "/api/v1"
  std::string body;      // a plain body
  std::vector<FormPart> parts;  // a multipart body
  bool multipart = false;
  std::vector<std::string> ids;  // the ids captured from the path
  std::string account_id;        // the bearer's account, on authorised routes
  std::string access_token;      // the bearer token, on authorised routes
};

struct Answer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";

  static Answer json(int status, const nlohmann::json& body);
  static Answer detail(int status, std::string_view sentence);  // {"detail": sentence}
  static Answer empty(int status);
};

struct DevService::State {
  explicit State(Options given) : options(std::move(given)) {}

  Options options;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = 0;

  // Scripted delays wait on this, so that stop() cuts them short.
  std::mutex stop_mutex;
  std::condition_variable stop_signal;
  bool stopping = false;

  std::mutex mutex;  // guards everything below
  bool auto_approve = false;
  std::map<std::string, AccountData, std::less<>> accounts;
  std::map<std::string, std::string, std::less<>> access_tokens;   // token -> account id
  std::map<std::string, std::string, std::less<>> refresh_tokens;  // token -> account id
  std::vector<DeviceCode> device_codes;
  std::map<std::string, PendingTicket, std::less<>> tickets;
  std::vector<ReceivedPhoto> photos;
  std::vector<nlohmann::json> finished;
  std::vector<RequestRecord> requests;
  std::deque<Script> scripts;

  std::mutex log_mutex;  // requests.jsonl and the files under data_dir

  // Fills the data of a fresh start from the options. Caller holds `mutex`.
  void load_initial_data();
  AccountData& primary();
  // An empty account id names the primary account.
  std::string account_or_primary(std::string_view account_id) const;
  Tokens issue_tokens_locked(const std::string& account_id);
  // Approves or declines the pending device codes with this user code (every
  // pending one when it is empty); -1 for an unknown account.
  int settle_device_codes_locked(std::string_view user_code, DeviceCode::Stage stage,
                                 std::string_view account_id);
  // None for an unknown account.
  std::optional<Ticket> issue_ticket_locked(std::string_view account_id);
  // Waits up to `how_long`; false when the service is stopping.
  bool pause(std::chrono::milliseconds how_long);
  // Requests read so far of a method and API path. Caller holds `mutex`.
  int count_requests_locked(std::string_view method, std::string_view path) const;
  // Waits until the service has read these requests; false when it is stopping.
  bool wait_for(const RequestsOf& requests);
};

// Route handlers, one per call of the API. Each takes the state's lock for
// what it reads and changes.
Answer device_start(DevService::State& state, Incoming& in);
Answer device_token(DevService::State& state, Incoming& in);
Answer ticket_peek(DevService::State& state, Incoming& in);
Answer ticket_redeem(DevService::State& state, Incoming& in);
Answer token_refresh(DevService::State& state, Incoming& in);
Answer logout(DevService::State& state, Incoming& in);
Answer me(DevService::State& state, Incoming& in);
Answer my_storage(DevService::State& state, Incoming& in);
Answer list_events(DevService::State& state, Incoming& in);
Answer create_sub_event(DevService::State& state, Incoming& in);
Answer face_consent(DevService::State& state, Incoming& in);
Answer upload_photo(DevService::State& state, Incoming& in);
Answer upload_original(DevService::State& state, Incoming& in);
Answer finished_report(DevService::State& state, Incoming& in);

// Parses a JSON request body; none when it is not one JSON object.
std::optional<nlohmann::json> json_object_body(const Incoming& in);
// A text member of a JSON object; none when missing or not a string.
std::optional<std::string> text_member(const nlohmann::json& object, const char* key);

// Installs the routes of the API, the device page and the /__dev/ controls.
void install_routes(DevService::State& state, httplib::Server& server);
void install_dev_controls(DevService::State& state, httplib::Server& server);

// Closes the connection a request came on without answering it.
void drop_connection(const httplib::Request& request);

// requests.jsonl and the uploaded files under Options::data_dir.
void log_request(DevService::State& state, const RequestRecord& record);
void keep_upload(DevService::State& state, const std::string& event_id, const std::string& file_name,
                 const std::string& bytes);

}  // namespace quorilo::dev
