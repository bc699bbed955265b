#pragma once
// Shapes of JSON from outside that cost a careless reader dearly, each a
// value to be put into a document at a given level (the document's outermost
// value being level 0), for the tests of every reader of outside JSON.

#include <cstddef>
#include <string>
#include <vector>

namespace quorilo::test {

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

// For a value at `level`: a 1 MiB array of empty objects, an object of
// 150,000 keys, arrays down to level 64 (read), and arrays down to level 65
// and 30 million levels deep (refused).
inline std::vector<JsonShape> hostile_json_shapes(size_t level) {
  return {
      {"a 1 MiB array of empty objects", array_of_empty_objects(1 << 20), false},
      {"an object of 150,000 keys", object_of_keys(150'000), false},
      {"arrays down to level 64", nested_arrays(65 - level), false},
      {"arrays down to level 65", nested_arrays(66 - level), true},
      {"arrays 30 million levels deep", nested_arrays(30'000'000), true},
  };
}

}  // namespace quorilo::test
