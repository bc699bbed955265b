/*
 * Checks read_args, which reads a command's payload against a list of ArgSpec entries, each a key
 * and an ArgKind. It returns typed accessors on success or an error on failure. Every error
 * message has a fixed prefix naming the first failing key and the command, followed by a reason.
 * The tests pin exact reasons for missing keys, wrong JSON types, integers out of i64 range and
 * raw-bytes payloads. Optional kinds accept an absent key or null, and a payload that is not a
 * JSON object counts as having no keys.
 */
#include <gtest/gtest.h>

#include "lib/command_args.h"

namespace quorilo {
namespace {

using Json = nlohmann::ordered_json;

// Wraps parsed JSON as a CommandPayload; invalid JSON text makes parse throw, which fails the
// test.
CommandPayload json(const char* text) { return Json::parse(text); }

// Returns read_args' error message, or "(accepted)" on success, so each check compares a single
// string; the command name defaults to "cmd".
std::string rejection(const std::vector<ArgSpec>& specs, const CommandPayload& payload,
                      std::string_view command = "cmd") {
  auto args = read_args(command, specs, payload);
  return args ? std::string("(accepted)") : args.error().message();
}

TEST(CommandArgs, ReadsEveryKind) {
  std::vector<ArgSpec> specs{{"a", ArgKind::Text},           {"b", ArgKind::OptionalText},
                             {"c", ArgKind::Texts},          {"d", ArgKind::Integer},
                             {"e", ArgKind::OptionalInteger}, {"f", ArgKind::Boolean}};
  // d and e sit at the exact i64 bounds, a is an empty string that still counts as present text,
  // and the unknown key other is ignored.
  auto args = read_args("cmd", specs, json(R"({"a":"","b":"x","c":["p","q"],"d":-9223372036854775808,"e":9223372036854775807,"f":false,"other":1})"));
  ASSERT_TRUE(args.ok()) << args.error().message();
  EXPECT_EQ(args->text("a"), "");
  EXPECT_EQ(args->optional_text("b"), "x");
  EXPECT_EQ(args->texts("c"), (std::vector<std::string>{"p", "q"}));
  EXPECT_EQ(args->integer("d"), INT64_MIN);
  EXPECT_EQ(args->optional_integer("e"), INT64_MAX);
  EXPECT_FALSE(args->boolean("f"));
}

TEST(CommandArgs, OptionalKindsReadAbsentAndNullAsNone) {
  std::vector<ArgSpec> specs{{"t", ArgKind::OptionalText}, {"n", ArgKind::OptionalInteger}};
  // Absent keys, explicit nulls, and payloads that are an array, a string or null all read as
  // nullopt for both optional kinds.
  for (const char* payload : {"{}", R"({"t":null,"n":null})", "[1,2]", "\"text\"", "null"}) {
    auto args = read_args("cmd", specs, json(payload));
    ASSERT_TRUE(args.ok()) << payload;
    EXPECT_EQ(args->optional_text("t"), std::nullopt) << payload;
    EXPECT_EQ(args->optional_integer("n"), std::nullopt) << payload;
  }
}

TEST(CommandArgs, EmptyListIsAList) {
  auto args = read_args("cmd", {{"l", ArgKind::Texts}}, json(R"({"l":[]})"));
  ASSERT_TRUE(args.ok());
  EXPECT_TRUE(args->texts("l").empty());
}

TEST(CommandArgs, MissingRequiredKeyNamesCommandAndKeyTwice) {
  // Key matching is case-sensitive, so jobid does not satisfy jobId, and payloads that are not
  // objects give the same missing-key message.
  const std::string expected = "invalid args `jobId` for command `cancel_job`: command cancel_job missing required key jobId";
  for (const char* payload : {"{}", R"({"jobid":7})", "[7]", "7", "null"})
    EXPECT_EQ(rejection({{"jobId", ArgKind::Integer}}, json(payload), "cancel_job"), expected) << payload;
}

TEST(CommandArgs, WrongTypesAreRejectedWithTheReadersReason) {
  struct Case {
    ArgKind kind;
    const char* value;
    const char* reason;
  };
  // Integers must be JSON integers: 7.0 and 1e3 are floats, with 1e3 shown as 1000.0. 2^63 and
  // 2^64-1 exceed i64 and are reported as invalid values, not invalid types. Optional kinds still
  // reject non-null values of the wrong type, and Texts reports the type of its bad element.
  const Case cases[] = {
      {ArgKind::Integer, R"("7")", R"(invalid type: string "7", expected i64)"},
      {ArgKind::Integer, "7.5", "invalid type: floating point `7.5`, expected i64"},
      {ArgKind::Integer, "7.0", "invalid type: floating point `7.0`, expected i64"},
      {ArgKind::Integer, "1e3", "invalid type: floating point `1000.0`, expected i64"},
      {ArgKind::Integer, "18446744073709551615", "invalid value: integer `18446744073709551615`, expected i64"},
      {ArgKind::Integer, "9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
      {ArgKind::Integer, "null", "invalid type: null, expected i64"},
      {ArgKind::OptionalInteger, "true", "invalid type: boolean `true`, expected i64"},
      {ArgKind::Boolean, "1", "invalid type: integer `1`, expected a boolean"},
      {ArgKind::Text, "7", "invalid type: integer `7`, expected a string"},
      {ArgKind::Text, "null", "invalid type: null, expected a string"},
      {ArgKind::OptionalText, "[]", "invalid type: a sequence, expected a string"},
      {ArgKind::Texts, R"(["a",1])", "invalid type: integer `1`, expected a string"},
      {ArgKind::Texts, R"({"a":1})", "invalid type: a map, expected a sequence of strings"},
      {ArgKind::Texts, R"("a")", R"(invalid type: string "a", expected a sequence of strings)"},
  };
  for (const auto& c : cases) {
    // Each value is spliced into {"k": value} and read under key k for the command cmd.
    auto payload = json((std::string(R"({"k":)") + c.value + "}").c_str());
    EXPECT_EQ(rejection({{"k", c.kind}}, payload), std::string("invalid args `k` for command `cmd`: ") + c.reason)
        << c.value;
  }
}

TEST(CommandArgs, FirstFailingArgumentInReadingOrderIsNamed) {
  // Specs are checked in list order, so the missing eventName is named even though source also has
  // the wrong type.
  std::vector<ArgSpec> specs{{"eventId", ArgKind::Text}, {"eventName", ArgKind::Text}, {"source", ArgKind::Text}};
  EXPECT_EQ(rejection(specs, json(R"({"eventId":"e","source":5})"), "add_photos"),
            "invalid args `eventName` for command `add_photos`: command add_photos missing required key eventName");
}

TEST(CommandArgs, BytesPayloadFailsEveryArgumentButNotCommandsWithout) {
  // A RawBytes payload has no keys, so every kind of spec fails with the bytes-payload reason,
  // while a command with no specs reads it without error.
  CommandPayload bytes = RawBytes{"\x01\x02"};
  for (ArgKind kind : {ArgKind::Text, ArgKind::OptionalText, ArgKind::Integer, ArgKind::OptionalInteger})
    EXPECT_EQ(rejection({{"jobId", kind}}, bytes, "retry_failed"),
              "invalid args `jobId` for command `retry_failed`: command retry_failed expected a value for key jobId "
              "but the IPC call used a bytes payload");
  EXPECT_TRUE(read_args("queue_view", {}, bytes).ok());
}

}  // namespace
}  // namespace quorilo
