// The whole road through the real program code: the driver binary as a
// subprocess, the development service on 127.0.0.1, real JPEG files.

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "api/http_client.h"
#include "dev_service.h"
#include "driver_process.h"
#include "queue/queue_db.h"
#include "queue/statement.h"
#include "shared/server_identity.h"
#include "support/temp_dir.h"
#include "test_photos.h"

namespace quorilo::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kEventId = "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b";

dev::Options service_options() {
  dev::Event event;
  event.id = kEventId;
  event.name = "Beach Day";
  event.originals_ok = true;
  dev::Options options;
  options.events = std::vector<dev::Event>{event};
  return options;
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service.start()); }

  std::unique_ptr<DriverProcess> start_driver() {
    return std::make_unique<DriverProcess>(service.base_url(), dir / "data");
  }

  // Signs in by device code, approved on the service for the account
  // (empty: the primary).
  void approve_sign_in(DriverProcess& driver, std::string_view account_id = {}) {
    Json link = driver.call("start_sign_in");
    ASSERT_TRUE(link.is_object()) << link.dump();
    ASSERT_EQ(service.approve_device_codes(link["user_code"].get<std::string>(), account_id), 1);
    ASSERT_EQ(driver.call("poll_sign_in", {{"deviceCode", link["device_code"]}}), "done");
  }

  // Signs in to the primary account and binds it.
  void sign_in(DriverProcess& driver) {
    approve_sign_in(driver);
    Json status = driver.call("status");
    ASSERT_EQ(status["signed_in"], true) << status.dump();
  }

  // A request the service only records: what a scripted answer held
  // `after` it waits for.
  void tell_service(const std::string& path) {
    ASSERT_TRUE(HttpClient().send(HttpRequest{"POST", service.base_url() + "/api/v1" + path, {}, RequestBody::none()}));
  }

  // `count` photos of a few hundred kilobytes each in `folder`.
  std::vector<fs::path> make_photos(const fs::path& folder, int count, int width = 900, int height = 700) {
    std::vector<fs::path> paths;
    for (int i = 0; i < count; ++i) {
      paths.push_back(folder / ("photo-" + std::to_string(i) + ".jpg"));
      write_jpeg(paths.back(), width, height, static_cast<uint32_t>(i + 1));
    }
    return paths;
  }

  // Scans the folder and queues what it found; answers add_photos' answer.
  Json add_folder(DriverProcess& driver, const fs::path& folder, const std::string& quality,
                  const Json& event = {{"id", kEventId}, {"name", "Beach Day"}}) {
    Json scan = driver.call("scan_photos", {{"paths", {folder.string()}}});
    EXPECT_TRUE(scan.is_object()) << scan.dump();
    return driver.call("add_photos", {{"eventId", event["id"]},
                                      {"eventName", event["name"]},
                                      {"quality", quality},
                                      {"files", scan["files"]},
                                      {"unsupported", scan["unsupported"]},
                                      {"source", scan["source"]},
                                      {"watchFolder", nullptr},
                                      {"audienceIds", Json::array()}});
  }

  static Json first_job(DriverProcess& driver) {
    Json view = driver.call("queue_view");
    return view.is_object() && !view["jobs"].empty() ? view["jobs"][0] : Json();
  }

  // Waits until the first job has every photo in the gallery (and, with
  // originals, every original sent).
  static bool wait_all_sent(DriverProcess& driver, int64_t count, bool originals,
                            std::chrono::milliseconds limit = 60s) {
    return driver.wait_until(
        [&] {
          Json job = first_job(driver);
          return job.is_object() && job["in_gallery"] == count && (!originals || job["originals_done"] == count);
        },
        limit);
  }

  // The service holds each photo once, with its original byte for byte.
  void expect_service_holds(const std::vector<fs::path>& paths) {
    auto photos = service.photos();
    ASSERT_EQ(photos.size(), paths.size());
    std::set<std::string> expected, received;
    for (const auto& p : paths) expected.insert(file_sha256(p) + "/" + std::to_string(fs::file_size(p)));
    for (const auto& photo : photos) {
      EXPECT_EQ(photo.event_id, kEventId);
      EXPECT_GT(photo.size, 0u);
      EXPECT_TRUE(photo.original_received) << photo.file_name;
      EXPECT_EQ(photo.announced_original_sha256, photo.original_sha256) << photo.file_name;
      received.insert(photo.original_sha256 + "/" + std::to_string(photo.original_size));
    }
    EXPECT_EQ(received, expected);
  }

  // The photo file name of every upload request the service read, in order.
  std::vector<std::string> uploaded_file_names(const std::string& upload_path) const {
    std::vector<std::string> names;
    for (const auto& request : service.requests())
      if (request.method == "POST" && request.path == "/api/v1" + upload_path)
        names.push_back(request.files.empty() ? "" : request.files[0].file_name);
    return names;
  }

  // The first column of each row a query finds in the driver's queue.
  std::vector<std::string> queue_rows(const std::string& sql) const {
    const fs::path file = dir / "data" / queue_file_name(server_identity(service.base_url()));
    sqlite3* raw = nullptr;
    sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    QueueDb db(raw);
    auto connection = db.lock();
    std::vector<std::string> rows;
    auto stmt = Statement::prepare(connection, sql);
    if (!stmt) return rows;
    for (auto row = stmt->step(); row && *row; row = stmt->step()) rows.push_back(stmt->text_or_empty(0));
    return rows;
  }

  // How many files the driver's queue shows on their way to the service.
  int64_t files_being_sent() const {
    auto rows = queue_rows("SELECT COUNT(*) FROM files WHERE status IN ('sending', 'original_sending')");
    return rows.empty() ? -1 : std::stoll(rows[0]);
  }

  // Each file's account and status, in the order they were added.
  std::vector<std::string> files() const {
    return queue_rows("SELECT j.account_id || ' ' || f.status FROM files f JOIN jobs j ON j.id = f.job_id ORDER BY f.id");
  }

  std::vector<std::string> bound_account() const { return queue_rows("SELECT value FROM prefs WHERE key = 'account'"); }

  TempDir dir;
  dev::DevService service{service_options()};
};

