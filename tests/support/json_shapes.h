#pragma once
// Shapes of JSON from outside that cost a careless reader dearly, each a
// value to be put into a document at a given level (the document's outermost
// value being level 0), for the tests of every reader of outside JSON and
// for the benchmarks.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorilo::test {

// Whether this build reads JSON at full speed: optimized, without the
// sanitizers. Elsewhere reading costs ten to a hundred times more, so the
// tests there check each rule with small sizes and stay far from their time
// limit however busy the machine is; the full sizes run in the optimized
// build and in bench/.
#if defined(__OPTIMIZE__) && !defined(__SANITIZE_ADDRESS__)
inline constexpr bool kFullSpeedBuild = true;
#else
inline constexpr bool kFullSpeedBuild = false;
#endif

struct JsonShapeSizes {
  size_t array_bytes;     // the array of empty objects
  size_t keys;            // the object of many keys
  size_t colliding_keys;  // the object whose keys share one std::hash
  size_t keys_before;     // the large object before many empty ones at its level
  size_t empty_after;     // ... and how many empty objects follow it
  size_t deep_levels;     // the deepest shape, refused
};

// How large the shapes are made in this build.
inline constexpr JsonShapeSizes kJsonShapeSizes =
    kFullSpeedBuild ? JsonShapeSizes{1 << 20, 150'000, 50'000, 300'000, 1'300'000, 30'000'000}
                    : JsonShapeSizes{64 << 10, 5'000, 2'000, 5'000, 20'000, 100'000};

struct JsonShape {
  std::string name;
  std::string value;
  bool refused;  // a reader refuses the document: it then nests past 64 levels
};

// "[{},{},…]" of `bytes` or a little more.
inline std::string array_of_empty_objects(size_t bytes) {
  std::string text = "[{}";
  text.reserve(bytes + 3);
  while (text.size() + 1 < bytes) text += ",{}";
  return text + "]";
}

// {"k0":0,"k1":0,…} with `keys` distinct keys.
inline std::string object_of_keys(size_t keys) {
  std::string text = "{";
  for (size_t i = 0; i < keys; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
  return text + "}";
}

// An object whose members are `keys`, each with the value 0.
inline std::string object_of(const std::vector<std::string>& keys) {
  std::string text = "{";
  for (const std::string& key : keys) text += (text.size() > 1 ? "," : "") + nlohmann::json(key).dump() + ":0";
  return text + "}";
}

// `count` distinct keys of 16 bytes (ASCII) that libstdc++'s
// std::hash<std::string> maps to one value. That hash (MurmurHash2-64A with
// the fixed seed 0xc70f6907) mixes each 8-byte block into its state by steps
// that can all be undone, so for any first block the second block that leads
// to a chosen state can be computed. First blocks are tried until that
// second block is ASCII: one in 256.
inline std::vector<std::string> keys_with_one_std_hash(size_t count) {
  constexpr uint64_t kMul = 0xc6a4a7935bd1e995;
  constexpr uint64_t kInverse = [] {
    uint64_t x = kMul;
    for (int i = 0; i < 6; ++i) x *= 2 - kMul * x;  // Newton's step doubles the correct low bits
    return x;
  }();
  auto shift_mix = [](uint64_t v) { return v ^ (v >> 47); };  // its own inverse
  const uint64_t start = 0xc70f6907 ^ (16 * kMul);
  constexpr uint64_t kState = 0;  // the state after both blocks, for every key
  std::vector<std::string> keys;
  for (uint32_t n = 0; keys.size() < count; ++n) {
    char first[8];  // n in hexadecimal digits
    for (int i = 0; i < 8; ++i) first[i] = "0123456789abcdef"[(n >> (28 - 4 * i)) & 15];
    uint64_t a;
    std::memcpy(&a, first, 8);
    const uint64_t state = (start ^ (shift_mix(a * kMul) * kMul)) * kMul;
    const uint64_t b = shift_mix(((kState * kInverse) ^ state) * kInverse) * kInverse;
    if (b & 0x8080808080808080) continue;
    std::string key(first, 8);
    key.append(reinterpret_cast<const char*>(&b), 8);
    keys.push_back(std::move(key));
  }
  return keys;
}

// "[{…},{},{},…]": an object of `keys` keys, then `empty` empty objects at
// its level, which a reader builds in turn with what the large one left.
inline std::string empty_objects_after_keys(size_t keys, size_t empty) {
  std::string text = "[" + object_of_keys(keys);
  text.reserve(text.size() + 3 * empty + 1);
  for (size_t i = 0; i < empty; ++i) text += ",{}";
  return text + "]";
}

// Empty arrays nested `levels` deep.
inline std::string nested_arrays(size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// For a value at `level`: a large array of empty objects, an object of many
// keys, one whose keys share one std::hash, a large object followed by many
// empty ones, arrays down to level 64 (read), and arrays down to level 65
// and far deeper (refused).
inline std::vector<JsonShape> hostile_json_shapes(size_t level) {
  const JsonShapeSizes& sizes = kJsonShapeSizes;
  auto count = [](size_t n) { return std::to_string(n); };
  return {
      {"an array of empty objects of " + count(sizes.array_bytes) + " bytes",
       array_of_empty_objects(sizes.array_bytes), false},
      {"an object of " + count(sizes.keys) + " keys", object_of_keys(sizes.keys), false},
      {"an object of " + count(sizes.colliding_keys) + " keys with one std::hash",
       object_of(keys_with_one_std_hash(sizes.colliding_keys)), false},
      {"an object of " + count(sizes.keys_before) + " keys, then " + count(sizes.empty_after) + " empty objects",
       empty_objects_after_keys(sizes.keys_before, sizes.empty_after), false},
      {"arrays down to level 64", nested_arrays(65 - level), false},
      {"arrays down to level 65", nested_arrays(66 - level), true},
      {"arrays " + count(sizes.deep_levels) + " levels deep", nested_arrays(sizes.deep_levels), true},
  };
}

}  // namespace quorilo::test
