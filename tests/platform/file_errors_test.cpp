/*
 * Checks that file_busy_reason turns an OS error into a retry sentence for the user, or nullopt
 * when nothing can be waited out. It also looks through wrapped errors. The app folders follow XDG
 * variables only when they are absolute paths.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include "platform/app_folders.h"
#include "platform/file_errors.h"

namespace quorilo {
namespace {

TEST(FileBusyReason, SentencesByKindOfError) {
  // EAGAIN, ETXTBSY and EBUSY all share this one sentence.
  const std::string in_use =
      "Another program has the file open (still being copied, or being checked); trying again shortly";
  struct Case {
    int errnum;
    std::optional<std::string> reason;
  } cases[] = {
      {ENOENT, std::nullopt},
      {ENOTDIR, std::nullopt},
      {EAGAIN, in_use},
      {ETXTBSY, in_use},
      {EBUSY, in_use},
      {EACCES, "The file couldn't be read just now (Permission denied (os error 13)); trying again shortly"},
      {EIO, "The file couldn't be read just now (" + os_error_text(EIO) + "); trying again shortly"},
  };
  // Streaming the errno labels whichever case failed.
  for (const auto& c : cases) EXPECT_EQ(file_busy_reason(os_error(c.errnum)), c.reason) << c.errnum;
}

TEST(FileBusyReason, CloudPlaceholderAndWrappedErrors) {
  Error cloud = Error::os(OsError{0, FileErrorKind::CloudPlaceholder}, "placeholder");
  EXPECT_EQ(file_busy_reason(cloud.wrap("outer")),
            "The file is in OneDrive (or another cloud folder) and isn't on this computer yet. "
            "Make it available offline, or check OneDrive is running");
  // Wrapping keeps the inner OS error, so a missing file still gives no reason.
  EXPECT_EQ(file_busy_reason(os_error(ENOENT).wrap("Couldn't read the photo")), std::nullopt);
}

TEST(AppFolders, FollowXdgThenHome) {
  const char* old_data = std::getenv("XDG_DATA_HOME");
  const char* old_config = std::getenv("XDG_CONFIG_HOME");
  // Copies are taken because setenv may invalidate the pointers getenv returned.
  std::string saved_data = old_data ? old_data : "", saved_config = old_config ? old_config : "";
  setenv("XDG_DATA_HOME", "/tmp/data", 1);
  // A relative value is ignored, so the roaming folder falls back to HOME/.config.
  setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  EXPECT_EQ(local_data_folder()->string(), "/tmp/data/app.quorilo.uploader");
  const char* home = std::getenv("HOME");
  if (home) {
    EXPECT_EQ(*roaming_data_folder(), std::filesystem::path(home) / ".config/app.quorilo.uploader");
  }
  // Puts back each variable as it was, unsetting those that were absent, so later tests see the
  // original environment.
  old_data ? setenv("XDG_DATA_HOME", saved_data.c_str(), 1) : unsetenv("XDG_DATA_HOME");
  old_config ? setenv("XDG_CONFIG_HOME", saved_config.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace quorilo
