/*
 * Checks the listener registry: listen() validates a page's event, handler and optional target and
 * answers a fresh id, delivery_scripts() turns each listener of an event into one script calling
 * runCallback with that handler and an {event, id, payload} object, and unlisten() and clear()
 * remove listeners again.
 */
#include "shell/event_listeners.h"

#include <gtest/gtest.h>

namespace quorilo {
namespace {

using Json = nlohmann::ordered_json;

TEST(EventListeners, DeliversToEachListenerOfTheEvent) {
  EventListeners listeners;
  const auto first = listeners.listen(Json{{"event", "queue-changed"}, {"target", {{"kind", "Any"}}}, {"handler", 7}});
  const auto second = listeners.listen(Json{{"event", "queue-changed"}, {"handler", 9}});
  const auto other = listeners.listen(Json{{"event", "open-event"}, {"handler", 11}});
  ASSERT_TRUE(first.ok() && second.ok() && other.ok());
  EXPECT_NE(*first, *second);

  // Scripts come out in the order the listeners were added, and a null payload is written as JSON
  // null.
  EXPECT_EQ(listeners.delivery_scripts("queue-changed", nullptr),
            (std::vector<std::string>{
                "window.__QUORILO_IPC__.runCallback(7, {\"event\":\"queue-changed\",\"id\":" + first->dump() +
                    ",\"payload\":null});",
                "window.__QUORILO_IPC__.runCallback(9, {\"event\":\"queue-changed\",\"id\":" + second->dump() +
                    ",\"payload\":null});"}));
  // The payload appears as its JSON text: the quote is escaped and the other characters pass as
  // they are.
  EXPECT_EQ(listeners.delivery_scripts("open-event", "a</script>\u2028\"")[0],
            "window.__QUORILO_IPC__.runCallback(11, {\"event\":\"open-event\",\"id\":" + other->dump() +
                ",\"payload\":\"a</script>\u2028\\\"\"});");

  ASSERT_TRUE(listeners.unlisten(Json{{"event", "queue-changed"}, {"eventId", *first}}).ok());
  EXPECT_EQ(listeners.delivery_scripts("queue-changed", nullptr).size(), 1u);
  listeners.clear();
  EXPECT_TRUE(listeners.delivery_scripts("queue-changed", nullptr).empty());
  EXPECT_TRUE(listeners.delivery_scripts("open-event", nullptr).empty());
}

TEST(EventListeners, BadArgumentsAreRejected) {
  EventListeners listeners;
  // A handler must be a non-negative integer, and event names with spaces, punctuation or no
  // characters at all are refused.
  for (const Json& args : {Json(nullptr), Json(5), Json::object(), Json{{"event", "x"}},
                           Json{{"event", "x"}, {"handler", -1}}, Json{{"event", "x"}, {"handler", "1"}},
                           Json{{"event", "bad name!"}, {"handler", 1}}, Json{{"event", ""}, {"handler", 1}},
                           Json{{"event", "a'); alert(1); ('"}, {"handler", 1}}})
    EXPECT_FALSE(listeners.listen(args).ok()) << args.dump();
  // Without an eventId there is nothing to look up, so unlisten fails.
  EXPECT_FALSE(listeners.unlisten(Json{{"event", "x"}}).ok());
  EXPECT_TRUE(listeners.unlisten(Json{{"event", "x"}, {"eventId", 99}}).ok());  // unknown: nothing to forget
}

}  // namespace
}  // namespace quorilo
