#include "shell/update_manifest.h"

#include <gtest/gtest.h>

#include "support/json_shapes.h"

namespace quorilo {
namespace {

// A manifest is read in one pass whatever it carries besides the release: a
// large or many-keyed extra field costs little, and one nested past 64 levels
// is refused with its own reason.
TEST(UpdateManifest, AManifestOfAnyShapeIsReadOrRefusedForItsDepth) {
  const std::string release = R"({"version":"0.2.0","notes":"n","pub_date":"d",)"
                              R"("platforms":{"linux-x86_64":{"url":"https://u/p","signature":"s"}})";
  for (const test::JsonShape& shape : test::hostile_json_shapes(1)) {
    auto read = parse_update_manifest(release + R"(,"extra":)" + shape.value + "}");
    if (shape.refused) {
      ASSERT_FALSE(read.ok()) << shape.name;
      EXPECT_EQ(read.error().message(), "the update manifest nests deeper than 64 levels") << shape.name;
    } else {
      ASSERT_TRUE(read.ok()) << shape.name << ": " << read.error().message();
      EXPECT_EQ(read->version, "0.2.0") << shape.name;
      EXPECT_EQ(read->url, "https://u/p") << shape.name;
    }
  }
}

// A NUL byte does not end a manifest: one followed by anything is not JSON.
TEST(UpdateManifest, AManifestFollowedByANulByteIsRefused) {
  const std::string release = R"({"version":"0.2.0","url":"https://u/p","signature":"s"})";
  ASSERT_TRUE(parse_update_manifest(release).ok());
  auto read = parse_update_manifest(release + std::string("\0garbage", 8));
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().message(), "the update manifest is not a JSON object");
}

}  // namespace
}  // namespace quorilo
