#include "shell/command_channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "runtime/runtime.h"
#include "support/json_shapes.h"

namespace quorilo {
namespace {

using Json = nlohmann::ordered_json;

const Caller kOwnPage{"main", "main", true};
const Caller kForeignPage{"main", "main", false};

class Channel : public ::testing::Test {
 protected:
  Channel() {
    plugins.add("plugin:opener|open_url", [this](PluginCall call) {
      seen_scope = call.scope;
      call.reply(Json(nullptr));
    });
  }

  // The answer of one message, waited for (task commands answer from a
  // worker thread).
  Result<Json> send(const std::string& message, const Caller& caller = kOwnPage,
                    size_t max_bytes = kMaxPageMessageBytes) {
    auto read = read_page_message(message, max_bytes);
    if (!read) return read.error();
    auto promise = std::make_shared<std::promise<Result<Json>>>();
    auto answer = promise->get_future();
    channel.handle(std::move(*read), caller, [promise](Result<Json> result) { promise->set_value(std::move(result)); });
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready) << message;
    return answer.get();
  }

  std::string rejection(const std::string& message, const Caller& caller = kOwnPage) {
    auto answer = send(message, caller);
    EXPECT_FALSE(answer.ok()) << message;
    return answer.ok() ? "" : answer.error().message();
  }

  GrantTable grants = build_grants("https://quorilo.com");
  Plugins plugins;
  RuntimeHandle runtime = std::make_shared<Runtime>();
  CommandRouter router{runtime, std::make_shared<AppStateSlot>()};
  CommandChannel channel{grants, plugins, [this](CommandCall call) { return router.invoke_handler(std::move(call)); }};
  const GrantScope* seen_scope = nullptr;
};

TEST_F(Channel, OwnCommandsReachTheRouterOnlyFromTheOwnPage) {
  // Before set-up registered the state, the router itself answers.
  EXPECT_EQ(rejection(R"({"cmd":"status","args":{}})"), "state not managed for field `state` on command `status`");
  EXPECT_EQ(rejection(R"({"cmd":"status","args":{}})", kForeignPage), "Command status not allowed by ACL");
  // scan_photos needs no state: its argument rule answers, from a task.
  EXPECT_EQ(rejection(R"({"cmd":"scan_photos","args":7})"),
            "invalid args `paths` for command `scan_photos`: command scan_photos missing required key paths");
}

TEST_F(Channel, UnknownNamesAreNotFound) {
  EXPECT_EQ(rejection(R"({"cmd":"nope"})"), "Command nope not found");
  EXPECT_EQ(rejection(R"({"cmd":"status "})"), "Command status  not found");
  EXPECT_EQ(rejection(R"({"cmd":"Status"})"), "Command Status not found");
}

TEST_F(Channel, PluginCommandsGoThroughTheGrants) {
  EXPECT_EQ(rejection(R"({"cmd":"plugin:dialog|save","args":{}})"), "Command plugin:dialog|save not allowed by ACL");
  EXPECT_EQ(rejection(R"({"cmd":"plugin:window|title","args":{}})"),
            "plugin:window|title is not available on this system");
  EXPECT_EQ(rejection(R"({"cmd":"plugin:opener|open_url","args":{"url":"https://quorilo.com/"}})", kForeignPage),
            "Command plugin:opener|open_url not allowed by ACL");

  ASSERT_TRUE(send(R"({"cmd":"plugin:opener|open_url","args":{"url":"https://quorilo.com/"}})").ok());
  ASSERT_NE(seen_scope, nullptr);
  EXPECT_EQ(seen_scope->allow.size(), 3u);
}

TEST_F(Channel, MalformedMessagesAreRejected) {
  const std::string expected = "the page's message is not a command: an object with a text \"cmd\" is required";
  for (const std::string& message : std::vector<std::string>{"", "not json", "42", "null", "[]", "{}", R"({"cmd":5})",
                                                             R"({"cmd":null})",
                                                             R"({"cmd":"nope"})" + std::string("\0garbage", 8)})
    EXPECT_EQ(rejection(message), expected) << message;
}

// A message is read once, in one pass, whatever its arguments carry; one
// nested past 64 levels is refused before a command sees it.
TEST_F(Channel, MessagesOfAnyShapeAreReadOrRefusedWithTheReason) {
  for (const test::JsonShape& shape : test::hostile_json_shapes(2)) {
    auto answer = send(R"({"cmd":"scan_photos","args":{"paths":[],"pad":)" + shape.value + "}}");
    if (shape.refused) {
      ASSERT_FALSE(answer.ok()) << shape.name;
      EXPECT_EQ(answer.error().message(), "the page's message nests deeper than 64 levels") << shape.name;
    } else {
      ASSERT_TRUE(answer.ok()) << shape.name << ": " << answer.error().message();
      EXPECT_EQ((*answer)["files"], Json::array()) << shape.name;
    }
  }
}

// A message up to the limit is read; one larger is refused before it is
// parsed, which costs nothing. Reading one at the full limit is checked
// where reading 64 MiB is cheap, and one at a limit of 1 MiB everywhere.
TEST_F(Channel, AMessageLargerThanTheLimitIsRefusedBeforeItIsRead) {
  const std::string head = R"({"cmd":"scan_photos","args":{"paths":[]},"pad":")";
  auto message_of = [&](size_t bytes) { return head + std::string(bytes - head.size() - 2, 'x') + "\"}"; };
  EXPECT_EQ(read_page_message(message_of(kMaxPageMessageBytes + 1)).error().message(),
            "the page's message is larger than 64 MiB");
  std::vector<size_t> limits = {1 << 20};
  if (test::kFullSpeedBuild) limits.push_back(kMaxPageMessageBytes);
  for (size_t limit : limits) {
    EXPECT_TRUE(send(message_of(limit), kOwnPage, limit).ok()) << limit;
    EXPECT_EQ(read_page_message(message_of(limit + 1), limit).error().message(),
              "the page's message is larger than " + std::to_string(limit >> 20) + " MiB");
  }
}

}  // namespace
}  // namespace quorilo
