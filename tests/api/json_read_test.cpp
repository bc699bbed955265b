#include "api/json_read.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/json_shapes.h"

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

// A key given again keeps its first place and takes the last value, in small
// objects and in large ones alike, whatever the keys, also in a large object
// read after another large one at its level.
TEST(JsonRead, ARepeatedKeyTakesTheLastValueInTheFirstPlace) {
  struct Case {
    std::string text;
    std::string read;
  };
  // An object of `keys` whose keys at the positions `again` are given again
  // at the end, in that order, with their values negated.
  auto repeated = [](const std::vector<std::string>& keys, const std::vector<size_t>& again) {
    Case c{"{", "{"};
    for (size_t i = 0; i < keys.size(); ++i) {
      const std::string key = nlohmann::json(keys[i]).dump() + ":";
      const int value = static_cast<int>(i);
      const bool given_again = std::find(again.begin(), again.end(), i) != again.end();
      c.text += key + std::to_string(value) + ",";
      c.read += (i ? "," : "") + key + std::to_string(given_again ? -value : value);
    }
    for (size_t i : again) c.text += nlohmann::json(keys[i]).dump() + ":" + std::to_string(-static_cast<int>(i)) + ",";
    c.text.back() = '}';
    c.read += "}";
    return c;
  };
  auto array_of = [](const Case& first, const Case& second) {
    return Case{"[" + first.text + "," + second.text + "]", "[" + first.read + "," + second.read + "]"};
  };
  std::vector<std::string> numbered;
  for (int i = 0; i < 40; ++i) numbered.push_back("k" + std::to_string(i));
  const std::vector<std::string> colliding = test::keys_with_one_std_hash(40);
  // The same keys in the opposite order: a second record of the same fields.
  const std::vector<std::string> reversed(numbered.rbegin(), numbered.rend());
  std::vector<size_t> every_third;
  for (size_t i = 0; i < 40; i += 3) every_third.push_back(i);
  // The reader looks for a key among an object's first 16 members and
  // indexes them once there are 16; from the 17th on each key is indexed as
  // it comes. These are the last key indexed all at once, the first indexed
  // as it comes, and the one after it.
  const std::vector<size_t> boundary = {15, 16, 17};
  for (const Case& c : {Case{R"({"a":1,"b":[2],"a":{"c":3},"b":4})", R"({"a":{"c":3},"b":4})"},
                        repeated(numbered, every_third), repeated(colliding, every_third),
                        repeated(numbered, boundary), repeated(colliding, boundary),
                        array_of(repeated(numbered, {}), repeated(reversed, every_third))}) {
    auto value = parse_json(c.text).value;
    ASSERT_TRUE(value) << c.text;
    EXPECT_EQ(value->dump(), c.read);
  }
}

// JSON holds no NUL byte: not between tokens, and inside a string only
// written as an escape. A text with one is refused, whatever follows it.
TEST(JsonRead, ATextWithANulByteIsRefused) {
  using namespace std::string_literals;
  for (const std::string& text : {"{\"a\":1}\0garbage"s, "{\"a\":1}\0"s, "{\"a\":1} \0 "s, "{\"a\":\"x\0y\"}"s,
                                  "[1]\0[2]"s}) {
    EXPECT_FALSE(parse_json(text).value) << text;
    EXPECT_FALSE(parse_record(text, {"a"})) << text;
  }
  auto escaped = parse_record(R"({"a":"x\u0000y"})", {"a"});
  ASSERT_TRUE(escaped);
  EXPECT_EQ(as_text(find_member(*escaped, "a")), "x\0y"s);
}

// A record keeps only its fields, each of which it names once; other keys
// may repeat.
TEST(JsonRead, ARecordKeepsItsFieldsEachGivenOnce) {
  struct Case {
    const char* text;
    std::optional<std::string> read;
  };
  for (const Case& c : {Case{R"({"b":[{"a":1,"a":2}],"a":"x","c":{},"c":[]})", R"({"a":"x"})"},
                        Case{R"({"a":"x","b":1,"a":"y"})", std::nullopt},
                        Case{R"({"b":1})", "{}"},
                        Case{R"(["a"])", std::nullopt},
                        Case{R"("a")", std::nullopt}}) {
    auto value = parse_record(c.text, {"a"});
    EXPECT_EQ(value ? std::optional(value->dump()) : std::nullopt, c.read) << c.text;
  }
}

}  // namespace
}  // namespace quorilo