TEST_F(EndToEnd, SignInAddAFolderOfOriginalsAndEverythingArrivesOnce) {
  auto driver = start_driver();
  EXPECT_EQ(driver->call("status")["signed_in"], false);
  sign_in(*driver);
  auto paths = make_photos(dir / "photos", 6);
  ASSERT_EQ(add_folder(*driver, dir / "photos", "original"), 6);

  ASSERT_TRUE(wait_all_sent(*driver, 6, true)) << driver->transcript();
  expect_service_holds(paths);

  ASSERT_TRUE(driver->wait_events("all-finished", 1)) << driver->transcript();
  Json finished = driver->events("all-finished")[0];
  EXPECT_EQ(finished["added"], 6);
  EXPECT_EQ(finished["originals"], 6);
  EXPECT_EQ(finished["events"], Json::array({"Beach Day"}));
  // The cycles after the report announce it no more: a photo added now is
  // sent, reported and announced on its own.
  const Json job = first_job(*driver);
  write_jpeg(dir / "later" / "photo.jpg", 800, 600, 1);
  ASSERT_EQ(add_folder(*driver, dir / "later", "standard"), 1);
  ASSERT_TRUE(driver->wait_events("all-finished", 2)) << driver->transcript();
  EXPECT_EQ(driver->events("all-finished")[1]["added"], 1);
  const auto reports = service.finished_reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1]["batches"][0]["count"], 1);
  EXPECT_EQ(driver->call("job_details", {{"jobId", job["id"]}}), Json::array());

  driver->close_input();
  EXPECT_EQ(driver->wait_exit(), 0);
}

TEST_F(EndToEnd, KilledWhileUploadingThenRestartedSendsEveryPhotoOnce) {
  auto driver = start_driver();
  sign_in(*driver);
  // The first three uploads are stored but their answers come late, so the
  // kill lands while they are in flight and the service already has them.
  service.script("POST", std::string("/events/") + kEventId + "/photos/upload",
                 {.status = 200, .body = "{}", .delay = 10s, .process = true}, 3);
  auto paths = make_photos(dir / "photos", 8);
  ASSERT_EQ(add_folder(*driver, dir / "photos", "original"), 8);
  ASSERT_TRUE(driver->wait_until([&] { return service.photos().size() >= 3; }, 30s));
  driver->kill_now();
  service.clear_scripts();

  driver = start_driver();
  ASSERT_TRUE(wait_all_sent(*driver, 8, true)) << driver->transcript();
  expect_service_holds(paths);
  Json job = first_job(*driver);
  EXPECT_EQ(job["skipped"], 0);
  EXPECT_EQ(job["failed"], 0);
  EXPECT_EQ(job["originals_left"], 0);
}

