#include "api/json_read.h"

#include <gtest/gtest.h>

namespace quorilo {
namespace {

TEST(JsonRead, AByteOrderMarkIsNotWhiteSpace) {
  EXPECT_TRUE(parse_json(R"( {"a":1} )").value);
  EXPECT_FALSE(parse_json("\xEF\xBB\xBF{\"a\":1}").value);
  EXPECT_FALSE(parse_record("\xEF\xBB\xBF{\"a\":1}", {"a"}));
}

TEST(JsonRead, NonNegativeIntegersAreWrittenWithoutASign) {
  auto value = parse_json(R"({"zero":0,"minus_zero":-0,"big":18446744073709551615,"minus":-1})").value;
  ASSERT_TRUE(value);
  EXPECT_EQ(as_u64(find_member(*value, "zero")), 0u);
  EXPECT_EQ(as_u64(find_member(*value, "big")), UINT64_MAX);
  EXPECT_EQ(as_u64(find_member(*value, "minus_zero")), std::nullopt);
  EXPECT_EQ(as_u64(find_member(*value, "minus")), std::nullopt);
}

}  // namespace
}  // namespace quorilo
