#pragma once
// Shapes of JSON from outside that cost a careless reader dearly, each a
// value to be put into a document at a given level (the document's outermost
// value being level 0), for the tests of every reader of outside JSON.

#include <cstddef>
#include <string>
#include <vector>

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
  size_t deep_levels;     // the deepest shape, refused
};

// How large the shapes are made in this build.
inline constexpr JsonShapeSizes kJsonShapeSizes = kFullSpeedBuild ? JsonShapeSizes{1 << 20, 150'000, 30'000'000}
                                                                  : JsonShapeSizes{64 << 10, 5'000, 100'000};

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

// Empty arrays nested `levels` deep.
inline std::string nested_arrays(size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// For a value at `level`: a large array of empty objects, an object of many
// keys, arrays down to level 64 (read), and arrays down to level 65 and far
// deeper (refused).
inline std::vector<JsonShape> hostile_json_shapes(size_t level) {
  const JsonShapeSizes& sizes = kJsonShapeSizes;
  auto count = [](size_t n) { return std::to_string(n); };
  return {
      {"an array of empty objects of " + count(sizes.array_bytes) + " bytes",
       array_of_empty_objects(sizes.array_bytes), false},
      {"an object of " + count(sizes.keys) + " keys", object_of_keys(sizes.keys), false},
      {"arrays down to level 64", nested_arrays(65 - level), false},
      {"arrays down to level 65", nested_arrays(66 - level), true},
      {"arrays " + count(sizes.deep_levels) + " levels deep", nested_arrays(sizes.deep_levels), true},
  };
}

}  // namespace quorilo::test
