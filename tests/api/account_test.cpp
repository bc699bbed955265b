/*
 * Tests the account calls against a scripted service: the status record and the account it binds
 * in the queue, the lenient reading of events, sub-event creation, storage figures and face
 * consent. Each case scripts answers by method and path, calls the function, then checks both the
 * JSON it returns and the requests the service saw.
 */
#include <gtest/gtest.h>

#include "api/account_status.h"
#include "api/events.h"
#include "api/photo_storage.h"
#include "client_fixture.h"
#include "imaging/utf8_text.h"
#include "queue/account.h"
#include "support/json_shapes.h"

namespace quorilo {
namespace {

using Json = nlohmann::ordered_json;

// Each test gets its own queue database in the fixture's folder, so a bound account never carries
// from one test to the next.
struct Account : test::ClientFixture {
  QueueDbHandle db = *open_queue_db(dir.path(), "queue.sqlite");
  WorkerShared worker;
};

TEST_F(Account, StatusSignedOutAsksNothing) {
  // Signed out, status asks the service nothing, yet still reports the pause taken from the shared
  // worker state.
  signed_out();
  worker.paused = true;
  EXPECT_EQ(status(*api, *db, worker).dump(),
            R"({"signed_in":false,"name":null,"email":null,"account_type":null,"user_id":null,)"
            R"("face_consent":null,"paused":true,"server":")" + service.base_url() + R"("})");
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(Account, StatusBindsTheAccountBeforeItAnswers) {
  sign_in();
  service.answer("GET", "/auth/me", 200,
                 R"({"id":"u1","name":"N1","email":"E1","account_type":"T1","face_processing_consent":true})");
  auto record = status(*api, *db, worker);
  EXPECT_EQ(record.dump(),
            R"({"signed_in":true,"name":"N1","email":"E1","account_type":"T1","user_id":"u1",)"
            R"("face_consent":true,"paused":false,"server":")" + service.base_url() + R"("})");
  // Answering status binds the account's id in the queue's preferences.
  EXPECT_EQ(get_pref(*db, pref::kAccount), "u1");
}

TEST_F(Account, StatusCopiesOnlyValuesOfTheirType) {
  sign_in();
  // A numeric id, a null name and a consent given as text each come out null; with no string id no
  // account is bound.
  service.answer("GET", "/auth/me", 200, R"({"id":7,"name":null,"account_type":"T","face_processing_consent":"yes"})");
  auto record = status(*api, *db, worker);
  EXPECT_EQ(record["signed_in"], true);
  EXPECT_TRUE(record["user_id"].is_null());
  EXPECT_TRUE(record["name"].is_null());
  EXPECT_TRUE(record["email"].is_null());
  EXPECT_EQ(record["account_type"], "T");
  EXPECT_TRUE(record["face_consent"].is_null());
  EXPECT_FALSE(get_pref(*db, pref::kAccount));

  // An answer that is not an object still counts as signed in, with every field null.
  service.answer("GET", "/auth/me", 200, R"(["u1"])");
  record = status(*api, *db, worker);
  EXPECT_EQ(record["signed_in"], true);
  EXPECT_TRUE(record["account_type"].is_null());
}

TEST_F(Account, StatusAfterAFailedAccountCallReportsWhetherTheSessionLasted) {
  sign_in();
  // A server error keeps the session: only a 401 followed by a refused refresh signs out, and the
  // signed-out handler runs once.
  service.answer("GET", "/auth/me", 500, "");
  EXPECT_EQ(status(*api, *db, worker)["signed_in"], true);

  service.answer("GET", "/auth/me", 401, "");
  service.answer("POST", "/auth/refresh", 401, "");
  int handled = 0;
  api->set_signed_out_handler([&] { ++handled; });
  auto record = status(*api, *db, worker);
  EXPECT_EQ(record["signed_in"], false);
  EXPECT_TRUE(record["user_id"].is_null());
  EXPECT_EQ(handled, 1);
}

TEST_F(Account, EventsAreReadLeniently) {
  sign_in();
  // Of the ten entries, the five without a string id (non-objects, no id, a numeric id) are
  // dropped. A missing or non-string name becomes "Untitled" while an empty one stays; a float
  // count and one past INT64_MAX become 0; is_group 1 is not true; a sub-event or member given as
  // a two-item array reads as id and name.
  service.answer("GET", "/uploader/events", 200, R"([
    1, "x", null, {"name":"no id"}, {"id":5},
    {"id":"e1"},
    {"id":"e2","name":"","photo_count":-3,"originals_ok":true,"is_group":1,"sub_events_allowed":true,
     "sub_events":[{"id":"s1","name":"A","extra":0},["s2","B"]],"plans_url":"","members":{"id":"m"}},
    {"id":"e3","name":7,"photo_count":12.0,"sub_events":[{"id":"s1","name":"A"},{"id":"s2"}],
     "members":[["m1","M"]],"plans_url":null},
    {"id":"e4","photo_count":9223372036854775808},
    {"id":"e5","photo_count":9223372036854775807}
  ])");
  auto events = list_events(*api);
  ASSERT_TRUE(events.ok()) << events.error().message();
  ASSERT_EQ(events->size(), 5u);
  std::string plans = std::string(QUORILO_SERVICE_URL) + "/subscription/plan";
  EXPECT_EQ((*events)[0].dump(),
            R"({"id":"e1","name":"Untitled","photo_count":0,"originals_ok":false,"is_group":false,)"
            R"("sub_events_allowed":false,"sub_events":[],"plans_url":")" + plans + R"(","members":[]})");
  EXPECT_EQ((*events)[1].dump(),
            R"({"id":"e2","name":"","photo_count":-3,"originals_ok":true,"is_group":false,)"
            R"("sub_events_allowed":true,"sub_events":[{"id":"s1","name":"A"},{"id":"s2","name":"B"}],)"
            R"("plans_url":"","members":[]})");
  EXPECT_EQ((*events)[2]["name"], "Untitled");
  EXPECT_EQ((*events)[2]["photo_count"], 0);
  EXPECT_EQ((*events)[2]["sub_events"], Json::array());
  EXPECT_EQ((*events)[2]["members"].dump(), R"([{"id":"m1","name":"M"}])");
  // A null plans URL takes the default, while the empty one of e2 stays empty.
  EXPECT_EQ((*events)[2]["plans_url"], plans);
  EXPECT_EQ((*events)[3]["photo_count"], 0);
  EXPECT_EQ((*events)[4]["photo_count"], INT64_MAX);
}

TEST_F(Account, EventsAnswerMustBeOneArray) {
  sign_in();
  // An object, an empty body, two arrays in a row and a cut-off array are all refused as
  // undecodable.
  for (const char* body : {R"({"events":[]})", "", "[] []", "[1,"}) {
    service.answer("GET", "/uploader/events", 200, body);
    auto events = list_events(*api);
    ASSERT_FALSE(events.ok()) << body;
    EXPECT_EQ(events.error().message(), "error decoding response body");
  }
  // White space around the one array is allowed.
  service.answer("GET", "/uploader/events", 200, " [] ");
  EXPECT_EQ(*list_events(*api), Json::array());
  service.answer("GET", "/uploader/events", 403, R"({"detail":"Upgrade"})");
  // A refusal's detail becomes the error's message.
  EXPECT_EQ(list_events(*api).error().message(), "Upgrade");
}

// An events answer is read in one pass whatever it carries: an event of
// many keys or with a large member costs little, and one nested past 64
// levels makes the answer unreadable, as a malformed one is.
TEST(EventList, AnAnswerOfAnyShapeIsReadOrRefusedForItsDepth) {
  const std::string plans = std::string(QUORILO_SERVICE_URL) + "/subscription/plan";
  const std::string e1 = R"([{"id":"e1","name":"Untitled","photo_count":0,"originals_ok":false,"is_group":false,)"
                         R"("sub_events_allowed":false,"sub_events":[],"plans_url":")" + plans + R"(","members":[]}])";
  for (const test::JsonShape& shape : test::hostile_json_shapes(2)) {
    // Each hostile shape sits under an unknown key, so when it is read it must vanish and leave
    // the same e1 record as a plain answer.
    auto events = read_event_list(HttpAnswer{200, R"([{"id":"e1","pad":)" + shape.value + "}]", {}});
    if (shape.refused) {
      ASSERT_FALSE(events.ok()) << shape.name;
      EXPECT_EQ(events.error().message(), "error decoding response body") << shape.name;
    } else {
      ASSERT_TRUE(events.ok()) << shape.name << ": " << events.error().message();
      EXPECT_EQ(events->dump(), e1) << shape.name;
    }
  }

  auto many_keys = read_event_list(
      HttpAnswer{200, R"([{"id":"e1",)" + test::object_of_keys(test::kJsonShapeSizes.keys).substr(1) + "]", {}});
  ASSERT_TRUE(many_keys.ok()) << many_keys.error().message();
  EXPECT_EQ(many_keys->dump(), e1);
}

TEST_F(Account, CreateSubEventTrimsTheNameAndKeepsTheIdInItsSegment) {
  sign_in();
  service.answer("POST", "/events/e/1/sub-events", 200, R"({"sub_event":{"id":"s9","name":"Ceremony"}})");
  // The name loses its leading spaces and its trailing bytes, while the id "e/1" stays in one path
  // segment.
  auto created = create_sub_event(*api, "e/1", "  Ceremony\xE3\x80\x80 ");
  ASSERT_TRUE(created.ok()) << created.error().message();
  EXPECT_EQ(created->dump(), R"({"id":"s9","name":"Ceremony"})");
  auto sent = service.requests().at(0);
  EXPECT_EQ(sent.target, "/api/v1/events/e%2F1/sub-events");
  EXPECT_EQ(sent.body, R"({"name":"Ceremony"})");
  // The token is the one the fixture's sign-in set.
  EXPECT_EQ(sent.header("authorization"), "Bearer a1");

  // A missing sub_event wrapper, a null one and a numeric id are each an unexpected answer; a body
  // that is not JSON at all is a decode error instead.
  for (const char* body : {R"({"id":"s9","name":"C"})", R"({"sub_event":null})",
                           R"({"sub_event":{"id":9,"name":"C"}})"}) {
    service.answer("POST", "/events/e/1/sub-events", 200, body);
    EXPECT_EQ(create_sub_event(*api, "e/1", "C").error().message(), "unexpected answer") << body;
  }
  service.answer("POST", "/events/e/1/sub-events", 200, "<html>");
  EXPECT_EQ(create_sub_event(*api, "e/1", "C").error().message(), "error decoding response body");
}

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trim_unicode_space("   "), "");
  EXPECT_EQ(trim_unicode_space("\t\xC2\xA0 a b \n"), "a b");
  // A multibyte letter is kept whole, as the inner space is.
  EXPECT_EQ(trim_unicode_space("\xC3\xA9"), "\xC3\xA9");
}

