/*
 * Tests check_file_ready on real files in a temporary folder: links and absent paths, the end
 * marker a JPEG or PNG must carry in its last 64 KiB, files still open for writing, and FIFOs. It
 * also tests is_jpeg_path's extension rule and the two tail marker scans on raw bytes.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_dir.h"
#include "worker/readiness.h"

namespace quorilo {
namespace {

using Kind = FileReadiness::Kind;

// Fills size bytes with 'a', starts them with a JPEG start marker and places the two-byte end
// marker at end_marker_at when both its bytes fit. For example, jpeg_like(100, 98) ends with the
// marker, while an offset of size - 1 or more leaves no marker at all.
std::string jpeg_like(size_t size, size_t end_marker_at) {
  std::string bytes(size, 'a');
  bytes[0] = '\xFF', bytes[1] = '\xD8';
  if (end_marker_at + 1 < size) bytes[end_marker_at] = '\xFF', bytes[end_marker_at + 1] = '\xD9';
  return bytes;
}

// Gives each test its own temporary folder; write answers the full path of the file it wrote.
class CheckFileReady : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::string write(const std::string& name, const std::string& content) {
    test::write_file(dir_ / name, content);
    return path(name);
  }
  test::TempDir dir_;
};

TEST_F(CheckFileReady, LinksAndMissingFiles) {
  const std::string target = write("a.jpg", jpeg_like(100, 98));
  std::filesystem::create_symlink(target, dir_ / "link.jpg");
  // A link is reported as a link even when its target is a complete photo, and even when the
  // target does not exist.
  EXPECT_EQ(check_file_ready(path("link.jpg")), FileReadiness::link());
  std::filesystem::create_symlink(path("nowhere"), dir_ / "dangling.jpg");
  EXPECT_EQ(check_file_ready(path("dangling.jpg")), FileReadiness::link());
  EXPECT_EQ(check_file_ready(path("gone.jpg")), FileReadiness::missing());
  EXPECT_EQ(check_file_ready(path("no-folder/a.jpg")), FileReadiness::missing());
  EXPECT_EQ(check_file_ready(path("a.jpg/inside.jpg")), FileReadiness::missing());  // ENOTDIR
}

// The tail checked is the last 65'536 bytes. In a 1'000'000-byte file, a marker starting at byte
// 934'464 lies inside it. A marker starting two bytes earlier ends at byte 934'463, just outside,
// so the file counts as incomplete.
TEST_F(CheckFileReady, EndMarkersInTheLast64KiB) {
  struct Case {
    std::string name;
    std::string content;
    // Only files whose extension is .jpg, .jpeg or .png (in any case) are checked for a marker. A
    // .txt, a bare ".png" or a trailing ".part" is ready whatever it holds, and a PNG needs
    // "IEND", not the JPEG end marker.
    Kind expected;
  } cases[] = {
      {"complete.jpg", jpeg_like(10'000'000, 9'999'998), Kind::Ready},
      {"marker-inside-tail.jpg", jpeg_like(1'000'000, 1'000'000 - 65'536), Kind::Ready},
      {"marker-before-tail.jpg", jpeg_like(1'000'000, 1'000'000 - 65'538), Kind::Incomplete},
      {"short.jpg", "abc", Kind::Incomplete},
      {"short.txt", "abc", Kind::Ready},
      {"exactly4.jpeg", "\xFF\xD9zz", Kind::Ready},
      {"IMG.PNG", "xxIENDxx", Kind::Ready},
      {"img.png", "no end marker", Kind::Incomplete},
      {"jpeg-end-in.png", "xx\xFF\xD9xx", Kind::Incomplete},
      {".png", "no end marker", Kind::Ready},
      {"photo.png.part", "no end marker", Kind::Ready},
      {"UPPER.JPG", "xxxx", Kind::Incomplete},
  };
  for (const auto& c : cases) {
    const std::string p = write(c.name, c.content);
    const FileReadiness r = check_file_ready(p);
    EXPECT_EQ(r.kind, c.expected) << c.name;
    // A ready result carries the file's size, so it is compared with the bytes written.
    if (c.expected == Kind::Ready) {
      EXPECT_EQ(r.size, c.content.size()) << c.name;
    }
  }
}

TEST_F(CheckFileReady, FileStillOpenForWriting) {
  const std::string p = write("copying.jpg", jpeg_like(1000, 998));
  // Opening for append here, in the same process, is enough to make the file count as still open
  // for writing.
  const int writer = ::open(p.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(writer, 0);
  EXPECT_EQ(check_file_ready(p), FileReadiness::unavailable(kStillOpenReason));
  ::close(writer);
  // Once the writer closes, the same file reads as ready with its 1000 bytes.
  EXPECT_EQ(check_file_ready(p), FileReadiness::ready(1000));
  // Being open for reading elsewhere is no obstacle.
  const int reader = ::open(p.c_str(), O_RDONLY);
  EXPECT_EQ(check_file_ready(p), FileReadiness::ready(1000));
  ::close(reader);
}

TEST_F(CheckFileReady, NeverBlocksOnAFifo) {
  ASSERT_EQ(::mkfifo(path("pipe.jpg").c_str(), 0600), 0);
  EXPECT_EQ(check_file_ready(path("pipe.jpg")), FileReadiness::incomplete());
  ASSERT_EQ(::mkfifo(path("pipe.txt").c_str(), 0600), 0);
  EXPECT_EQ(check_file_ready(path("pipe.txt")).kind, Kind::Ready);
}

// Only the last path component counts, a trailing slash is ignored, and a name that is nothing but
// the extension, or one with more after it, is not a JPEG.
TEST(IsJpegPath, ExtensionWithoutRegardToCase) {
  struct Case {
    const char* path;
    bool jpeg;
  } cases[] = {{"a.jpg", true},     {"a.JPEG", true},      {"dir.jpg/a.Jpg", true}, {"a.jpg/", true},
               {"a.jpe", false},    {".jpg", false},       {"a", false},            {"a.jpg.part", false},
               {"..", false},       {"a.jpg/..", false},   {"", false}};
  for (const auto& c : cases) EXPECT_EQ(is_jpeg_path(c.path), c.jpeg) << c.path;
}

TEST(TailMarkers, AnywhereInTheBytes) {
  auto bytes = [](std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  // The end marker can sit anywhere in the bytes given. An extra 0xFF before it still matches, but
  // one byte alone or the two bytes in reverse order do not.
  EXPECT_TRUE(tail_has_jpeg_end(bytes("\xFF\xD9")));
  EXPECT_TRUE(tail_has_jpeg_end(bytes("\xFF\xFF\xD9xx")));
  EXPECT_FALSE(tail_has_jpeg_end(bytes("\xFF")));
  EXPECT_FALSE(tail_has_jpeg_end(bytes("\xD9\xFF")));
  EXPECT_TRUE(tail_has_png_end(bytes("..IEND....")));
  EXPECT_FALSE(tail_has_png_end(bytes("IEN")));
}

}  // namespace
}  // namespace quorilo
