/*
 * Tests scan_photos, which turns a list of picked paths into supported photo files, unsupported
 * images, a byte total, a source label and an optional folder, along with the rules and path-text
 * helpers it relies on. The fixture builds a "Party" tree beside an "elsewhere" folder and fills
 * it with hidden entries, package-like folders, recycle bins, a linked file and a linked folder,
 * so each walk rule leaves a visible trace. The results are also turned into ordered JSON, and
 * names that are not UTF-8 must survive the round trip through path_text and path_bytes.
 */
#include "queue/scan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "platform/path_text.h"
#include "queue/scan_rules.h"
#include "support/temp_dir.h"

namespace quorilo {
namespace {

namespace fs = std::filesystem;

// Takes its argument by value and sorts the copy, so walk order never affects a comparison.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

class Scan : public ::testing::Test {
 protected:
  test::TempDir dir;
  // Members initialise in declaration order, so dir already exists when root is built from it.
  std::string root = (dir / "Party").string();

  void SetUp() override {
    // The sizes are chosen to be counted: IMG_1.JPG has 5 bytes, b.png 3 and pic.app.jpg 2, which
    // gives the 10 bytes expected below; every file that must be passed over has 1 byte.
    test::write_file(dir / "Party/IMG_1.JPG", "12345");
    test::write_file(dir / "Party/sub/deeper/b.png", "123");
    test::write_file(dir / "Party/IMG_2.HEIC", "1");
    test::write_file(dir / "Party/notes.txt", "1");
    test::write_file(dir / "Party/video.mp4", "1");
    test::write_file(dir / "Party/.hidden.jpg", "1");
    test::write_file(dir / "Party/.cache/c.jpg", "1");
    test::write_file(dir / "Party/Export.photoslibrary/e.jpg", "1");
    test::write_file(dir / "Party/Catalog.LRDATA/l.jpg", "1");
    test::write_file(dir / "Party/Tool.app/t.jpg", "1");
    test::write_file(dir / "Party/$RECYCLE.BIN/r.jpg", "1");
    test::write_file(dir / "Party/pic.app.jpg", "12");
    test::write_file(dir / "elsewhere/outside.jpg", "1");
    // Neither link appears in the expected results, so a link met inside the walk is not followed,
    // whether it points at a file or a folder.
    fs::create_symlink(dir / "elsewhere/outside.jpg", dir / "Party/link.jpg");
    fs::create_directory_symlink(dir / "elsewhere", dir / "Party/linked-folder");
  }
};

TEST_F(Scan, OneFolderSortsWhatItFindsAndPassesOverTheRest) {
  // Only three files survive: the hidden ones, the package-like and recycle folders, the text
  // file, the video and both links are all dropped.
  auto result = *scan_photos({root});
  EXPECT_EQ(sorted(result.files), sorted({root + "/IMG_1.JPG", root + "/sub/deeper/b.png", root + "/pic.app.jpg"}));
  // The HEIC image is listed as unsupported rather than silently dropped, unlike notes.txt and
  // video.mp4.
  EXPECT_EQ(result.unsupported, std::vector<std::string>{root + "/IMG_2.HEIC"});
  EXPECT_EQ(result.bytes, 10u);
  // A single folder pick labels the result with the folder's own name and reports the folder path.
  EXPECT_EQ(result.source, "Party");
  EXPECT_EQ(result.folder, root);
}

TEST_F(Scan, APickedLinkToAFolderIsWalkedAndAHiddenRootStays) {
  // The picked root is itself a link and is still walked, and the source keeps the link's name,
  // not its target's.
  fs::create_directory_symlink(dir / "Party", dir / "via-link");
  auto result = *scan_photos({(dir / "via-link").string()});
  EXPECT_EQ(result.files.size(), 3u);
  EXPECT_EQ(result.source, "via-link");
  test::write_file(dir / ".secret/x.jpg", "1");
  // A hidden folder picked as the root is walked, and its trailing "/" does not produce a doubled
  // slash in the joined path.
  EXPECT_EQ(scan_photos({(dir / ".secret").string() + "/"})->files,
            std::vector<std::string>{(dir / ".secret").string() + "/x.jpg"});
}

TEST_F(Scan, PickedFilesAndMixedPicks) {
  const std::string photo = root + "/IMG_1.JPG";
  const std::string gone = (dir / "card/missing.jpg").string();
  // Four picks give five files: the three found under root, the photo picked again and the missing
  // file; the bare ".jpg" pick is not a supported name, so it is left out. Bytes are 10 + 5 = 15,
  // with the missing file counting 0.
  auto result = *scan_photos({root, photo, gone, (dir / ".jpg").string()});
  EXPECT_EQ(result.files.size(), 5u);  // the photo twice, the missing one with 0 bytes
  EXPECT_EQ(std::count(result.files.begin(), result.files.end(), photo), 2);
  EXPECT_EQ(result.bytes, 15u);
  // The label counts picks, not files, and a mix of picks reports no folder.
  EXPECT_EQ(result.source, "4 picked files");
  EXPECT_EQ(result.folder, std::nullopt);

  // The label keeps "files" even for a single pick.
  EXPECT_EQ(scan_photos({photo})->source, "1 picked files");
  // ordered_json keeps insertion order, so the dump also fixes the field order of the conversion.
  nlohmann::ordered_json empty = *scan_photos({});
  EXPECT_EQ(empty.dump(), R"({"files":[],"unsupported":[],"bytes":0,"source":"0 picked files","folder":null})");
}

TEST_F(Scan, AnUnreadableFolderIsSkippedAndTheWalkGoesOn) {
  // A process running as root ignores permission bits, so the locked folder would be read.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  test::write_file(dir / "Party/locked/x.jpg", "1");
  // With no permissions the folder cannot be opened; the walk still returns the other three files
  // instead of failing.
  fs::permissions(dir / "Party/locked", fs::perms::none);
  EXPECT_EQ(scan_photos({root})->files.size(), 3u);
}

TEST_F(Scan, NamesThatAreNotTextAreCarriedAsValidText) {
  test::write_file(dir / "Party/bad\xff.jpg", "1");
  auto files = scan_photos({root})->files;
  // The raw name is carried as its path_text form, and the JSON dump, which throws on invalid
  // UTF-8, succeeds.
  EXPECT_NE(std::find(files.begin(), files.end(), path_text(root + "/bad\xff.jpg")), files.end());
  EXPECT_NO_THROW(nlohmann::ordered_json(*scan_photos({root})).dump());
}

TEST(ScanRules, Extensions) {
  // Extensions match case-insensitively and only the last one counts; a dotted folder name or
  // ".app" inside a file name does not matter.
  for (const char* photo : {"a.jpg", "/x/B.JPEG", "c.Png", "/d.e/pic.app.jpg"}) EXPECT_TRUE(is_supported_photo(photo)) << photo;
  // A name that is only an extension, a name with no dot, an extension on a folder part and an
  // empty extension are all refused.
  for (const char* other : {".jpg", "jpg", "/x.jpg/noext", "a.jpg.txt", "a."}) EXPECT_FALSE(is_supported_photo(other)) << other;
  for (const char* image : {"a.HEIC", "b.cr3", "c.webp", "d.tif"}) EXPECT_TRUE(is_unsupported_photo(image)) << image;
  EXPECT_FALSE(is_unsupported_photo("a.jpg"));
  // A byte that is not valid UTF-8 inside the extension keeps it from matching.
  EXPECT_FALSE(is_supported_photo("a.j\xffg"));
}

TEST(ScanRules, WalkEntries) {
  // Depth 0 keeps hidden names, but depth 1 drops them. System names go whether the entry is a
  // folder or not, and endings match case-insensitively. A ".app" file is kept because only
  // folders are dropped by ending, and a plain "app" has no ending to match.
  EXPECT_TRUE(keep_walk_entry(".hidden", 0, true, false));  // the root always stays
  EXPECT_FALSE(keep_walk_entry(".hidden", 1, true, false));
  EXPECT_FALSE(keep_walk_entry("System Volume Information", 2, true, false));
  EXPECT_FALSE(keep_walk_entry("RECYCLER", 1, false, false));
  EXPECT_FALSE(keep_walk_entry("Trip.PhotosLibrary", 1, true, false));
  EXPECT_TRUE(keep_walk_entry("Trip.photoslibrary", 1, true, true));  // endings are for real folders
  EXPECT_TRUE(keep_walk_entry("x.app", 1, false, false));
  EXPECT_TRUE(keep_walk_entry("app", 1, true, false));
}

TEST(PathText, FileNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a/b/IMG_1.jpg", "IMG_1.jpg"}, {"/a/b/", "b"}, {"/a/b/.", "b"}, {"b.jpg", "b.jpg"},
      {"/", "/"},                      {"/a/..", "/a/.."}, {"", ""}};
  // Trailing "/" and "." are stripped before taking the name, while "/" and a trailing ".." are
  // returned whole.
  for (auto [path, name] : cases) EXPECT_EQ(file_name_of(path), name) << path;
  EXPECT_EQ(folder_of("/card/DCIM/a.jpg"), "/card/DCIM");
  EXPECT_EQ(folder_of("/a.jpg"), "/");
  // A bare name has no folder; a file at the top level has "/".
  EXPECT_EQ(folder_of("a.jpg"), std::nullopt);
}

}  // namespace
}  // namespace quorilo

