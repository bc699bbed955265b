#include "api/session_storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/file_descriptor.h"
#include "platform/file_errors.h"
#include "platform/write_all.h"
#include "queue/account.h"

namespace quorilo {
namespace {

std::filesystem::path temporary_path(const std::filesystem::path& target) {
  std::filesystem::path tmp = target;
  tmp.replace_extension("json.tmp");
  return tmp;
}

std::optional<std::string> read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

Status write_and_rename(int fd, const std::filesystem::path& tmp, const std::filesystem::path& target,
                        const std::string& bytes) {
  // A temporary file left by an older run may carry other permissions.
  if (::fchmod(fd, 0600) != 0) return os_error(errno).wrap("saving the session");
  if (Status written = write_all(fd, bytes); !written) return written;
  while (::fsync(fd) != 0)
    if (errno != EINTR) return os_error(errno);
  if (::rename(tmp.c_str(), target.c_str()) != 0) return os_error(errno).wrap("saving the session");
  return {};
}

}  // namespace

Status write_file_atomically(const std::filesystem::path& target, const std::string& bytes) {
  const std::filesystem::path tmp = temporary_path(target);
  // The folder holds secrets: only its owner may look into it.
  ::chmod(target.parent_path().c_str(), 0700);
  const FileDescriptor fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) return os_error(errno).wrap("saving the session");
  Status written = write_and_rename(fd.get(), tmp, target, bytes);
  // A write that failed (a full disk) leaves no temporary file behind: it
  // would hold nothing, or part of the tokens.
  if (!written) ::unlink(tmp.c_str());
  return written;
}

SessionStorage::SessionStorage(CredentialStoreHandle credentials, std::string service,
                               std::filesystem::path data_folder)
    : credentials_(std::move(credentials)),
      service_(std::move(service)),
      file_(std::move(data_folder) / "session.json") {}

void SessionStorage::remove_files() {
  std::error_code ignored;
  std::filesystem::remove(file_, ignored);
  // A failed write may have left the tokens in the temporary file.
  std::filesystem::remove(temporary_path(file_), ignored);
}

void SessionStorage::remember_refusals_in(QueueDbHandle db) { refusals_ = std::move(db); }

void SessionStorage::remember_refusal(bool refused) {
  if (refusals_) (void)set_pref(*refusals_, pref::kKeyringRefused, refused ? "1" : "0");
}

bool SessionStorage::refused_before() const {
  return refusals_ && get_pref(*refusals_, pref::kKeyringRefused) == "1";
}

void SessionStorage::ask_store_again() { remember_refusal(false); }

Status SessionStorage::save(const Session& session) {
  const std::string text = session_to_json(session);
  // A refresh on a desktop that refused the store would raise its prompt
  // again and wait for it; only a new sign-in asks once more.
  if (refused_before()) return write_file_atomically(file_, text);
  if (credentials_->write_secret(service_, text)) {
    remove_files();
    return {};
  }
  // Not refused before, so only a refusal changes the setting.
  remember_refusal(true);
  return write_file_atomically(file_, text);
}

void SessionStorage::clear() {
  (void)credentials_->delete_secret(service_);
  remove_files();
}

std::optional<Session> SessionStorage::read_file() const {
  auto text = read_text_file(file_);
  return text ? session_from_json(*text) : std::nullopt;
}

std::optional<Session> SessionStorage::read_store() const {
  auto secret = credentials_->read_secret(service_);
  return secret ? session_from_json(*secret) : std::nullopt;
}

void SessionStorage::move_into_store(const Session& session) {
  if (refused_before()) return;
  if (credentials_->write_secret(service_, session_to_json(session)))
    remove_files();
  else
    remember_refusal(true);
}

}  // namespace quorilo
