/*
 * Checks path_file_stem and path_extension on a table of paths. A leading dot stays part of the
 * stem, and trailing slashes and a final "." are skipped. "/", "..", a path ending in ".." and ""
 * give no stem. A trailing dot gives an empty extension rather than none.
 */
#include <gtest/gtest.h>

#include "imaging/photo_path.h"

namespace quorilo {
namespace {

TEST(PhotoPath, StemsAndExtensions) {
  using O = std::optional<std::string_view>;
  struct Case {
    const char* path;
    O stem, extension;
  } cases[] = {
      {"/photos/IMG_0001.PNG", "IMG_0001", "PNG"}, {"a.b.jpeg", "a.b", "jpeg"},  {".hidden", ".hidden", std::nullopt},
      {"/photos/x/", "x", std::nullopt},           {"/photos/x.jpg/.", "x", "jpg"}, {"name.", "name", ""},
      {"/", std::nullopt, std::nullopt},           {"..", std::nullopt, std::nullopt},
      {"/photos/..", std::nullopt, std::nullopt},  {"", std::nullopt, std::nullopt},
      {"..a", ".", "a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_file_stem(c.path), c.stem) << c.path;
    EXPECT_EQ(path_extension(c.path), c.extension) << c.path;
  }
}

}  // namespace
}  // namespace quorilo
