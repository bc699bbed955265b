#include "platform/runtime_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_descriptor.h"
#include "platform/file_errors.h"
#include "platform/safe_folders.h"
#include "platform/write_all.h"

namespace quorilo {

Result<std::filesystem::path> write_runtime_file(const std::filesystem::path& runtime_folder,
                                                 const std::string& folder_name, const std::string& file_name,
                                                 std::string_view bytes) {
  // Every step below goes through the descriptor of the folder checked
  // before it, so no name on the way can be swapped for a link in between.
  const FileDescriptor runtime(::open(runtime_folder.c_str(), kOpenFolder));
  if (runtime.get() < 0) return os_error(errno);
  if (Status mine = check_own_folder(runtime.get(), runtime_folder); !mine) return mine.error();
  if (::mkdirat(runtime.get(), folder_name.c_str(), 0700) != 0 && errno != EEXIST) return os_error(errno);
  const FileDescriptor folder(::openat(runtime.get(), folder_name.c_str(), kOpenFolder));
  if (folder.get() < 0) return os_error(errno);
  if (Status mine = check_own_folder(folder.get(), runtime_folder / folder_name); !mine) return mine.error();

  // A name of this process's own, so two programs writing at once never
  // share the temporary file; one left by a crashed run under the same
  // process id goes first (removing a name never follows a link).
  const std::string temporary = "." + file_name + "." + std::to_string(::getpid());
  ::unlinkat(folder.get(), temporary.c_str(), 0);
  const FileDescriptor file(
      ::openat(folder.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.get() < 0) return os_error(errno);
  Status done = write_all(file.get(), bytes);
  if (done && ::renameat(folder.get(), temporary.c_str(), folder.get(), file_name.c_str()) != 0) done = os_error(errno);
  if (!done) {
    ::unlinkat(folder.get(), temporary.c_str(), 0);
    return done.error();
  }
  return runtime_folder / folder_name / file_name;
}

}  // namespace quorilo