namespace quorilo {
namespace {

// Names from old cards and archives are often Latin-1: two such names are
// two photos, each found again by its text.
TEST(ScanBytes, NamesThatAreNotUtf8StayDistinctAndNameTheirFiles) {
  test::TempDir dir;
  test::write_file(dir / "caf\xE9.jpg", "1");
  test::write_file(dir / "caf\xE8.jpg", "22");
  // The directory is handed over as path text, the form picked paths take.
  auto result = *scan_photos({path_text(dir.path().string())});
  ASSERT_EQ(result.files.size(), 2u);
  EXPECT_NE(result.files[0], result.files[1]);
  EXPECT_EQ(result.bytes, 3u);
  std::set<std::string> found;
  // path_bytes turns each text back into raw bytes, and both come back distinct, each naming one
  // of the two files.
  for (const auto& text : result.files) found.insert(path_bytes(text).value());
  EXPECT_EQ(found, (std::set<std::string>{(dir / "caf\xE9.jpg").string(), (dir / "caf\xE8.jpg").string()}));

  // The texts are fed back in as picks; the byte total of 1 + 2 = 3 proves each one still opens
  // its file.
  auto picked = *scan_photos(result.files);
  EXPECT_EQ(picked.bytes, 3u);  // each picked text names its file
}

// A path text holding NUL names no file: it is sorted by its name as an
// unreadable file, and nothing is walked.
TEST(ScanBytes, APathHoldingNulIsAnUnreadableFile) {
  test::TempDir dir;
  test::write_file(dir / "in.jpg", "123");
  // The explicit length keeps the embedded NUL, which a plain C-string constructor would stop at.
  const std::string cut = dir.path().string() + std::string("\0.jpg", 5);
  auto result = *scan_photos({cut});
  EXPECT_EQ(result.files, std::vector<std::string>{cut});
  // No file is read, so it counts 0 bytes, and the single pick still reports no folder because it
  // is taken as a file.
  EXPECT_EQ(result.bytes, 0u);
  EXPECT_EQ(result.folder, std::nullopt);
}

}  // namespace
}  // namespace quorilo
