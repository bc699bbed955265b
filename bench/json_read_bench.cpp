// Reading JSON from outside: 1 MiB answers of several shapes (keys made to
// share one std::hash among them), 4 MiB of a large object followed by many
// empty ones and the other way round, 64 MiB of empty objects and an answer
// nested 30 million levels deep, through the reader of every answer and the
// record reader of the sign-in start. Besides the time, each reports the
// peak memory the read took beyond the text ("peak_MiB", from the process's
// high-water mark, the value freed again included) and that peak as a
// multiple of the text ("peak_per_text").

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <fstream>
#include <string>

#include "api/device_sign_in.h"
#include "api/json_read.h"
#include "support/json_shapes.h"

namespace quorilo {
namespace {

constexpr size_t kMiB = 1024 * 1024;

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
size_t status_kib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(field + ":")) return std::stoul(line.substr(field.size() + 1));
  return 0;
}

// Runs `read` over `text` and reports its time and its peak memory. The peak
// is taken at the first read of a run, after the memory of earlier reads went
// back to the system; later reads find the heap warm.
template <typename Read>
void measure(benchmark::State& state, const std::string& text, Read read) {
  bool first = true;
  size_t peak_kib = 0;
  for (auto _ : state) {
    size_t before = 0;
    if (first) {
      malloc_trim(0);
      std::ofstream("/proc/self/clear_refs") << "5";  // the high-water mark starts again from here
      before = status_kib("VmRSS");
    }
    benchmark::DoNotOptimize(read(text));
    if (first) peak_kib = status_kib("VmHWM") - before;
    first = false;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["peak_MiB"] = static_cast<double>(peak_kib) / 1024;
  state.counters["peak_per_text"] = static_cast<double>(peak_kib) * 1024 / static_cast<double>(text.size());
}

// An array of `item` repeated to `bytes`.
std::string array_of(const std::string& item, size_t bytes) {
  std::string text = "[" + item;
  text.reserve(bytes + item.size() + 2);
  while (text.size() + item.size() + 2 <= bytes) text += "," + item;
  return text + "]";
}

std::string object_of_keys(size_t bytes) {
  std::string text = "{";
  for (size_t i = 0; text.size() + 16 <= bytes; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
  return text + "}";
}

// Arrays nested 64 levels deep: in an array, down to level 64, the deepest
// the reader takes.
const std::string kDeepest = std::string(64, '[') + std::string(64, ']');

// An error answer whose "detail" is an object of 16-byte keys that all share
// one std::hash, to `bytes`.
std::string colliding_keys_in_detail(size_t bytes) {
  const std::vector<std::string> keys = test::keys_with_one_std_hash(bytes / 16);
  std::string text = "{\"detail\":{";
  for (const std::string& key : keys) {
    std::string member = (text.back() == '{' ? "" : ",") + nlohmann::json(key).dump() + ":0";
    if (text.size() + member.size() + 2 > bytes) break;
    text += member;
  }
  return text + "}}";
}

// An array of `bytes` whose first half is one object of many keys and whose
// second half is empty objects, or the other way round.
std::string keys_and_empty_objects(size_t bytes, bool keys_first) {
  const std::string keys = object_of_keys(bytes / 2);
  const std::string empty = array_of("{}", bytes / 2);
  const std::string empties = empty.substr(1, empty.size() - 2);
  return keys_first ? "[" + keys + "," + empties + "]" : "[" + empties + "," + keys + "]";
}

enum Shape { kEmptyObjects, kManyKeys, kDeepButAllowed, kStrings, kCollidingKeys, kKeysThenEmpty, kEmptyThenKeys };

std::string answer_of(Shape shape, size_t bytes) {
  switch (shape) {
    case kEmptyObjects: return array_of("{}", bytes);
    case kManyKeys: return object_of_keys(bytes);
    case kDeepButAllowed: return array_of(kDeepest, bytes);
    case kStrings: return array_of("\"" + std::string(100, 's') + "\"", bytes);
    case kCollidingKeys: return colliding_keys_in_detail(bytes);
    case kKeysThenEmpty: return keys_and_empty_objects(bytes, true);
    case kEmptyThenKeys: return keys_and_empty_objects(bytes, false);
  }
  return {};
}

void BM_ReadAnswer(benchmark::State& state) {
  const std::string text = answer_of(static_cast<Shape>(state.range(0)), static_cast<size_t>(state.range(1)));
  measure(state, text, [](const std::string& body) {
    auto value = parse_json(body).value;
    if (!value) std::abort();
    return value->size();
  });
}
BENCHMARK(BM_ReadAnswer)
    ->ArgNames({"shape", "bytes"})
    ->Args({kEmptyObjects, kMiB})
    ->Args({kManyKeys, kMiB})
    ->Args({kDeepButAllowed, kMiB})
    ->Args({kStrings, kMiB})
    ->Args({kCollidingKeys, kMiB})
    ->Args({kKeysThenEmpty, 4 * kMiB})
    ->Args({kEmptyThenKeys, 4 * kMiB})
    ->Args({kEmptyObjects, 64 * kMiB})
    ->Unit(benchmark::kMillisecond);

// For reference: nlohmann's own parser without a callback, which builds the
// same value but finds each key of an object by a linear search.
void BM_LibraryParse(benchmark::State& state) {
  const std::string text = answer_of(static_cast<Shape>(state.range(0)), static_cast<size_t>(state.range(1)));
  measure(state, text, [](const std::string& body) { return nlohmann::ordered_json::parse(body).size(); });
}
BENCHMARK(BM_LibraryParse)
    ->ArgNames({"shape", "bytes"})
    ->Args({kEmptyObjects, kMiB})
    ->Args({kEmptyObjects, 64 * kMiB})
    ->Unit(benchmark::kMillisecond);

// The sign-in start's answer with a 1 MiB extra field: the record reader
// keeps only the link's fields.
void BM_ReadLinkStartWithPadding(benchmark::State& state) {
  HttpAnswer answer;
  answer.status = 200;
  answer.body = R"({"device_code":"dc","user_code":"U","verification_url_complete":"v","interval":5,)"
                R"("expires_in":600,"pad":)" + answer_of(kEmptyObjects, kMiB) + "}";
  measure(state, answer.body, [&](const std::string&) {
    if (!read_link_start(answer)) std::abort();
    return 0;
  });
}
BENCHMARK(BM_ReadLinkStartWithPadding)->Unit(benchmark::kMillisecond);

// An answer nested 30 million levels deep (60 MB) is refused at level 65.
void BM_RefuseDeepAnswer(benchmark::State& state) {
  const std::string text = std::string(30'000'000, '[') + std::string(30'000'000, ']');
  measure(state, text, [](const std::string& body) {
    ParsedJson parsed = parse_json(body);
    if (parsed.value || !parsed.too_deep) std::abort();
    return 0;
  });
}
BENCHMARK(BM_RefuseDeepAnswer)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorilo
