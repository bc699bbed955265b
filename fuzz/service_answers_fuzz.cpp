// Arbitrary bytes as the service's answer to every call the program makes:
// each reader of a command's answer, the sentence of a refused answer and the
// upload pass's classification of it. The first byte picks the status, the
// second whether the body broke off; the rest is the body.

#include <cstddef>
#include <cstdint>
#include <string>

#include "api/account_status.h"
#include "api/answers.h"
#include "api/device_sign_in.h"
#include "api/events.h"
#include "api/json_read.h"
#include "api/photo_storage.h"
#include "api/session.h"
#include "api/sign_in_ticket.h"
#include "worker/upload_outcome.h"

namespace {

constexpr int kStatuses[] = {200, 201, 204, 299, 400, 401, 402, 403, 404, 409, 413, 418,
                             429, 451, 500, 502, 503, 504, 520, 530, 599, 0,   99,  600};

quorilo::HttpAnswer answer_from(const uint8_t* data, size_t size) {
  quorilo::HttpAnswer answer;
  answer.status = kStatuses[data[0] % std::size(kStatuses)];
  if (data[1] & 1) answer.body_error = quorilo::decoding_error();
  answer.body.assign(reinterpret_cast<const char*>(data + 2), size - 2);
  return answer;
}

void read_as_every_command(const quorilo::HttpAnswer& answer) {
  (void)quorilo::error_from_answer(answer);
  (void)quorilo::read_token_pair(answer);
  (void)quorilo::read_link_start(answer);
  (void)quorilo::read_handoff_account(answer);
  (void)quorilo::read_event_list(answer);
  (void)quorilo::read_sub_event(answer);
  (void)quorilo::read_storage_figures(answer);
  if (auto me = quorilo::read_json_answer(answer)) {
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    quorilo::read_account_fields(record, *me);
    (void)record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  }
}

void classify_upload_answer(const quorilo::HttpAnswer& answer) {
  if (answer.is_success()) {
    (void)quorilo::classify_photo_accepted(quorilo::read_json_answer(answer));
    return;
  }
  std::string sentence = quorilo::error_from_answer(answer);
  (void)quorilo::classify_photo_refused(answer.status, sentence, true);
  (void)quorilo::classify_photo_refused(answer.status, sentence, false);
  (void)quorilo::classify_original_refused(answer.status, sentence);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const quorilo::HttpAnswer answer = answer_from(data, size);
  read_as_every_command(answer);
  classify_upload_answer(answer);
  // The stored session is read by the same strict record rules.
  (void)quorilo::session_from_json(answer.body);
  return 0;
}
