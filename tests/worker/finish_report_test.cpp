/*
 * Checks the pure steps behind the finish report. build_batches groups finished-job summaries into
 * batches, finished_report turns those batches into the JSON body, all_finished_payload sums the
 * jobs into the page's all-finished event, and next_report_delay gives the wait after a failed
 * report. Each test compares an exact JSON dump, so key order and batch order are both part of
 * what is checked.
 */
#include <gtest/gtest.h>

#include "worker/finish_announcer.h"

namespace quorilo {
namespace {

// Derives the event name from the id, so "e1" becomes "Name of e1", and sets in_gallery equal to
// new_in_gallery; tests then vary only counts, visibility and audience.
FinishedJobSummary job(std::string event_id, int64_t added, std::optional<std::string> visibility = std::nullopt,
                       std::optional<std::string> audience = std::nullopt) {
  FinishedJobSummary summary;
  summary.event_id = std::move(event_id);
  summary.event_name = "Name of " + summary.event_id;
  summary.new_in_gallery = added;
  summary.in_gallery = added;
  summary.visibility = std::move(visibility);
  summary.audience = std::move(audience);
  return summary;
}

TEST(FinishedReport, GroupsJobsByEventVisibilityAndAudienceInOrder) {
  // Traced: the public e1 jobs 2 and 3 (empty visibility) join with count 5; " u1 ,, u2 " is
  // trimmed and its empty entry dropped, so it matches "u1,u2" for 1+4=5; "u2,u1" stays apart with
  // 5; the 0 and -1 jobs join nothing. Batches keep the order in which their first job appeared.
  auto batches = build_batches({
      job("e1", 2),
      job("e2", 1, "restricted", " u1 ,, u2 "),
      job("e1", 3, ""),  // an empty visibility is the same as none
      job("e2", 4, "restricted", "u1,u2"),
      job("e2", 5, "restricted", "u2,u1"),  // another order is another audience
      job("e1", 0),                         // nothing added joins no batch
      job("e3", -1),
  });
  auto report = finished_report(batches);
  EXPECT_EQ(report.dump(),
            R"({"batches":[)"
            R"({"audience_user_ids":[],"count":5,"event_id":"e1","visibility":null},)"
            R"({"audience_user_ids":["u1","u2"],"count":5,"event_id":"e2","visibility":"restricted"},)"
            R"({"audience_user_ids":["u2","u1"],"count":5,"event_id":"e2","visibility":"restricted"}]})");
}

// A "faces" job of an event tells other people than a public job of it.
TEST(FinishedReport, AFacesJobIsABatchOfItsOwnBesideAPublicOne) {
  // The two public jobs join as 2+4=6 even with the faces job between them; the faces job alone
  // gives 3.
  auto batches = build_batches({job("e1", 2), job("e1", 3, "faces"), job("e1", 4)});
  EXPECT_EQ(finished_report(batches).dump(),
            R"({"batches":[)"
            R"({"audience_user_ids":[],"count":6,"event_id":"e1","visibility":null},)"
            R"({"audience_user_ids":[],"count":3,"event_id":"e1","visibility":"faces"}]})");
}

TEST(FinishedReport, NoBatchWhenNothingWasAdded) {
  EXPECT_TRUE(build_batches({job("e1", 0)}).empty());
  // An empty batch list still gives an object holding an empty "batches" array.
  EXPECT_EQ(finished_report({}).dump(), R"({"batches":[]})");
}

TEST(AllFinishedPayload, SumsTheJobsThatAddedFailedOrHeldWithEachEventOnce) {
  auto a = job("e1", 2);
  a.new_originals = 2;
  auto b = job("e2", 0);
  b.failed = 1;
  auto c = job("e1", 1);
  c.held = 3;
  auto originals_only = job("e4", 0);
  originals_only.new_originals = 7;

  // Traced: added is 2+0+0+1=3, failed 1, held 3, and originals 2 from job a only; the
  // originals-only job's 7 is not counted and e4 is not named. e1 and e2 each appear once, in
  // first-seen order.
  auto payload = all_finished_payload({a, b, originals_only, c});
  ASSERT_TRUE(payload);
  EXPECT_EQ(payload->dump(),
            R"({"added":3,"events":["Name of e1","Name of e2"],"failed":1,"held":3,"originals":2})");
}

TEST(AllFinishedPayload, NoneWhenOnlyOriginalsArrived) {
  auto originals_only = job("e4", 0);
  originals_only.new_originals = 7;
  // A job that only received originals gives no payload at all, and neither does an empty list.
  EXPECT_FALSE(all_finished_payload({originals_only}));
  EXPECT_FALSE(all_finished_payload({}));
}

TEST(NextReportDelay, DoublesUpTo1800) {
  std::vector<int64_t> delays{60};
  while (delays.size() < 8) delays.push_back(next_report_delay(delays.back()));
  // From 60 each step doubles, so 960 would become 1920; that is capped at 1800, which then
  // repeats.
  EXPECT_EQ(delays, (std::vector<int64_t>{60, 120, 240, 480, 960, 1800, 1800, 1800}));
}

}  // namespace
}  // namespace quorilo
