#include "platform/path_text.h"

#include <glib.h>
#include <gtest/gtest.h>

namespace quorilo {
namespace {

bool valid_utf8(const std::string& text) { return g_utf8_validate_len(text.data(), text.size(), nullptr); }

// Every path's bytes give valid UTF-8 that maps back to exactly those bytes,
// and different bytes give different texts.
TEST(PathText, EveryPathsBytesComeBackFromItsText) {
  const std::string cases[] = {
      "/card/DCIM/IMG_1.JPG",
      "/photos/caf\xC3\xA9.jpg",        // UTF-8 é
      "/photos/caf\xE9.jpg",            // Latin-1 é
      "/photos/caf\xE8.jpg",            // Latin-1 è
      "/p/\xFF\xFE\x80.png",            // no UTF-8 at all
      "/p/\xE2\x82.jpg",                // a sequence cut short
      "/p/\xC0\xAF.jpg",                // an overlong "/"
      "/p/\xED\xA0\x80.jpg",            // a surrogate
      "/p/\xEE\xBE\x80\xEE\xBF\xBF.jpg",  // real characters of the carrying range
      "/p/\xF0\x9F\x93\xB7.jpg",        // 📷
  };
  std::vector<std::string> texts;
  for (const auto& bytes : cases) {
    const std::string text = path_text(bytes);
    EXPECT_TRUE(valid_utf8(text)) << bytes;
    EXPECT_EQ(path_bytes(text), bytes);
    for (const auto& earlier : texts) EXPECT_NE(text, earlier) << bytes;
    texts.push_back(text);
  }
  EXPECT_EQ(path_text("/photos/caf\xC3\xA9.jpg"), "/photos/caf\xC3\xA9.jpg");  // valid UTF-8 as it is
  EXPECT_EQ(path_text("/p/\xE9"), "/p/\xEE\xBF\xA9");                        // U+EFE9 carries 0xE9
}

TEST(PathText, ATextHoldingNulNamesNoFile) {
  EXPECT_EQ(path_bytes(std::string("/tmp\0.jpg", 9)), std::nullopt);
  EXPECT_EQ(path_bytes(std::string("\0", 1)), std::nullopt);
  EXPECT_EQ(path_bytes(""), "");
}

}  // namespace
}  // namespace quorilo
