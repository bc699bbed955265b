/*
 * Checks that file_in_use reports a file held open for writing and stops once the writer closes. A
 * missing file or FIFO is never reported and does not block. It skips where the file system grants
 * no read leases.
 */
#include "platform/file_in_use.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace quorilo {
namespace {

// Whether this file system grants read leases at all.
bool leases_work(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  // Taking a read lease fails on file systems without leases, so that case is told apart from a
  // real answer.
  bool ok = ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
  ::close(fd);
  return ok;
}

TEST(FileInUse, AWriterMakesTheFileInUseUntilItCloses) {
  test::TempDir dir;
  const std::string path = (dir / "a.jpg").string();
  test::write_file(path, "data");
  // Without leases file_in_use cannot notice the writer, so the test would fail for the wrong
  // reason.
  if (!leases_work(path)) GTEST_SKIP() << "no leases on this file system";
  EXPECT_FALSE(file_in_use(path));
  int writer = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  EXPECT_TRUE(file_in_use(path));
  ::close(writer);
  EXPECT_FALSE(file_in_use(path));
}

TEST(FileInUse, MissingFilesAndFifosAreNotKnownToBeInUse) {
  test::TempDir dir;
  EXPECT_FALSE(file_in_use((dir / "missing.jpg").string()));
  const std::string fifo = (dir / "fifo.jpg").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(file_in_use(fifo));  // and it did not block
}

}  // namespace
}  // namespace quorilo
