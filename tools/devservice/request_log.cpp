// What the demo keeps on disk: one line per request in requests.jsonl (which
// headers came, never a token or a JSON body, which hold secrets) and the
// uploaded files under events/<event id>/.
#include <fstream>

#include "service_state.h"

namespace quorilo::dev {
namespace {

// Event ids come from our own event list, but only plain names ever become
// folder names.
bool safe_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '_' || c == '.';
    if (!plain) return false;
  }
  return true;
}

nlohmann::json log_line(const RequestRecord& record) {
  nlohmann::json fields = nlohmann::json::array();
  for (const auto& [name, value] : record.fields) fields.push_back({name, value});
  nlohmann::json files = nlohmann::json::array();
  for (const auto& file : record.files) {
    files.push_back({{"field", file.field},
                     {"file_name", file.file_name},
                     {"size", file.size},
                     {"sha256", file.sha256}});
  }
  auto platform = record.header("x-client-platform");
  return {{"method", record.method},
          {"path", record.path},
          {"status", record.status},
          {"bearer", record.header("Authorization").has_value()},
          {"x_client_platform", platform ? nlohmann::json(*platform) : nlohmann::json()},
          {"user_agent", record.header("User-Agent").value_or("")},
          {"fields", fields},
          {"files", files}};
}

}  // namespace

void log_request(DevService::State& state, const RequestRecord& record) {
  if (state.options.data_dir.empty()) return;
  std::string line =
      log_line(record).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  std::lock_guard lock(state.log_mutex);
  std::ofstream out(state.options.data_dir / "requests.jsonl", std::ios::app | std::ios::binary);
  out << line;
}

void keep_upload(DevService::State& state, const std::string& event_id, const std::string& file_name,
                 const std::string& bytes) {
  if (state.options.data_dir.empty() || !safe_file_name(event_id)) return;
  std::lock_guard lock(state.log_mutex);
  std::filesystem::path folder = state.options.data_dir / "events" / event_id;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  std::ofstream out(folder / file_name, std::ios::trunc | std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace quorilo::dev
