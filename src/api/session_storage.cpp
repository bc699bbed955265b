/*
 * Keeps the session file and the settings flags beside it. The file is replaced through a
 * temporary file that is flushed and renamed over it, and it is removed together with that
 * temporary file. The flags live in the queue database, read as on only when they hold "1" and
 * written only when they change. With no settings database every flag reads off, and remembering
 * one succeeds without writing anything. A start that finds the file marked signed out deletes the
 * file instead of reading it.
 */
#include "api/session_storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/file_descriptor.h"
#include "platform/file_errors.h"
#include "platform/path_text.h"
#include "platform/write_all.h"
#include "queue/account.h"

namespace quorilo {
namespace {

std::filesystem::path temporary_path(const std::filesystem::path& target) {
  std::filesystem::path tmp = target;
  // For "session.json" this gives "session.json.tmp" in the same folder.
  tmp.replace_extension("json.tmp");
  return tmp;
}

// What a sign-out that could not keep `what` from the next start answers.
Error signed_out_but(const std::string& what) {
  return Error("Signed out, but " + what + ": the next start may sign in again");
}

std::optional<std::string> read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unopenable file is no text; an empty file is an empty string.
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  // bad() reports a read error; reaching end of file alone does not count.
  if (in.bad()) return std::nullopt;
  return text.str();
}

// Each step runs only once the one before succeeded, so the target is replaced only by a file
// already flushed to disk with mode 0600.
Status write_and_rename(int fd, const std::filesystem::path& tmp, const std::filesystem::path& target,
                        const std::string& bytes) {
  // A temporary file left by an older run may carry other permissions.
  if (::fchmod(fd, 0600) != 0) return os_error(errno).wrap("saving the session");
  if (Status written = write_all(fd, bytes); !written) return written;
  // An fsync interrupted by a signal is retried; any other error ends the write before the rename.
  while (::fsync(fd) != 0)
    if (errno != EINTR) return os_error(errno);
  if (::rename(tmp.c_str(), target.c_str()) != 0) return os_error(errno).wrap("saving the session");
  return {};
}

}  // namespace

Status write_file_atomically(const std::filesystem::path& target, const std::string& bytes) {
  const std::filesystem::path tmp = temporary_path(target);
  // O_TRUNC empties a temporary file left by an earlier run, and O_NOFOLLOW makes the open fail
  // where that path is a symbolic link.
  const FileDescriptor fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) return os_error(errno).wrap("saving the session");
  Status written = write_and_rename(fd.get(), tmp, target, bytes);
  // A write that failed (a full disk) leaves no temporary file behind: it
  // would hold nothing, or part of the tokens.
  if (!written) ::unlink(tmp.c_str());
  return written;
}

SessionStorage::SessionStorage(const std::filesystem::path& data_folder, QueueDbHandle settings)
    : file_(data_folder / "session.json"), settings_(std::move(settings)) {}

std::optional<Session> SessionStorage::read_file() const {
  auto text = read_text_file(file_);
  return text ? session_from_json(*text) : std::nullopt;
}

std::optional<Session> SessionStorage::read_file_at_start() const {
  // With the mark set the file is never read; the mark is cleared only once both files are gone,
  // so after a failed delete the next start tries again.
  if (!setting(pref::kSessionFileSignedOut)) return read_file();
  if (remove_files()) (void)remember(pref::kSessionFileSignedOut, false);
  return std::nullopt;
}

Status SessionStorage::write_file(const Session& session) const {
  Status written = write_file_atomically(file_, session_to_json(session));
  // A write that reached the disk replaced the signed-out session, so the mark is cleared; a
  // failure to clear it is ignored.
  if (written) (void)remember(pref::kSessionFileSignedOut, false);
  return written;
}

Status SessionStorage::remove_files() const {
  // A failed write may have left the tokens in the temporary file.
  for (const std::filesystem::path& path : {file_, temporary_path(file_)})
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      return Error(path_text(path.native()) + ": " + os_error_text(errno));
  return {};
}

Status SessionStorage::remove_signed_out_files() const {
  Status removed = remove_files();
  if (removed) return {};
  // remember reports success without writing when there are no settings, so settings_ is checked
  // here: without a database a file that stays cannot be marked, and the sign-out fails.
  if (settings_ && remember(pref::kSessionFileSignedOut, true)) return {};
  return signed_out_but("the saved session couldn't be deleted (" + removed.error().message() + ")");
}

Status SessionStorage::mark_keyring_signed_out() const {
  // Without settings this reports success with nothing marked.
  Status marked = remember(pref::kKeyringStale, true);
  if (marked) return {};
  return signed_out_but("the keyring's copy of the session couldn't be marked signed out (" +
                        marked.error().message() + ")");
}

// A missing setting, or any value other than "1", reads as off.
bool SessionStorage::setting(const char* key) const { return settings_ && get_pref(*settings_, key) == "1"; }

Status SessionStorage::remember(const char* key, bool on) const {
  // Written only when it changes: a refresh must not rewrite it every time.
  if (!settings_ || setting(key) == on) return {};
  return set_pref(*settings_, key, on ? "1" : "0");
}

bool SessionStorage::keyring_refused() const { return setting(pref::kKeyringRefused); }
// The write's status is discarded here, whereas remember_keyring_stale returns it.
void SessionStorage::remember_keyring_refused(bool refused) const { (void)remember(pref::kKeyringRefused, refused); }
bool SessionStorage::keyring_stale() const { return setting(pref::kKeyringStale); }
Status SessionStorage::remember_keyring_stale(bool stale) const { return remember(pref::kKeyringStale, stale); }

Status SessionStorage::unbind_account() const {
  // With no settings database this succeeds with nothing done.
  if (!settings_) return {};
  return bind_account(*settings_, std::nullopt);
}

}  // namespace quorilo
