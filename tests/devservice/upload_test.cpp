/*
 * Exercises the photo upload endpoints of the development service. A first pass sends a preview
 * and announces the original by its digest and size; a later upload sends the original itself. It
 * also checks duplicate skipping, the refusal words the uploader sorts by, storage limits, size
 * limits, sub-events, escaped ids and finished reports. Test bytes are random but seeded, so every
 * run sends the same data. The original in the main test is salted with pieces of the form
 * boundary, to catch a multipart reader that splits on less than a full delimiter. Uploads picks a
 * group event and an event without originals from the demo events, and send_preview builds the
 * first-pass form that the tests vary.
 */
#include <random>

#include "service_fixture.h"
#include "support/sha256_hex.h"

namespace quorilo::test {
namespace {

std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  // Each byte is the low 8 bits of one 32-bit draw, so a given seed always gives the same bytes.
  for (auto& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

// Bytes full of what a careless multipart reader mistakes for a boundary.
std::string boundary_like_bytes(std::size_t size) {
  std::string bytes = random_bytes(size, 7);
  // A line break, two dashes and the first 20 characters of the boundary: 24 bytes that begin like
  // a delimiter but never complete one.
  std::string trap = std::string("\r\n--") + std::string(kBoundary).substr(0, 20);
  // Traps overwrite bytes in place, so the size is unchanged, and each one fits wholly inside the
  // buffer. For 3,000,000 bytes they start at 100, 4,193, and so on up to 100 + 732 × 4,093 =
  // 2,996,176, which makes 733 traps.
  for (std::size_t at = 100; at + trap.size() < size; at += 4093) bytes.replace(at, trap.size(), trap);
  return bytes;
}

// The digest the tests expect, computed apart from the service.
std::string sha256_of(const std::string& bytes) {
  // Hashes the bytes as a span of unsigned bytes with the test's own SHA-256, so a fault in the
  // service's hashing cannot hide itself.
  return test::sha256_hex({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

class Uploads : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    tokens = service.issue_tokens();
    // If several demo events match, the last one wins. If none match, the member stays
    // default-constructed.
    for (const auto& event : dev::demo_events()) {
      if (event.is_group) group = event;
      if (!event.originals_ok) no_originals = event;
    }
  }

  std::string upload_path(const dev::Event& event) const { return "/events/" + event.id + "/photos/upload"; }
  std::string original_path(const dev::Event& event, const std::string& photo_id) const {
    return "/events/" + event.id + "/photos/" + photo_id + "/original";
  }

  HttpReply send_preview(const dev::Event& event, const std::string& preview, const std::string& original,
                         std::vector<Part> extra = {}) {
    // The announced sha256 and size are stored with the preview, and the original sent later must
    // match both.
    std::vector<Part> parts = {{"files", preview, "IMG_0042.jpg"},
                               {"quality", "original"},
                               {"original_later", "true"},
                               {"original_sha256", sha256_of(original)},
                               {"original_size", std::to_string(original.size())}};
    parts.insert(parts.end(), extra.begin(), extra.end());
    return post_form(upload_path(event), parts, tokens.access_token);
  }

  dev::Tokens tokens;
  dev::Event group;
  dev::Event no_originals;
};

TEST_F(Uploads, FirstPassThenOriginalAreKeptWithTheirFieldsAndGrowTheStorage) {
  std::string preview = random_bytes(300'000, 1);
  std::string original = boundary_like_bytes(3'000'000);
  auto before = service.storage_used();
  const auto& member = group.members[1];

  auto first = send_preview(group, preview, original,
                            {{"client_taken_at", "2024-06-01T14:03:22"},
                             {"sub_event_id", group.sub_events[0].id},
                             {"visibility", "restricted"},
                             {"audience_user_ids", group.members[0].id},
                             {"audience_user_ids", member.id}});
  ASSERT_EQ(first.status, 200) << first.body;
  std::string photo_id = json_of(first)["photos"][0]["id"];

  auto photo = service.photo(photo_id);
  ASSERT_TRUE(photo);
  EXPECT_EQ(photo->event_id, group.id);
  EXPECT_EQ(photo->file_name, "IMG_0042.jpg");
  EXPECT_EQ(photo->sha256, sha256_of(preview));
  EXPECT_EQ(photo->bytes, preview);
  // The record keeps the text fields only, in the order they were sent and with repeated names
  // kept: the 4 from send_preview plus the 5 extra make 9, and the last one is the second audience
  // id.
  EXPECT_EQ(photo->fields.size(), 9u);
  EXPECT_EQ(photo->fields.back(), (std::pair<std::string, std::string>{"audience_user_ids", member.id}));
  // Only the announced size is known until the second pass, so original_received stays false.
  EXPECT_EQ(photo->announced_original_size, original.size());
  EXPECT_FALSE(photo->original_received);

  auto second = post_form(original_path(group, photo_id), {{"file", original, "IMG_0042.jpg"}},
                          tokens.access_token);
  ASSERT_EQ(second.status, 200) << second.body;
  photo = service.photo(photo_id);
  EXPECT_TRUE(photo->original_received);
  EXPECT_EQ(photo->original_sha256, sha256_of(original));
  EXPECT_EQ(photo->original_bytes, original);
  // Usage grows by both byte counts: 300,000 + 3,000,000 = 3,300,000.
  EXPECT_EQ(service.storage_used(), before + static_cast<std::int64_t>(preview.size() + original.size()));

  auto storage = json_of(get("/auth/me/storage", tokens.access_token));
  EXPECT_EQ(storage["pricing_status"]["subscription"]["usage"]["storage_bytes"], service.storage_used());
}

TEST_F(Uploads, SamePhotoAgainIsSkippedAndNotStoredTwice) {
  std::string preview = random_bytes(1000, 2);
  std::string original = random_bytes(5000, 3);
  std::string id = json_of(send_preview(group, preview, original))["photos"][0]["id"];
  auto used = service.storage_used();

  // The same original announced again, even with another preview.
  auto again = json_of(send_preview(group, random_bytes(900, 4), original));
  // The announced original's digest decides that this is a duplicate even though the preview
  // differs. Nothing new is stored, and the existing id is returned under skipped.
  EXPECT_TRUE(again["photos"].empty());
  EXPECT_EQ(again["skipped"][0]["photo_id"], id);
  EXPECT_EQ(service.photos().size(), 1u);
  EXPECT_EQ(service.storage_used(), used);

  // Without an announced original, the preview bytes decide.
  auto plain = [&](const std::string& bytes) {
    return json_of(post_form(upload_path(group), {{"files", bytes, "a.jpg"}, {"quality", "standard"}},
                             tokens.access_token));
  };
  // With no announced original, sending the same preview bytes twice is what makes the second
  // upload a duplicate.
  std::string plain_id = plain("plain photo")["photos"][0]["id"];
  EXPECT_EQ(plain("plain photo")["skipped"][0]["photo_id"], plain_id);
}

TEST_F(Uploads, RefusalsCarryTheWordsTheUploaderSortsBy) {
  std::string original = random_bytes(4000, 5);
  auto detail = [&](const HttpReply& reply) { return json_of(reply)["detail"].get<std::string>(); };

  // An event that does not allow originals is refused with 403. Its detail must not mention
  // storage, so the uploader can tell it apart from full storage.
  auto no_plan = send_preview(no_originals, "p", original);
  EXPECT_EQ(no_plan.status, 403);
  EXPECT_EQ(detail(no_plan).find("storage"), std::string::npos);

  // An audience id that is not a member of the event is refused with 400, and the detail names the
  // audience.
  auto stranger = send_preview(group, "p", original, {{"visibility", "restricted"}, {"audience_user_ids", "who"}});
  EXPECT_EQ(stranger.status, 400);
  EXPECT_NE(detail(stranger).find("audience"), std::string::npos);

  // An unknown sub-event is refused with 404, and so is an unknown event below.
  EXPECT_EQ(send_preview(group, "p", original, {{"sub_event_id", "gone"}}).status, 404);
  EXPECT_EQ(post_form("/events/unknown/photos/upload", {{"files", "p", "a.jpg"}, {"quality", "hd"}},
                      tokens.access_token).status, 404);

  std::string id = json_of(send_preview(group, "p", original))["photos"][0]["id"];
  // An original one byte longer than announced no longer matches the stored size and digest, so it
  // is refused with 409.
  auto changed = post_form(original_path(group, id), {{"file", original + "x", "a.jpg"}}, tokens.access_token);
  EXPECT_EQ(changed.status, 409);
  auto missing = post_form(original_path(group, "no-such-photo"), {{"file", original, "a.jpg"}},
                           tokens.access_token);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(detail(missing), "Photo not found");
}

TEST_F(Uploads, FullStorageRefusesWithAStorageSentence) {
  std::string original = random_bytes(10'000, 6);
  // The limit is 5,000 bytes above current use. The 13-byte preview would fit, but the announced
  // 10,000-byte original would not, so the upload is refused before anything is stored.
  service.set_storage_limit(service.storage_used() + 5'000);

  auto with_original = send_preview(group, "small preview", original);
  EXPECT_EQ(with_original.status, 403);
  EXPECT_NE(json_of(with_original)["detail"].get<std::string>().find("storage"), std::string::npos);

  // Three bytes of room against the 4-byte "four": a plain upload is also checked against the
  // limit.
  service.set_storage_limit(service.storage_used() + 3);
  auto plain = post_form(upload_path(group), {{"files", "four", "a.jpg"}, {"quality", "standard"}},
                         tokens.access_token);
  EXPECT_EQ(plain.status, 403);
  EXPECT_TRUE(service.photos().empty());
}

TEST_F(Uploads, OriginalOverTheLargestSizeIsRefusedAs413) {
  std::string id = json_of(post_form(upload_path(group), {{"files", "p", "a.jpg"}, {"quality", "hd"}},
                                     tokens.access_token))["photos"][0]["id"];
  // One byte over kLargestOriginal is enough to draw 413.
  std::vector<Part> form(1, {"file", std::string(dev::kLargestOriginal + 1, 'x'), "a.jpg"});
  auto answer = post_form(original_path(group, id), form, tokens.access_token);
  EXPECT_EQ(answer.status, 413);
}

TEST_F(Uploads, SubEventsAreCreatedOnlyWhereAllowed) {
  // Creating a sub-event answers 201 with the new sub-event. The check that follows reads the
  // first event listed, expecting it to be the group, whose sub-events must now end with the new
  // one.
  auto created = post_json("/events/" + group.id + "/sub-events", {{"name", "Dinner"}}, tokens.access_token);
  ASSERT_EQ(created.status, 201);
  std::string id = json_of(created)["sub_event"]["id"];
  auto events = json_of(get("/uploader/events", tokens.access_token));
  ASSERT_TRUE(events.is_array());
  EXPECT_EQ(events[0]["sub_events"].back()["id"], id);

  auto refused = post_json("/events/" + no_originals.id + "/sub-events", {{"name", "Start"}}, tokens.access_token);
  EXPECT_EQ(refused.status, 403);
}

TEST_F(Uploads, AnEscapedSlashStaysInsideItsIdSegment) {
  // An event id with a slash in it, sent as %2F, stays one path segment and is not split into two.
  dev::Event odd = group;
  odd.id = "a/b";
  service.set_events({odd});
  auto created = post_json("/events/a%2Fb/sub-events", {{"name", "Dinner"}}, tokens.access_token);
  EXPECT_EQ(created.status, 201);
  // The recorded path and request_count both keep the escape as sent and do not decode it.
  EXPECT_EQ(service.last_request()->path, "/api/v1/events/a%2Fb/sub-events");
  EXPECT_EQ(service.request_count("POST", "/events/a%2Fb/sub-events"), 1);
  // Sent unescaped, the id splits into two segments, which match no route.
  EXPECT_EQ(post_json("/events/a/b/sub-events", {{"name", "Dinner"}}, tokens.access_token).status, 404);
}

TEST_F(Uploads, FinishedReportsAreKeptAndMalformedOnesRefused) {
  // The report is kept as sent and read back equal, including the null visibility and the empty
  // audience list.
  nlohmann::json report = {{"batches",
                            {{{"audience_user_ids", nlohmann::json::array()},
                              {"count", 3},
                              {"event_id", group.id},
                              {"visibility", nullptr}}}}};
  EXPECT_EQ(post_json("/uploader/finished", report, tokens.access_token).status, 200);
  // A batches value that is not a list is refused with 400 and is not kept, so only one report is
  // stored.
  EXPECT_EQ(post_json("/uploader/finished", {{"batches", 1}}, tokens.access_token).status, 400);
  ASSERT_EQ(service.finished_reports().size(), 1u);
  EXPECT_EQ(service.finished_reports()[0], report);
}

}  // namespace
}  // namespace quorilo::test