TEST_F(EndToEnd, RouterRejectionsReachTheCallerUnchanged) {
  auto driver = start_driver();
  struct Case {
    const char* cmd;
    Json args;
    const char* rejection;
  };
  const Case cases[] = {
      {"status ", Json::object(), "Command status  not found"},
      {"Status", Json::object(), "Command Status not found"},
      {"cancel_job", Json::object(),
       "invalid args `jobId` for command `cancel_job`: command cancel_job missing required key jobId"},
      {"cancel_job", {{"jobId", "7"}},
       "invalid args `jobId` for command `cancel_job`: invalid type: string \"7\", expected i64"},
      {"job_details", {{"jobId", 7.5}},
       "invalid args `jobId` for command `job_details`: invalid type: floating point `7.5`, expected i64"},
      {"set_paused", {{"paused", 1}},
       "invalid args `paused` for command `set_paused`: invalid type: integer `1`, expected a boolean"},
      {"poll_sign_in", Json::object(),
       "invalid args `deviceCode` for command `poll_sign_in`: command poll_sign_in missing required key deviceCode"},
      {"scan_photos", {{"paths", {"a", 1}}},
       "invalid args `paths` for command `scan_photos`: invalid type: integer `1`, expected a string"},
      {"add_photos", {{"eventId", "e"}, {"quality", "hd"}},
       "invalid args `eventName` for command `add_photos`: command add_photos missing required key eventName"},
      {"add_photos",
       {{"eventId", "e"}, {"eventName", "E"}, {"quality", "hd"}, {"files", {"/x.jpg"}}, {"unsupported", Json::array()},
        {"source", "s"}},
       "invalid args `audienceIds` for command `add_photos`: command add_photos missing required key audienceIds"},
  };
  for (const auto& c : cases) EXPECT_EQ(driver->rejection(c.cmd, c.args), c.rejection) << c.cmd;
  EXPECT_EQ(driver->call("queue_view")["paused"], false);  // the rejected set_paused changed nothing

  driver->send_line(R"({"id":1,"cmd":"queue_view","args":{"x":)" + std::string(100000, '[') +
                    std::string(100000, ']') + "}}");
  EXPECT_EQ(driver->call("queue_view")["paused"], false);  // the driver lives on
  driver->send_line("not json");
  driver->close_input();
  EXPECT_EQ(driver->wait_exit(), 0);
  EXPECT_NE(driver->transcript().find(R"({"id":null,"ok":false,"error":"a request is one JSON object per line"})"),
            std::string::npos);
  EXPECT_NE(driver->transcript().find(R"({"id":null,"ok":false,"error":"a request nests deeper than 64 levels"})"),
            std::string::npos);
}

TEST_F(EndToEnd, ARefusedAccessTokenIsRefreshedOnce) {
  auto driver = start_driver();
  sign_in(*driver);
  service.expire_access_tokens();
  auto paths = make_photos(dir / "photos", 3);
  ASSERT_EQ(add_folder(*driver, dir / "photos", "original"), 3);
  ASSERT_TRUE(wait_all_sent(*driver, 3, true)) << driver->transcript();
  EXPECT_EQ(service.request_count("POST", "/auth/refresh"), 1);
  expect_service_holds(paths);
}

