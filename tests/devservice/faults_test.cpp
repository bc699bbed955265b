/*
 * Drives the development service's fault injection through its real HTTP port: scripted answers
 * queued per method and path, wildcard path segments, dropped connections, cut bodies, delays, and
 * answers lost after the request was processed. It also checks request recording, the handling of
 * malformed requests, and the data folder written to disk. Scripted answers are used in the order
 * they were queued, and once none are left the service's own handler answers. Faults takes a fresh
 * token pair in SetUp and scripts most faults on the events list. DataFolder builds its own
 * service so it can point data_dir at a temporary folder.
 */
#include <chrono>
#include <fstream>
#include <thread>

#include "service_fixture.h"
#include "support/temp_dir.h"

namespace quorilo::test {
namespace {

using namespace std::chrono_literals;

class Faults : public ServiceTest {
 protected:
  // The base SetUp starts the service first, because issue_tokens is called on a running service.
  void SetUp() override {
    ServiceTest::SetUp();
    tokens = service.issue_tokens();
  }
  // Ten seconds by default, far below HttpCall's 180 s, so a hung service fails the test quickly;
  // the delay test passes its own short and long limits.
  HttpReply events(long timeout_ms = 10000) {
    return http({"GET", api("/uploader/events"), {}, {"Authorization: Bearer " + tokens.access_token},
                 timeout_ms});
  }
  dev::Tokens tokens;
};

TEST_F(Faults, ScriptedAnswersComeInOrderThenTheServiceAnswersAgain) {
  service.script("GET", "/uploader/events", dev::ScriptedAnswer::text(503, "<html>down</html>", "text/html"));
  // The count of 2 queues this answer twice behind the 503. The body has a repeated key, and the
  // tests that follow expect it back byte for byte, so scripted text is sent as given.
  service.script("GET", "/uploader/events", dev::ScriptedAnswer::text(200, R"({"a":1,"a":2})", "application/json"), 2);

  auto first = events();
  EXPECT_EQ(first.status, 503);
  EXPECT_EQ(first.body, "<html>down</html>");
  EXPECT_EQ(events().body, R"({"a":1,"a":2})");
  EXPECT_EQ(events().body, R"({"a":1,"a":2})");
  // The fourth call finds the queue empty and gets the real events list, a JSON array;
  // request_count counts scripted and real answers alike, giving 4.
  EXPECT_TRUE(json_of(events()).is_array());
  EXPECT_EQ(service.request_count("GET", "/uploader/events"), 4);
}

TEST_F(Faults, AStarInAScriptedPathStandsForAnyOneSegment) {
  std::string event = dev::demo_events()[2].id;
  // The star matches exactly one non-empty segment. The answer is queued once, so only the first
  // matching request gets the 409.
  service.script("POST", "/events/" + event + "/photos/*/original", dev::ScriptedAnswer::json(409, {{"detail", "x"}}));
  std::vector<Part> form = {{"file", "bytes", "a.jpg"}};
  // Neither a missing segment nor one more matches.
  EXPECT_EQ(post_form("/events/" + event + "/photos//original", form, tokens.access_token).status, 404);
  EXPECT_EQ(post_form("/events/" + event + "/photos/a/b/original", form, tokens.access_token).status, 404);
  EXPECT_EQ(post_form("/events/" + event + "/photos/some-id/original", form, tokens.access_token).status, 409);
  // The script is used up, so the same request now reaches the real handler, which does not know
  // some-id and answers 404.
  EXPECT_EQ(post_form("/events/" + event + "/photos/some-id/original", form, tokens.access_token).status, 404);
}

TEST_F(Faults, DroppedConnectionGivesNoAnswerAtAll) {
  // no_answer closes the connection without sending anything: curl reports CURLE_GOT_NOTHING, and
  // the recorded request keeps status 0.
  service.script("GET", "/uploader/events", dev::ScriptedAnswer::no_answer());
  auto reply = events();
  EXPECT_EQ(reply.code, CURLE_GOT_NOTHING);
  EXPECT_EQ(service.last_request()->status, 0);
  EXPECT_EQ(events().status, 200);  // the service carries on
}

TEST_F(Faults, CutBodyBreaksOffAfterItsHeaders) {
  auto answer = dev::ScriptedAnswer::json(200, {{"photos", {{{"id", "p1"}}}}});
  // The status line and headers go out and then the connection closes after 5 body bytes. The
  // headers promise more than that, so curl gets 200 but reports CURLE_PARTIAL_FILE.
  answer.cut_body_after = 5;
  service.script("GET", "/uploader/events", answer);
  auto reply = events();
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.code, CURLE_PARTIAL_FILE);
  EXPECT_EQ(reply.body.size(), 5u);
}

TEST_F(Faults, DelayOutlastsAShortClientTimeoutAndStopCutsItShort) {
  auto slow = dev::ScriptedAnswer::json(200, nlohmann::json::array());
  slow.delay = 30s;
  service.script("GET", "/uploader/events", slow);
  // The 300 ms client limit runs out long before the 30 s delay, so curl reports a timeout and
  // never sees a status.
  EXPECT_EQ(events(300).code, CURLE_OPERATION_TIMEDOUT);

  // A client that would wait out the delay: once the service holds its
  // request, stopping the service ends it before the delay could have.
  service.script("GET", "/uploader/events", slow);
  const auto sent = std::chrono::steady_clock::now();
  std::thread waiting([&] { events(60000); });
  while (service.request_count("GET", "/uploader/events") < 2) std::this_thread::sleep_for(5ms);
  // The wait before this loop lets the count reach 2, which includes the timed-out first request,
  // so the service already holds the second request when it stops. Without that wait, stop could
  // come first and the client would simply fail to connect.
  service.stop();
  waiting.join();
  // Less than 30 s in all shows that stop cut the held request short instead of waiting out its
  // delay.
  EXPECT_LT(std::chrono::steady_clock::now() - sent, slow.delay);
}

TEST_F(Faults, ProcessedRequestWhoseAnswerIsLostIsSkippedWhenSentAgain) {
  std::string path = "/events/" + dev::demo_events()[2].id + "/photos/upload";
  auto lost = dev::ScriptedAnswer::no_answer();
  // With process set, the service handles the upload and stores the photo, then drops the
  // connection as no_answer does.
  lost.process = true;
  service.script("POST", path, lost);
  std::vector<Part> form = {{"files", "photo bytes", "a.jpg"}, {"quality", "standard"}};
  EXPECT_EQ(post_form(path, form, tokens.access_token).code, CURLE_GOT_NOTHING);
  ASSERT_EQ(service.photos().size(), 1u);
  // Sending the identical form again finds the stored photo, so the answer lists it under skipped
  // instead of storing a second copy.
  auto again = json_of(post_form(path, form, tokens.access_token));
  EXPECT_EQ(again["skipped"][0]["photo_id"], service.photos()[0].photo_id);
}

TEST_F(Faults, RequestsAreRecordedWithTheirHeaders) {
  http({"GET", api("/auth/me"), {}, {"Authorization: Bearer " + tokens.access_token, "x-client-platform: desktop",
                                     "User-Agent: QuoriloUploader/0.1.6"}});
  auto last = service.last_request("GET", "/auth/me");
  ASSERT_TRUE(last);
  // The header names are looked up in a different case from the one sent, so lookup is expected to
  // ignore case.
  EXPECT_EQ(last->header("authorization"), "Bearer " + tokens.access_token);
  EXPECT_EQ(last->header("X-Client-Platform"), "desktop");
  EXPECT_EQ(last->header("user-agent"), "QuoriloUploader/0.1.6");
  EXPECT_EQ(last->status, 200);
}

// Broken or hostile requests get an answer, and the service stays up.
TEST_F(Faults, MalformedRequestsAreRefusedWithoutHarm) {
  std::string upload = api("/events/" + dev::demo_events()[0].id + "/photos/upload");
  std::string bearer = "Authorization: Bearer " + tokens.access_token;
  struct Case {
    HttpCall call;
    long status;
  };
  // In order: multipart with no part headers, a form cut off after 60 bytes, JSON sent to the form
  // endpoint, a form without any file part, a string with bytes that are not valid UTF-8,
  // unterminated JSON, 2 MiB of braces (over the size limit, so 413), 200,000 unclosed brackets,
  // the same depth balanced, GET on a POST-only route, an unknown path, and a non-Bearer
  // credential.
  std::vector<Case> cases = {
      {{"POST", upload, "--x\r\nno headers", {multipart_type(), bearer}}, 400},
      {{"POST", upload, multipart_body({{"files", "p", "a.jpg"}}).substr(0, 60), {multipart_type(), bearer}}, 400},
      {{"POST", upload, "{}", {"Content-Type: application/json", bearer}}, 400},
      {{"POST", upload, multipart_body({{"quality", "hd"}}), {multipart_type(), bearer}}, 400},
      {{"POST", api("/auth/refresh"), "{\"refresh_token\": \"\xff\xfe\"}", {}}, 400},
      {{"POST", api("/auth/refresh"), "[1,2", {}}, 400},
      {{"POST", api("/auth/refresh"), std::string(2 * 1024 * 1024, '{'), {}}, 413},
      {{"POST", api("/auth/refresh"), std::string(200 * 1000, '['), {}}, 400},
      {{"POST", api("/auth/refresh"), std::string(200 * 1000, '[') + std::string(200 * 1000, ']'), {}}, 400},
      {{"GET", api("/events/x/photos/upload"), {}, {bearer}}, 405},
      {{"GET", api("/nothing/here"), {}, {bearer}}, 404},
      {{"GET", api("/auth/me"), {}, {"Authorization: Basic abc"}}, 401},
  };
  for (const auto& c : cases) {
    // The failure message names the method, the URL and the first 40 bytes of the body, because
    // many cases share one URL.
    EXPECT_EQ(http(c.call).status, c.status) << c.call.method << " " << c.call.url << " " << c.call.body.substr(0, 40);
  }
  // After every refusal the service still answers a normal request.
  EXPECT_EQ(events().status, 200);
}

// A plain TEST and not the Faults fixture, because data_dir has to be set before the service is
// built and started.
TEST(DataFolder, KeepsRequestsWithoutTokensAndTheUploadedFiles) {
  TempDir dir;
  dev::Options options;
  options.data_dir = dir.path();
  dev::DevService service(options);
  ASSERT_TRUE(service.start());
  std::string api = service.base_url() + "/api/v1";
  auto tokens = service.issue_tokens();
  auto event = dev::demo_events()[2];

  auto reply = http({"POST", api + "/events/" + event.id + "/photos/upload",
                     multipart_body({{"files", "jpeg bytes", "a.jpg"}, {"quality", "standard"}}),
                     {multipart_type(), "Authorization: Bearer " + tokens.access_token}});
  // The returned photo id names the stored file: events/<event id>/<photo id>.jpg under data_dir.
  std::string id = nlohmann::json::parse(reply.body)["photos"][0]["id"];
  // A second logged request, which carries the refresh token in its body rather than in a header.
  http({"POST", api + "/auth/refresh", nlohmann::json{{"refresh_token", tokens.refresh_token}}.dump()});

  EXPECT_EQ(read_file(dir.path() / "events" / event.id / (id + ".jpg")), "jpeg bytes");
  std::string log = read_file(dir.path() / "requests.jsonl");
  // Neither token may appear in the log. The first line only records that a bearer was present.
  EXPECT_EQ(log.find(tokens.access_token), std::string::npos);
  EXPECT_EQ(log.find(tokens.refresh_token), std::string::npos);
  auto first = nlohmann::json::parse(log.substr(0, log.find('\n')));
  EXPECT_EQ(first["bearer"], true);
  // Each text field is logged as a [name, value] pair, and each file by its size: "jpeg bytes" is
  // 10 bytes.
  EXPECT_EQ(first["fields"][0], nlohmann::json::array({"quality", "standard"}));
  EXPECT_EQ(first["files"][0]["size"], 10);
  // One line per request: the upload and the refresh give exactly 2 newlines.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
}

}  // namespace
}  // namespace quorilo::test
