// The upload pipeline's calls: the first pass (the prepared photo, with the
// promise of an original), the original itself, and the finished report.
#include <algorithm>
#include <charconv>
#include <variant>

#include "random_ids.h"
#include "service_state.h"

namespace quorilo::dev {
namespace {

// First file part with this field name; a text part of the same name is passed over.
const FormPart* file_part(const Incoming& in, std::string_view name) {
  for (const auto& part : in.parts) {
    if (part.is_file() && part.name == name) return &part;
  }
  return nullptr;
}

// Counts file parts under any field name, so a second file named anything makes upload_photo
// refuse the form.
std::size_t count_files(const Incoming& in) {
  return static_cast<std::size_t>(
      std::count_if(in.parts.begin(), in.parts.end(), [](const FormPart& p) { return p.is_file(); }));
}

std::optional<std::string> text_field(const Incoming& in, std::string_view name) {
  for (const auto& part : in.parts) {
    if (!part.is_file() && part.name == name) return part.content;
  }
  return std::nullopt;
}

// Every text part of this name in form order, for repeated fields such as audience_user_ids.
std::vector<std::string> text_fields(const Incoming& in, std::string_view name) {
  std::vector<std::string> values;
  for (const auto& part : in.parts) {
    if (!part.is_file() && part.name == name) values.push_back(part.content);
  }
  return values;
}

// Exactly 64 lower-case hex digits; an upper-case digest is refused.
bool is_sha256_hex(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// The whole text must be an unsigned decimal: "12a", "-1", "" and values past 2^64-1 give none.
std::optional<std::uint64_t> decimal(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool contains_id(const std::vector<NamedId>& list, std::string_view id) {
  return std::any_of(list.begin(), list.end(), [&](const NamedId& item) { return item.id == id; });
}

// What the first-pass form says besides the photo; an answer when it is
// not acceptable for the event.
struct FirstPassForm {
  // Both are set together, and only when original_later is "true".
  std::optional<std::string> original_sha256;
  std::optional<std::uint64_t> original_size;
};

// Checks run in a fixed order and the first failure answers: quality, then the promised original
// (digest, size, 95 MB limit, the event's plan), then sub-event, visibility and audience. A form
// with a bad quality and an unknown sub-event therefore gets "Unknown quality".
std::variant<FirstPassForm, Answer> read_first_pass_form(const Incoming& in, const Event& event) {
  FirstPassForm form;
  auto quality = text_field(in, "quality");
  if (!quality || (*quality != "standard" && *quality != "hd" && *quality != "original")) {
    return Answer::detail(400, "Unknown quality");
  }
  // Only the exact text "true" promises an original; otherwise the digest and size fields are
  // ignored.
  if (text_field(in, "original_later") == "true") {
    form.original_sha256 = text_field(in, "original_sha256");
    auto size = text_field(in, "original_size");
    form.original_size = size ? decimal(*size) : std::nullopt;
    if (!form.original_sha256 || !is_sha256_hex(*form.original_sha256) || !form.original_size) {
      return Answer::detail(400, "original_later needs original_sha256 and original_size");
    }
    if (*form.original_size > static_cast<std::uint64_t>(kLargestOriginal)) {
      return Answer::detail(400, "The original is too large (over 95 MB)");
    }
    if (!event.originals_ok) return Answer::detail(403, "This event's plan does not keep originals");
  }
  auto sub_event = text_field(in, "sub_event_id");
  if (sub_event && !contains_id(event.sub_events, *sub_event)) {
    return Answer::detail(404, "Sub-event not found");
  }
  auto visibility = text_field(in, "visibility");
  auto audience = text_fields(in, "audience_user_ids");
  if (visibility && *visibility != "faces" && *visibility != "restricted") {
    return Answer::detail(400, "Unknown visibility");
  }
  // An audience requires visibility "restricted", but "restricted" with no audience passes.
  if (!audience.empty() && visibility != "restricted") {
    return Answer::detail(400, "An audience needs the visibility restricted");
  }
  for (const auto& member : audience) {
    if (!contains_id(event.members, member)) return Answer::detail(400, "Unknown audience member");
  }
  return form;
}

// Looks only within one account and event. With a promised original the announced original digest
// decides, otherwise the preview digest, so two photos with the same preview but different
// originals count as different.
const ReceivedPhoto* already_there(const DevService::State& state, const std::string& account_id,
                                   const std::string& event_id, const FirstPassForm& form,
                                   const std::string& preview_sha256) {
  for (const auto& photo : state.photos) {
    if (photo.account_id != account_id || photo.event_id != event_id) continue;
    bool same = form.original_sha256 ? photo.announced_original_sha256 == form.original_sha256
                                     : photo.sha256 == preview_sha256;
    if (same) return &photo;
  }
  return nullptr;
}

}  // namespace

// All checks and changes happen under one lock, so two uploads of the same photo cannot both pass
// already_there. The file goes to disk only after the lock is released, through keep_upload and
// its own lock.
Answer upload_photo(DevService::State& state, Incoming& in) {
  if (!in.multipart) return Answer::detail(400, "Send the photo as a multipart form");
  const FormPart* photo_part = file_part(in, "files");
  std::string preview_sha256 = photo_part ? photo_part->sha256 : std::string();

  std::string photo_id;
  {
    std::lock_guard lock(state.mutex);
    AccountData& account = state.accounts.at(in.account_id);
    Event* event = account.find_event(in.ids[0]);
    if (!event) return Answer::detail(404, "Event not found");
    if (!photo_part) return Answer::detail(400, "No photo in the form");
    if (count_files(in) > 1) return Answer::detail(400, "Send one photo per request");
    if (photo_part->content.empty()) return Answer::detail(400, "The photo is empty");
    auto checked = read_first_pass_form(in, *event);
    if (auto* refusal = std::get_if<Answer>(&checked)) return *refusal;
    const auto& form = std::get<FirstPassForm>(checked);

    // A duplicate still answers 200, with the earlier photo id under "skipped" and nothing stored
    // or counted.
    if (const ReceivedPhoto* known = already_there(state, in.account_id, event->id, form, preview_sha256)) {
      nlohmann::json skipped = {{"photo_id", known->photo_id},
                                {"file_name", photo_part->file_name},
                                {"message", "Already in this event"}};
      return Answer::json(200, {{"photos", nlohmann::json::array()}, {"skipped", {skipped}}});
    }
    auto preview_size = static_cast<std::int64_t>(photo_part->content.size());
    // Room is checked for the preview alone, then for the preview plus the promised original, but
    // only received bytes are counted: limit 100 MB, used 80, a 2 MB preview promising 30 MB
    // passes the first check (82) and fails the second (112).
    if (account.storage_used() + preview_size > account.storage_limit) {
      return Answer::detail(403, "Photo storage is full");
    }
    if (form.original_size &&
        account.storage_used() + preview_size + static_cast<std::int64_t>(*form.original_size) >
            account.storage_limit) {
      return Answer::detail(403, "Not enough photo storage left for the original");
    }

    ReceivedPhoto photo;
    photo.photo_id = photo_id = random_uuid();
    photo.event_id = event->id;
    photo.account_id = in.account_id;
    for (const auto& part : in.parts) {
      if (!part.is_file()) photo.fields.emplace_back(part.name, part.content);
    }
    photo.file_name = photo_part->file_name;
    photo.content_type = photo_part->content_type;
    photo.size = photo_part->content.size();
    photo.sha256 = preview_sha256;
    // Bytes stay in memory only with keep_bytes; main turns it off when a data directory keeps
    // them on disk.
    if (state.options.keep_bytes) photo.bytes = photo_part->content;
    photo.announced_original_sha256 = form.original_sha256;
    photo.announced_original_size = form.original_size;
    state.photos.push_back(std::move(photo));
    account.uploaded += preview_size;
    ++event->photo_count;
  }
  // Previews are stored as <photo id>.jpg whatever their type; keep_upload skips event ids that
  // are not plain file names.
  keep_upload(state, in.ids[0], photo_id + ".jpg", photo_part->content);
  nlohmann::json added = {{"id", photo_id}, {"file_name", photo_part->file_name}};
  return Answer::json(200, {{"photos", {added}}, {"skipped", nlohmann::json::array()}});
}

// Checks in order: event, this account's photo in that event, plan, file present, 95 MB limit, a
// promised original, then exact size and digest. Only after all of them does a repeat answer 200
// without counting the bytes again.
Answer upload_original(DevService::State& state, Incoming& in) {
  if (!in.multipart) return Answer::detail(400, "Send the original as a multipart form");
  const FormPart* part = file_part(in, "file");
  std::string sha256 = part ? part->sha256 : std::string();
  {
    std::lock_guard lock(state.mutex);
    AccountData& account = state.accounts.at(in.account_id);
    Event* event = account.find_event(in.ids[0]);
    if (!event) return Answer::detail(404, "Event not found");
    auto photo = std::find_if(state.photos.begin(), state.photos.end(), [&](const ReceivedPhoto& p) {
      return p.photo_id == in.ids[1] && p.event_id == event->id && p.account_id == in.account_id;
    });
    if (photo == state.photos.end()) return Answer::detail(404, "Photo not found");
    if (!event->originals_ok) return Answer::detail(403, "This event's plan does not keep originals");
    if (!part) return Answer::detail(400, "No file in the form");
    if (part->content.size() > static_cast<std::size_t>(kLargestOriginal)) {
      return Answer::detail(413, "The original is too large (over 95 MB)");
    }
    if (!photo->announced_original_sha256) {
      return Answer::detail(400, "This photo does not wait for an original");
    }
    // An announced digest comes with an announced size, since read_first_pass_form sets both
    // together.
    if (part->content.size() != photo->announced_original_size ||
        sha256 != *photo->announced_original_sha256) {
      return Answer::detail(409, "The original does not match the photo sent before");
    }
    if (photo->original_received) return Answer::json(200, {{"id", photo->photo_id}, {"original", true}});
    auto size = static_cast<std::int64_t>(part->content.size());
    // Usage may have grown since the first pass, so the room is checked again against the current
    // total.
    if (account.storage_used() + size > account.storage_limit) {
      return Answer::detail(403, "Photo storage is full");
    }
    photo->original_received = true;
    photo->original_file_name = part->file_name;
    photo->original_size = part->content.size();
    photo->original_sha256 = sha256;
    if (state.options.keep_bytes) photo->original_bytes = part->content;
    account.uploaded += size;
  }
  // Stored beside the preview as <photo id>.original.
  keep_upload(state, in.ids[0], in.ids[1] + ".original", part->content);
  return Answer::json(200, {{"id", in.ids[1]}, {"original", true}});
}

// Accepts only an object whose batches array holds objects with a string event_id, an integer
// count and an audience_user_ids array; other members pass unchecked and the whole body is kept as
// sent. An empty batches array answers received 0.
Answer finished_report(DevService::State& state, Incoming& in) {
  auto body = json_object_body(in);
  // Without a body the iterator stays default and is never compared, since well_formed tests body
  // first.
  auto batches = body ? body->find("batches") : nlohmann::json::iterator{};
  bool well_formed = body && batches != body->end() && batches->is_array();
  for (const auto& batch : well_formed ? *batches : nlohmann::json::array()) {
    well_formed = well_formed && batch.is_object() && text_member(batch, "event_id") &&
                  batch.contains("count") && batch["count"].is_number_integer() &&
                  batch.contains("audience_user_ids") && batch["audience_user_ids"].is_array();
  }
  if (!well_formed) return Answer::detail(400, "The report could not be read");
  std::size_t count = batches->size();
  std::lock_guard lock(state.mutex);
  state.finished.push_back(std::move(*body));
  return Answer::json(200, {{"received", count}});
}

}  // namespace quorilo::dev