// The refresh is refused only once every photo holding an upload permit has
// been on its way once with a refused token; so when "signed-out" comes,
// the service has taken every upload request the program may ever have
// begun, and none may follow: not another try, and not the photo that was
// still waiting for a permit. Only the uploads are refused: the scheduler
// may still be asking who the account is when the photos are added, and a
// refresh of its own would take the refusal that waits for the uploads.
TEST_F(EndToEnd, ARefusedRefreshSignsOutAndSendsNothingMore) {
  auto driver = start_driver();
  sign_in(*driver);
  service.revoke_refresh_tokens();
  const std::string upload = std::string("/events/") + kEventId + "/photos/upload";
  constexpr int kPermits = 3;
  service.script("POST", upload, dev::ScriptedAnswer::json(401, {{"detail", "Token expired"}}), kPermits);
  dev::ScriptedAnswer refused = dev::ScriptedAnswer::json(401, {{"detail", "Refresh token revoked"}});
  refused.after = dev::RequestsOf{"POST", upload, kPermits};
  service.script("POST", "/auth/refresh", refused);
  make_photos(dir / "photos", kPermits + 1);
  ASSERT_EQ(add_folder(*driver, dir / "photos", "standard"), kPermits + 1);
  ASSERT_TRUE(driver->wait_events("signed-out", 1)) << driver->transcript();

  // What the service had taken when the program signed out: each photo that
  // held a permit, once. Nothing else could be on its way: the last photo
  // waits for a permit, and the others wait for the refused refresh.
  const std::vector<std::string> taken = uploaded_file_names(upload);
  EXPECT_EQ(taken.size(), size_t{kPermits});
  EXPECT_EQ(std::set<std::string>(taken.begin(), taken.end()).size(), taken.size());

  // The end: no photo is being sent any more; no upload request came since.
  ASSERT_TRUE(driver->wait_until([&] { return files_being_sent() == 0; })) << driver->transcript();
  EXPECT_EQ(uploaded_file_names(upload), taken);
  EXPECT_TRUE(service.photos().empty());
  EXPECT_EQ(driver->events("signed-out").size(), 1u);
  EXPECT_EQ(driver->call("status")["signed_in"], false);
}

TEST_F(EndToEnd, FullStorageHoldsThePhotosWithOneNotice) {
  auto driver = start_driver();
  sign_in(*driver);
  service.set_storage_used(service_options().storage_limit);
  make_photos(dir / "photos", 4);
  ASSERT_EQ(add_folder(*driver, dir / "photos", "original"), 4);
  ASSERT_TRUE(driver->wait_until([&] { return first_job(*driver)["photos_held"] == 4; }, 30s))
      << driver->transcript();
  // Every pass is over: the first one's notice came before its own photo
  // was held, and the answer that counted four came after every event.
  ASSERT_EQ(driver->events("storage-full").size(), 1u) << driver->transcript();
  EXPECT_TRUE(driver->events("storage-full")[0].contains("message"));
  EXPECT_TRUE(service.photos().empty());
}

TEST_F(EndToEnd, ADamagedPhotoFailsWhileTheOthersGoThrough) {
  auto driver = start_driver();
  sign_in(*driver);
  auto paths = make_photos(dir / "photos", 3);
  // Complete as far as the readiness check can tell (it ends in FF D9), but no photo.
  write_file(dir / "photos" / "broken.jpg", std::string("\xff\xd8\xff\xe0 not really a photo \xff\xd9", 27));
  ASSERT_EQ(add_folder(*driver, dir / "photos", "standard"), 4);
  ASSERT_TRUE(driver->wait_until(
      [&] {
        Json job = first_job(*driver);
        return job["in_gallery"] == 3 && job["failed"] == 1;
      },
      60s))
      << driver->transcript();
  Json failures = driver->call("queue_view")["failures"];
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0]["name"], "broken.jpg");
  EXPECT_FALSE(failures[0]["error"].get<std::string>().empty());
  EXPECT_EQ(service.photos().size(), 3u);
}

// A connection that gives no answer, and a busy service, each hold every
// upload off for 30 s; the photos then go through.
class Outage : public EndToEnd, public ::testing::WithParamInterface<bool> {};

TEST_P(Outage, HoldsOffThenRecovers) {
  auto driver = start_driver();
  sign_in(*driver);
  const bool busy = GetParam();
  service.script("POST", std::string("/events/") + kEventId + "/photos/upload",
                 busy ? dev::ScriptedAnswer::json(503, {{"detail", "busy"}}) : dev::ScriptedAnswer::no_answer(),
                 // libcurl sends a request once more by itself when a reused
                 // connection closes without an answer; that one is dropped too.
                 busy ? 1 : 2);
  auto paths = make_photos(dir / "photos", 2);
  ASSERT_EQ(add_folder(*driver, dir / "photos", "standard"), 2);
  // The row that failed waits; nothing is claimed until the hold-off ends.
  ASSERT_TRUE(driver->wait_until([&] { return first_job(*driver)["waiting"] >= 1; })) << driver->transcript();
  auto failed_at = std::chrono::steady_clock::now();
  EXPECT_TRUE(wait_all_sent(*driver, 2, false, 60s)) << driver->transcript();
  EXPECT_GE(std::chrono::steady_clock::now() - failed_at, 25s);
  EXPECT_EQ(service.photos().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, Outage, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Busy" : "NoAnswer"; });

// The person switches from the primary account (A) to the other one (B)
// while something of A's is still out: the scheduler's own look at the
// account after a restart, the page's `status`, or A's uploads, whose
// refusal (401) would have their token refreshed. The service holds that
// answer until the switch is done; the scheduler's requests are cut at the
// sign-out. Whatever comes of them decides nothing: A's photos wait in A's
// job for A's next sign-in, nothing of A's reaches the service under B, and
// the program works for B.
enum class StillOut { kSchedulersLookup, kStatus, kUploads };

class SwitchWhile : public EndToEnd, public ::testing::WithParamInterface<StillOut> {
 protected:
  // Signs out, then in as B by device code.
  void switch_to_b(DriverProcess& driver) {
    ASSERT_EQ(driver.call("sign_out"), Json(nullptr));
    approve_sign_in(driver, dev::other_account().id);
  }
};

TEST_P(SwitchWhile, AnAnswerOfTheAccountLeftDecidesNothing) {
  const StillOut still_out = GetParam();
  const dev::Account a = dev::primary_account(), b = dev::other_account();
  const std::string upload = std::string("/events/") + kEventId + "/photos/upload";
  auto driver = start_driver();
  sign_in(*driver);
  make_photos(dir / "photos", 3);
  if (still_out != StillOut::kUploads) driver->call("set_paused", {{"paused", true}});
  ASSERT_EQ(add_folder(*driver, dir / "photos", "standard"), 3);

  // The answer held until the test says the switch is done.
  const dev::RequestsOf switched{"POST", "/switched", 1};
  dev::ScriptedAnswer a_is_signed_in = dev::ScriptedAnswer::json(
      200, {{"id", a.id}, {"name", a.name}, {"email", a.email}, {"account_type", a.account_type},
            {"face_processing_consent", nullptr}});
  a_is_signed_in.after = switched;
  const int lookups = service.request_count("GET", "/auth/me");
  int64_t status_asked = 0;
  switch (still_out) {
    case StillOut::kSchedulersLookup:
      // After a restart, uploads resume by asking who the account is.
      driver->close_input();
      ASSERT_EQ(driver->wait_exit(), 0);
      driver = start_driver();
      service.script("GET", "/auth/me", a_is_signed_in);
      driver->call("set_paused", {{"paused", false}});
      ASSERT_TRUE(driver->wait_until([&] { return service.request_count("GET", "/auth/me") == lookups + 1; }));
      break;
    case StillOut::kStatus:
      service.script("GET", "/auth/me", a_is_signed_in);
      status_asked = driver->send("status");
      ASSERT_TRUE(driver->wait_until([&] { return service.request_count("GET", "/auth/me") == lookups + 1; }));
      break;
    case StillOut::kUploads: {
      dev::ScriptedAnswer refused = dev::ScriptedAnswer::json(401, {{"detail", "Token expired"}});
      refused.after = switched;
      service.script("POST", upload, refused, 3);
      ASSERT_TRUE(driver->wait_until([&] { return service.request_count("POST", upload) == 3; }));
      break;
    }
  }

  switch_to_b(*driver);
  Json status = driver->call("status");
  EXPECT_EQ(status["user_id"], b.id) << status.dump();
  tell_service("/switched");

  // Whatever A's request would make the program do is done: the status
  // asked is answered; or the scheduler, its look at the account or the
  // uploads held cut short at the sign-out, went on for B, whose own photo
  // goes out.
  if (still_out == StillOut::kStatus) {
    Json late = driver->answer(status_asked);
    EXPECT_EQ(late["value"]["user_id"], b.id) << late.dump();
    EXPECT_EQ(late["value"]["name"], b.name) << late.dump();
  } else {
    const Json b_event = driver->call("list_events").at(0);
    make_photos(dir / "b", 1, 640, 480);
    ASSERT_EQ(add_folder(*driver, dir / "b", "standard", b_event), 1);
    ASSERT_TRUE(driver->wait_until([&] { return service.photos().size() == 1 && files_being_sent() == 0; }))
        << driver->transcript();
  }

  // A's photos wait in A's job, none sent under B, and B is the account bound.
  const std::vector<std::string> rows = files();
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 3), std::vector<std::string>(3, a.id + " queued"))
      << driver->transcript();
  EXPECT_EQ(service.request_count("POST", upload), still_out == StillOut::kUploads ? 3 : 0);
  for (const auto& photo : service.photos()) EXPECT_EQ(photo.account_id, b.id);
  EXPECT_EQ(bound_account(), std::vector<std::string>{b.id});
  EXPECT_EQ(driver->call("status")["user_id"], b.id);
  // What B adds is B's.
  driver->call("set_paused", {{"paused", true}});
  make_photos(dir / "more", 1, 640, 480);
  ASSERT_EQ(add_folder(*driver, dir / "more", "standard"), 1);
  EXPECT_EQ(files().back(), b.id + " queued");
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, SwitchWhile,
                         ::testing::Values(StillOut::kSchedulersLookup, StillOut::kStatus, StillOut::kUploads),
                         [](const auto& info) {
                           switch (info.param) {
                             case StillOut::kSchedulersLookup: return "TheSchedulersLookUp";
                             case StillOut::kStatus: return "Status";
                             case StillOut::kUploads: return "Uploads";
                           }
                           return "";
                         });

// The person signs out while the refused uploads wait for their one token
// refresh, which the service answers with a new pair only once the
// sign-out's logout reached it. The sign-out neither waits for that
// refresh nor sends anything under it, and the late pair decides nothing:
// A's photos wait in A's job, unfailed, and go once A signs in again.
TEST_F(EndToEnd, ASignOutWhileATokenRefreshIsOutFailsNoPhoto) {
  const dev::Account a = dev::primary_account();
  auto driver = start_driver();
  sign_in(*driver);
  driver->call("set_paused", {{"paused", true}});
  make_photos(dir / "photos", 3);
  ASSERT_EQ(add_folder(*driver, dir / "photos", "standard"), 3);
  service.expire_access_tokens();
  dev::ScriptedAnswer late_pair =
      dev::ScriptedAnswer::json(200, {{"access_token", "late-access"}, {"refresh_token", "late-refresh"}});
  late_pair.after = dev::RequestsOf{"POST", "/auth/logout", 1};
  service.script("POST", "/auth/refresh", late_pair);
  driver->call("set_paused", {{"paused", false}});
  ASSERT_TRUE(driver->wait_until([&] { return service.request_count("POST", "/auth/refresh") == 1; }))
      << driver->transcript();

  ASSERT_EQ(driver->call("sign_out"), Json(nullptr));
  EXPECT_EQ(driver->call("status")["signed_in"], false);
  ASSERT_TRUE(driver->wait_until([&] { return files_being_sent() == 0; })) << driver->transcript();
  EXPECT_EQ(files(), std::vector<std::string>(3, a.id + " queued")) << driver->transcript();
  EXPECT_TRUE(service.photos().empty());
  EXPECT_TRUE(driver->events("signed-out").empty());  // the person signed out; nobody was signed out
  EXPECT_EQ(driver->call("status")["signed_in"], false);

  sign_in(*driver);
  // Resuming cuts short the wait for a connection, as the tray's item does.
  driver->call("set_paused", {{"paused", true}});
  driver->call("set_paused", {{"paused", false}});
  EXPECT_TRUE(wait_all_sent(*driver, 3, false)) << driver->transcript();
  EXPECT_EQ(first_job(*driver)["failed"], 0);
}

// A sign-out holds on this computer once it has answered, whatever the
// service does with the logout: it is answered late (after everything
// below was checked), or not before the program is killed. The answer
// comes before the service's in either case, and neither it, nor a start
// after the kill, finds anyone signed in or sends anything of A's.
enum class Logout { kAnsweredLate, kStillOutAtTheKill };

class SignOutWhileTheLogoutIsOut : public EndToEnd, public ::testing::WithParamInterface<Logout> {};

TEST_P(SignOutWhileTheLogoutIsOut, HoldsAtOnceAndAfterARestart) {
  const dev::Account a = dev::primary_account();
  const std::string upload = std::string("/events/") + kEventId + "/photos/upload";
  auto driver = start_driver();
  sign_in(*driver);
  driver->call("set_paused", {{"paused", true}});
  make_photos(dir / "photos", 3);
  ASSERT_EQ(add_folder(*driver, dir / "photos", "standard"), 3);
  dev::ScriptedAnswer logout = dev::ScriptedAnswer::json(204, nullptr);
  logout.after = dev::RequestsOf{"POST", "/logout-answered", 1};
  service.script("POST", "/auth/logout", logout);

  ASSERT_EQ(driver->call("sign_out"), Json(nullptr));
  EXPECT_EQ(driver->call("status")["signed_in"], false);
  EXPECT_EQ(driver->call("queue_view")["jobs"], Json::array());
  EXPECT_TRUE(bound_account().empty());
  EXPECT_FALSE(fs::exists(dir / "data" / "session.json"));
  driver->call("set_paused", {{"paused", false}});
  ASSERT_TRUE(driver->wait_until([&] { return service.request_count("POST", "/auth/logout") == 1; }));
  if (GetParam() == Logout::kAnsweredLate) {
    tell_service("/logout-answered");
    EXPECT_EQ(driver->call("status")["signed_in"], false);
  }

  driver->kill_now();
  const int lookups = service.request_count("GET", "/auth/me");
  driver = start_driver();
  EXPECT_EQ(driver->call("status")["signed_in"], false);
  EXPECT_EQ(service.request_count("GET", "/auth/me"), lookups);
  EXPECT_TRUE(bound_account().empty());
  EXPECT_EQ(files(), std::vector<std::string>(3, a.id + " queued"));
  EXPECT_EQ(service.request_count("POST", upload), 0);
  if (GetParam() == Logout::kStillOutAtTheKill) tell_service("/logout-answered");
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, SignOutWhileTheLogoutIsOut,
                         ::testing::Values(Logout::kAnsweredLate, Logout::kStillOutAtTheKill),
                         [](const auto& info) {
                           return info.param == Logout::kAnsweredLate ? "AnsweredLate" : "StillOutAtTheKill";
                         });

// B signs in over A without a sign-out (as the driver allows, and the
// ticket switch does), and the service names B's account only later. Until
// it does, nothing is filed under an account: photos added meanwhile are
// refused with the usual sentence, live and after a restart (which must not
// bind A's stored account to B's session). Once B is named, what is added
// is B's.
class NewSignInWhileTheLookUpIsOut : public EndToEnd, public ::testing::WithParamInterface<bool> {};

TEST_P(NewSignInWhileTheLookUpIsOut, FilesNothingUnderTheAccountBefore) {
  const bool restart = GetParam();
  const dev::Account a = dev::primary_account(), b = dev::other_account();
  auto driver = start_driver();
  sign_in(*driver);
  ASSERT_EQ(bound_account(), std::vector<std::string>{a.id});
  driver->call("set_paused", {{"paused", true}});

  dev::ScriptedAnswer b_is_signed_in = dev::ScriptedAnswer::json(
      200, {{"id", b.id}, {"name", b.name}, {"email", b.email}, {"account_type", b.account_type},
            {"face_processing_consent", nullptr}});
  b_is_signed_in.after = dev::RequestsOf{"POST", "/named", 1};
  // One for each start's look at the account.
  service.script("GET", "/auth/me", b_is_signed_in, restart ? 2 : 1);
  int lookups = service.request_count("GET", "/auth/me");
  approve_sign_in(*driver, b.id);
  driver->call("set_paused", {{"paused", false}});
  ASSERT_TRUE(driver->wait_until([&] { return service.request_count("GET", "/auth/me") == lookups + 1; }));
  if (restart) {
    driver->kill_now();
    driver = start_driver();
    ASSERT_TRUE(driver->wait_until([&] { return service.request_count("GET", "/auth/me") == lookups + 2; }));
  }

  make_photos(dir / "photos", 2);
  EXPECT_EQ(add_folder(*driver, dir / "photos", "standard"),
            "error: Not signed in yet: wait a moment and try again.");
  EXPECT_TRUE(files().empty());
  EXPECT_TRUE(bound_account().empty());

  tell_service("/named");
  ASSERT_TRUE(driver->wait_until([&] { return bound_account() == std::vector<std::string>{b.id}; }))
      << driver->transcript();
  driver->call("set_paused", {{"paused", true}});
  ASSERT_EQ(add_folder(*driver, dir / "photos", "standard"), 2);
  EXPECT_EQ(files(), std::vector<std::string>(2, b.id + " queued"));
  EXPECT_EQ(driver->call("status")["user_id"], b.id);
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, NewSignInWhileTheLookUpIsOut, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "AcrossARestart" : "Live"; });

}  // namespace
}  // namespace quorilo::test