TEST_F(Account, StorageFiguresAreSigned64BitIntegersOrZero) {
  sign_in();
  struct Case {
    std::string body;
    std::string figures;
  };
  // Figures are [limit, usage], each read on its own: only integers that fit a signed 64-bit value
  // count, so text, 1e3, 1000.0 and the largest unsigned 64-bit value all become 0, a negative
  // limit stays, and usage over the limit is kept.
  for (const Case& c : std::vector<Case>{
           {R"({"pricing_status":{"subscription":{"limits":{"storage_bytes":5000},"usage":{"storage_bytes":1200}}}})",
            "[5000,1200]"},
           {R"({"pricing_status":{"subscription":{"limits":{"storage_bytes":-5}}}})", "[-5,0]"},
           {R"({"pricing_status":{"subscription":{"limits":{"storage_bytes":"1000"},"usage":{"storage_bytes":1e3}}}})",
            "[0,0]"},
           {R"({"pricing_status":{"subscription":{"limits":{"storage_bytes":18446744073709551615},"usage":{"storage_bytes":1000.0}}}})",
            "[0,0]"},
           {R"({"pricing_status":{"subscription":{"limits":{"storage_bytes":1},"usage":{"storage_bytes":9}}}})", "[1,9]"},
           {"{}", "[0,0]"},
           {"[]", "[0,0]"},
           {R"("text")", "[0,0]"},
       }) {
    service.answer("GET", "/auth/me/storage", 200, c.body);
    auto figures = photo_storage(*api);
    ASSERT_TRUE(figures.ok()) << c.body;
    EXPECT_EQ(figures->dump(), c.figures) << c.body;
  }
}

TEST_F(Account, FaceConsentReadsNoBody) {
  sign_in();
  // Neither an empty 204 nor a 200 with a body that is not JSON is read, and both succeed with
  // null.
  for (auto [status, body] : std::vector<std::pair<int, std::string>>{{204, ""}, {200, "not json"}}) {
    service.answer("POST", "/uploader/face-consent", status, body);
    auto done = enable_face_detection(*api);
    ASSERT_TRUE(done.ok());
    EXPECT_TRUE(done->is_null());
  }
  EXPECT_EQ(service.requests().at(0).body, "{}");
  service.answer("POST", "/uploader/face-consent", 403, R"({"detail":"Not allowed"})");
  EXPECT_EQ(enable_face_detection(*api).error().message(), "Not allowed");

  signed_out();
  // Signed out, both calls fail with the sign-in message without sending any request.
  auto before = service.requests().size();
  EXPECT_EQ(enable_face_detection(*api).error().message(), "Signed out. Connect the app again.");
  EXPECT_EQ(photo_storage(*api).error().message(), "Signed out. Connect the app again.");
  EXPECT_EQ(service.requests().size(), before);
}

}  // namespace
}  // namespace quorilo
