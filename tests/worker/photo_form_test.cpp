/*
 * Tests how the form for one photo is planned and built. plan_quality decides the quality sent,
 * whether the original follows later and whether the hd flag goes. photo_form then lays out the
 * multipart body from a PreparedPhoto, that plan and the claimed UploadCandidate. The tests read
 * the finished body as text, checking which fields appear and in what order.
 */
#include <gtest/gtest.h>

#include "worker/original_upload.h"
#include "worker/photo_upload.h"

namespace quorilo {
namespace {

// The limit is inclusive: 99'614'720 is 95 × 1'048'576, so a JPEG of exactly 95 MiB still waits
// for its original, and one byte more falls back to hd.
TEST(PlanQuality, OriginalFollowsOnlyForJpegsUpTo95MiB) {
  // One input triple (quality asked, path, size) and the three parts of the plan expected for it.
  struct Case {
    std::string quality, path;
    uint64_t size;
    bool original_later;
    std::string sent;
    bool hd;
  };
  // The extension test ignores case (".JPEG" counts). A PNG asked for as original is sent as hd
  // with the hd flag, the same as an oversized JPEG.
  const Case cases[] = {
      {"standard", "a.jpg", 10, false, "standard", false},
      {"hd", "a.jpg", 10, false, "hd", true},
      {"original", "a.JPEG", 99'614'720, true, "original", false},
      {"original", "a.jpg", 99'614'721, false, "hd", true},
      {"original", "a.png", 10, false, "hd", true},
  };
  for (const auto& c : cases) {
    auto plan = plan_quality(c.quality, c.path, c.size);
    EXPECT_EQ(plan.original_later, c.original_later) << c.quality << " " << c.path << " " << c.size;
    EXPECT_EQ(plan.quality_sent, c.sent) << c.path;
    EXPECT_EQ(plan.hd, c.hd) << c.path;
  }
}

// Builds the form and takes its body; finish is called on an rvalue, so the form is not used after
// this.
std::string form_text(const PreparedPhoto& photo, const QualityPlan& plan, const UploadCandidate& candidate) {
  MultipartForm form = photo_form(photo, plan, candidate);
  return std::move(form).finish();
}

// Counts overlapping occurrences too, because each search resumes one character after the last
// match rather than after its end.
size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(PhotoForm, CarriesTheOriginalFieldsWhenTheOriginalFollows) {
  PreparedPhoto photo;
  // The photo's bytes are only a JPEG start marker and end marker; the form carries them and does
  // not check them.
  photo.jpeg = {0xFF, 0xD8, 0xFF, 0xD9};
  photo.file_name = "IMG_1.jpg";
  // A SHA-256 written in hex has 64 characters; the body check below matches only its first four.
  photo.original_sha256 = std::string(64, 'a');
  photo.original_size = 1234;
  photo.taken_at = "2024-05-01T10:00:00.120000";
  UploadCandidate candidate;
  candidate.sub_event_id = "s1";
  candidate.visibility = "restricted";
  // The audience list is split on commas, with spaces and the empty entry after the trailing comma
  // dropped, so exactly "u1" and "u2" are expected as separate fields.
  candidate.audience = "u1, u2,";

  auto body = form_text(photo, plan_quality("original", "/p/IMG_1.jpg", 1234), candidate);
  const char* in_order[] = {"name=\"files\"; filename=\"IMG_1.jpg\"", "name=\"quality\"\r\n\r\noriginal\r\n",
                            "name=\"original_later\"\r\n\r\ntrue\r\n",
                            "name=\"original_sha256\"\r\n\r\naaaa",
                            "name=\"original_size\"\r\n\r\n1234\r\n",
                            "name=\"client_taken_at\"\r\n\r\n2024-05-01T10:00:00.120000\r\n",
                            "name=\"sub_event_id\"\r\n\r\ns1\r\n", "name=\"visibility\"\r\n\r\nrestricted\r\n",
                            "name=\"audience_user_ids\"\r\n\r\nu1\r\n", "name=\"audience_user_ids\"\r\n\r\nu2\r\n"};
  // Each part is searched from where the previous one was found, so the loop fails if any field is
  // absent or comes before the field listed ahead of it.
  size_t at = 0;
  for (const char* part : in_order) {
    size_t found = body.find(part, at);
    ASSERT_NE(found, std::string::npos) << part;
    at = found;
  }
  // The original plan sends no hd flag, and with no file_modified_at set, no modified time goes
  // either.
  EXPECT_EQ(count(body, "name=\"hd\""), 0u);
  EXPECT_EQ(count(body, "client_file_modified_at"), 0u);
  // Exactly one part of the body carries a Content-Type header, the photo's file part; text fields
  // carry none.
  EXPECT_EQ(count(body, "Content-Type:"), 1u);  // the photo only
}

// An empty visibility suppresses the audience even when one is given, and an empty sub_event_id,
// taken_at or original hash leaves those fields out.
TEST(PhotoForm, HdFlagWithoutOriginalFieldsAndNoAudienceWithoutVisibility) {
  PreparedPhoto photo;
  photo.file_name = "a.jpg";
  photo.file_modified_at = "2024-05-01T10:00:00";
  UploadCandidate candidate;
  candidate.visibility = "";
  candidate.audience = "u1";

  auto body = form_text(photo, plan_quality("original", "/p/a.png", 10), candidate);
  EXPECT_NE(body.find("name=\"quality\"\r\n\r\nhd\r\n"), std::string::npos);
  EXPECT_NE(body.find("name=\"hd\"\r\n\r\ntrue\r\n"), std::string::npos);
  EXPECT_NE(body.find("name=\"client_file_modified_at\""), std::string::npos);
  for (const char* absent : {"original_later", "original_sha256", "visibility", "audience_user_ids", "sub_event_id"})
    EXPECT_EQ(count(body, absent), 0u) << absent;
}

// Takes the path's last component. A final ".." or a bare root gives the fallback name, and a byte
// that is not valid UTF-8 is replaced by the UTF-8 encoding of the replacement character U+FFFD.
TEST(OriginalFileName, LastComponentOrPhotoJpg) {
  EXPECT_EQ(original_file_name("/card/DCIM/IMG_7.JPG"), "IMG_7.JPG");
  EXPECT_EQ(original_file_name("/card/.."), "photo.jpg");
  EXPECT_EQ(original_file_name("/"), "photo.jpg");
  EXPECT_EQ(original_file_name(std::string("/x/a\xFF.jpg")), "a\xEF\xBF\xBD.jpg");
}

}  // namespace
}  // namespace quorilo
