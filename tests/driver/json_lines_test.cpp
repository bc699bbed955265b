#include "json_lines.h"

#include <gtest/gtest.h>

#include "support/json_shapes.h"

namespace quorilo::driver {
namespace {

// A request line is read in one pass whatever its arguments carry; one nested
// past 64 levels is refused with its own reason and no id.
TEST(RequestLine, ALineOfAnyShapeIsReadOrRefusedForItsDepth) {
  for (const test::JsonShape& shape : test::hostile_json_shapes(2)) {
    ParsedLine line = parse_request(R"({"id":7,"cmd":"queue_view","args":{"pad":)" + shape.value + "}}");
    if (shape.refused) {
      EXPECT_EQ(line.id, nullptr) << shape.name;
      ASSERT_FALSE(line.request.ok()) << shape.name;
      EXPECT_EQ(line.request.error().message(), "a request nests deeper than 64 levels") << shape.name;
    } else {
      EXPECT_EQ(line.id, 7) << shape.name;
      ASSERT_TRUE(line.request.ok()) << shape.name << ": " << line.request.error().message();
      EXPECT_EQ(line.request->cmd, "queue_view") << shape.name;
      EXPECT_EQ(line.request->args.size(), 1u) << shape.name;
    }
  }
}

// A NUL byte does not end a line: a request followed by one is not JSON.
TEST(RequestLine, ARequestFollowedByANulByteIsRefused) {
  ParsedLine line = parse_request(R"({"id":7,"cmd":"queue_view"})" + std::string("\0garbage", 8));
  EXPECT_EQ(line.id, nullptr);
  ASSERT_FALSE(line.request.ok());
  EXPECT_EQ(line.request.error().message(), "a request is one JSON object per line");
}

}  // namespace
}  // namespace quorilo::driver
