#pragma once
// Where each key of a large object being read sits among its members, so
// that a key given again is found.
//
// The keys come from outside, so what finding them costs must not depend on
// what they are. A hash table cannot promise that: std::hash<std::string> has
// a fixed seed and can be inverted, so keys that all share one hash can be
// computed ahead of time, and the table then compares each new key with
// every key before it (50,000 keys: 12 s). The keys are kept in order
// instead: n keys cost at most about n·log2(n) comparisons whatever their
// text. A cleared index holds nothing, so that the next object read at the
// same level does not pay again for this one's size (a hash table walks all
// the buckets it ever grew on every clear).

#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorilo {

// An object's members in the order their keys first appear.
using JsonMembers = std::vector<std::pair<std::string, nlohmann::ordered_json>>;

// The positions of the members, ordered by their keys. It reads the keys
// from `members`, which must outlive it and stay where it is; members may be
// appended.
template <typename KeyLess = std::less<std::string_view>, typename Allocator = std::allocator<size_t>>
class JsonKeyIndex {
 public:
  explicit JsonKeyIndex(const JsonMembers& members, KeyLess less = {}, const Allocator& allocator = {})
      : positions_(ByKey{&members, std::move(less)}, allocator) {}
  JsonKeyIndex(const JsonKeyIndex&) = delete;
  JsonKeyIndex& operator=(const JsonKeyIndex&) = delete;

  // Indexes the member at `position`. The answer is that position when its
  // key is new, else the position of the member that had the key first (and
  // the index is unchanged).
  size_t add(size_t position) { return *positions_.insert(position).first; }

  void clear() { positions_.clear(); }

 private:
  struct ByKey {
    const JsonMembers* members;
    KeyLess less;
    bool operator()(size_t a, size_t b) const { return less((*members)[a].first, (*members)[b].first); }
  };
  std::set<size_t, ByKey, Allocator> positions_;
};

}  // namespace quorilo
