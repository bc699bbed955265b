/*
 * Carries out self-update. check fetches and parses the manifest and, for a newer release, stores
 * it under a fresh handle. download_and_install accepts only the latest handle. It fetches the
 * package, verifies its minisign signature and the version named in the signed comment, then
 * replaces the program file through a temporary file in the same folder renamed over it. The mutex
 * covers only the stored offer, so network and file work run without it.
 */
#include "shell/updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "shell/minisign.h"

namespace quorilo {

namespace fs = std::filesystem;

namespace {

Error file_error(const std::string& what, const fs::path& path) {
  // errno is read here, so this must be built right after the failing call, before anything else
  // can change errno.
  return Error("could not " + what + " " + path.string() + ": " + std::strerror(errno));
}

Result<std::string> fetch(const HttpClient& http, const std::string& url, const char* accept, size_t max_bytes) {
  HttpRequest request{"GET", url, {{"Accept", accept}}, RequestBody::none(), max_bytes};
  auto answer = http.send(request);
  if (!answer) return answer.error();
  // A 204 answer becomes an empty body, which check reports as no update.
  if (answer->status == 204) return std::string();
  if (!answer->is_success())
    return Error("the update server answered " + std::to_string(answer->status) + " for " + url);
  if (answer->too_large)
    return Error("the update server answered more than " + std::to_string(max_bytes >> 20) + " MiB for " + url);
  if (answer->body_error) return answer->body_error->wrap("the download from " + url + " was cut short");
  return std::move(answer->body);
}

}  // namespace

Updater::Updater(UpdaterSettings settings, std::string current_version, fs::path program_file)
    : settings_(std::move(settings)),
      current_version_(std::move(current_version)),
      program_file_(std::move(program_file)) {}

Result<nlohmann::json> Updater::check() {
  auto body = fetch(http_, settings_.endpoint, "application/json", kMaxManifestBytes);
  if (!body) return body.error();
  if (body->empty()) return nlohmann::json(nullptr);
  auto release = parse_update_manifest(*body);
  if (!release) return release.error();
  auto newer = is_newer_release(*release, current_version_);
  if (!newer) return newer.error();
  // A release that is not newer leaves the earlier offer and its handle in place.
  if (!*newer) return nlohmann::json(nullptr);

  nlohmann::json description{{"currentVersion", current_version_},
                             {"version", release->version},
                             {"date", release->pub_date ? nlohmann::json(*release->pub_date) : nullptr},
                             {"body", release->notes ? nlohmann::json(*release->notes) : nullptr}};
  std::lock_guard lock(mutex_);
  // Pre-incrementing makes the first handle 1. Handle 0 finds no offer, since no offer is stored
  // before the first one.
  description["rid"] = ++last_rid_;
  offered_ = std::move(*release);
  return description;
}

Status Updater::download_and_install(uint64_t rid) {
  std::optional<UpdateRelease> release;
  {
    std::lock_guard lock(mutex_);
    // A handle from an earlier check is refused once a later check has offered. The copy lets the
    // rest run unlocked.
    if (offered_ && rid == last_rid_) release = offered_;
  }
  if (!release) return Error("no update was found under that handle; check for updates again");
  auto key = parse_minisign_public_key(settings_.pubkey);
  if (!key) return key.error();
  auto package = fetch(http_, release->url, "application/octet-stream", kMaxAnswerBytes);
  if (!package) return package.error();
  auto comment = verify_minisign(*package, release->signature, *key);
  if (!comment) return comment.error();
  // The signature is verified first, so the comment read here is the signed one and not page text.
  if (auto tied = check_signed_version(*comment, release->version); !tied) return tied;
  return replace_program_file(program_file_, *package);
}

Status replace_program_file(const fs::path& program_file, std::string_view bytes) {
  struct stat info {};
  if (::stat(program_file.c_str(), &info) != 0) return file_error("read", program_file);
  // The temporary name is hidden by its leading dot, and mkostemp replaces the X's. Keeping the
  // file in the same folder keeps the rename on one filesystem.
  std::string temp = (program_file.parent_path() / ("." + program_file.filename().string() + ".update-XXXXXX"));
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return file_error("write beside", program_file);

  auto fail = [&](const std::string& what, const fs::path& path) {
    // The error is built before close and unlink, which could overwrite errno.
    Error error = file_error(what, path);
    ::close(fd);
    ::unlink(temp.c_str());
    return error;
  };
  for (size_t written = 0; written < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes is treated as a failure rather than retried, so the loop cannot spin.
    if (n <= 0) return fail("write", temp);
    written += static_cast<size_t>(n);
  }
  // Only the permission bits are copied. The fsync runs before the rename so the program's name
  // never points at unflushed data.
  if (::fchmod(fd, info.st_mode & 07777) != 0 || ::fsync(fd) != 0) return fail("write", temp);
  if (::rename(temp.c_str(), program_file.c_str()) != 0) return fail("replace", program_file);
  ::close(fd);
  // Syncing the folder makes the rename itself durable. A failure here is ignored because the file
  // is already in place.
  if (int dir = ::open(program_file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

fs::path current_program_file() {
  std::error_code ec;
  // On any error the result is an empty path.
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : self;
}

}  // namespace quorilo
