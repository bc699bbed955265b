/*
 * Tests the notice texts: the body composed for "all-finished", which events bring a notice, the
 * fixed signed-out and still-running notices, and the sink that forwards each event to the page
 * before showing its notice. Payloads are ordered JSON, so a dumped payload keeps its key order.
 */
#include <gtest/gtest.h>

#include "lib/notifying_sink.h"
#include "recording_app.h"

namespace quorilo {
namespace {

using Json = nlohmann::ordered_json;

TEST(AllFinishedBody, ComposesItsPiecesByTheCounts) {
  // Worked case: events ["A","B"], added 2, originals 2, failed 1, held 1 gives "2 photos in A and
  // B", then ", 2 originals sent", then one sentence for the failed count and one for the held
  // count. One event name is written out, two are joined with "and", and three or more become a
  // count. Singular or plural follows each count. An originals, failed or held count of 0 or -1
  // adds no clause. An added value of 2.0, or of the largest unsigned 64-bit value, reads as 0,
  // while the largest signed 64-bit value passes through.
  const std::pair<Json, std::string> cases[] = {
      {{{"events", {"Beach Day"}}, {"added", 3}, {"originals", 1}, {"failed", 2}, {"held", 0}},
       "3 photos in Beach Day, 1 original sent. 2 didn't upload: open the app to see why"},
      {{{"events", {"Party"}}, {"added", 1}}, "1 photo in Party"},
      {{{"events", Json::array()}, {"added", 0}}, "0 photos in 0 events"},
      {{{"events", {"A", "B", "C"}}, {"added", 12}}, "12 photos in 3 events"},
      {{{"events", {"A", "B"}}, {"added", 2}, {"originals", 2}, {"failed", 1}, {"held", 1}},
       "2 photos in A and B, 2 originals sent. 1 didn't upload: open the app to see why. 1 file is waiting for "
       "photo storage space: free some up or upgrade, then Resume"},
      {{{"events", {"A"}}, {"added", 5}, {"held", 4}},
       "5 photos in A. 4 files are waiting for photo storage space: free some up or upgrade, then Resume"},
      // A list holding anything but names counts as empty.
      {{{"events", {"A", 7}}, {"added", 2}}, "2 photos in 0 events"},
      {{{"events", "A"}, {"added", 2}}, "2 photos in 0 events"},
      // Counts that are no signed 64-bit integer read as 0.
      {{{"events", {"A"}}, {"added", 2.0}, {"failed", -1}}, "0 photos in A"},
      {{{"events", {"A"}}, {"added", 1}, {"failed", 2.5}, {"originals", nullptr}}, "1 photo in A"},
      {{{"events", {"A"}}, {"added", 18446744073709551615ull}, {"held", 9223372036854775807ll}},
       "0 photos in A. 9223372036854775807 files are waiting for photo storage space: free some up or upgrade, then "
       "Resume"},
      {Json("not an object"), "0 photos in 0 events"},
      {Json(), "0 photos in 0 events"},
  };
  // The dumped payload labels a failing case.
  for (const auto& [payload, body] : cases) EXPECT_EQ(all_finished_body(payload), body) << payload.dump();
}

// "job-stopped" puts its message, when it is a string, before a fixed sentence that starts with a
// space, so a missing or non-string message leaves that space leading. "storage-full" ignores its
// payload. Names match case-sensitively, so "Job-Stopped" and the empty name bring nothing.
TEST(EventNotice, OnlyThreeEventsBringANotice) {
  EXPECT_EQ(event_notice("job-stopped", {{"job", 4}, {"message", "The folder is gone."}}),
            (Notice{"An upload stopped", "The folder is gone. Open Quorilo Uploader to see which upload."}));
  EXPECT_EQ(event_notice("job-stopped", {{"job", 4}}),
            (Notice{"An upload stopped", " Open Quorilo Uploader to see which upload."}));
  EXPECT_EQ(event_notice("job-stopped", {{"message", 5}})->body, " Open Quorilo Uploader to see which upload.");
  EXPECT_EQ(event_notice("storage-full", nullptr),
            (Notice{"Photo storage is full",
                    "Photos still to send are waiting, with their originals. Free up space or upgrade your plan, then "
                    "click Resume in Quorilo Uploader."}));
  EXPECT_EQ(event_notice("all-finished", {{"events", {"Party"}}, {"added", 1}}),
            (Notice{"Uploads finished", "1 photo in Party"}));
  for (const char* name : {"queue-changed", "gallery-ready", "signed-out", "open-event", "Job-Stopped", ""})
    EXPECT_FALSE(event_notice(name, {{"message", "x"}})) << name;
}

TEST(FixedNotices, SayWhatTheDesktopOffers) {
  EXPECT_EQ(signed_out_notice(),
            (Notice{"Quorilo Uploader was signed out",
                    "Uploads are paused. Open Quorilo Uploader and connect it again to carry on."}));
  EXPECT_EQ(still_running_notice(),
            (Notice{"Quorilo Uploader is still running",
                    "Uploads carry on in the background. Use the Quorilo icon in the system tray to open it again or "
                    "to quit."}));
}

// The page receives each event in the order sent, with payloads dumped compactly, whether or not a
// notice follows; of these three events only "storage-full" brings one.
TEST(NotifyingSink, SendsEveryEventToThePageFirstThenItsNotice) {
  test::RecordingApp app;
  auto notices = std::make_shared<test::RecordingNotices>();
  auto sink = make_notifying_sink(app, notices);
  (*sink)("queue-changed", nullptr);
  (*sink)("gallery-ready", {{"added", 3}});
  (*sink)("storage-full", {{"job", 1}, {"message", "full"}});
  EXPECT_EQ(app.calls(), (std::vector<std::string>{"emit queue-changed null", "emit gallery-ready {\"added\":3}",
                                                    "emit storage-full {\"job\":1,\"message\":\"full\"}"}));
  ASSERT_EQ(notices->shown().size(), 1u);
  EXPECT_EQ(notices->shown()[0].title, "Photo storage is full");
}

}  // namespace
}  // namespace quorilo
