#include "api/json_key_index.h"

#include <gtest/gtest.h>

#include <bit>

#include "support/json_shapes.h"

namespace quorilo {
namespace {

// Counts the comparisons of keys an index makes: its work, whatever the
// machine's load.
struct CountingLess {
  size_t* count;
  bool operator()(std::string_view a, std::string_view b) const {
    ++*count;
    return a < b;
  }
};

// Counts the bytes an index holds.
template <typename T>
struct CountingAllocator {
  using value_type = T;
  size_t* held;

  explicit CountingAllocator(size_t* held) : held(held) {}
  template <typename U>
  CountingAllocator(const CountingAllocator<U>& other) : held(other.held) {}
  T* allocate(size_t n) {
    *held += n * sizeof(T);
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, size_t n) {
    *held -= n * sizeof(T);
    std::allocator<T>().deallocate(p, n);
  }
  template <typename U>
  bool operator==(const CountingAllocator<U>& other) const {
    return held == other.held;
  }
};

// Every key given once and then again costs about log2(n) comparisons, also
// when the keys were made to share one std::hash, which would have a hash
// table compare each key with all before it.
TEST(JsonKeyIndex, KeysCostLogarithmicallyManyComparisonsWhateverTheirText) {
  const size_t kKeys = test::kJsonShapeSizes.colliding_keys;
  const std::vector<std::string> colliding = test::keys_with_one_std_hash(kKeys);
  for (const std::string& key : colliding) {
    ASSERT_EQ(key.size(), 16u);
    ASSERT_EQ(std::hash<std::string>{}(key), std::hash<std::string>{}(colliding.front()));
  }
  std::vector<std::string> numbered, long_shared_start;
  for (size_t i = 0; i < kKeys; ++i) {
    numbered.push_back("k" + std::to_string(i));
    long_shared_start.push_back(std::string(200, 'k') + std::to_string(i));
  }
  struct Case {
    const char* name;
    const std::vector<std::string>& keys;
  };
  for (const Case& c : {Case{"keys with one std::hash", colliding}, Case{"numbered keys", numbered},
                        Case{"keys with a long shared start", long_shared_start}}) {
    JsonMembers members;
    size_t comparisons = 0;
    JsonKeyIndex<CountingLess> index(members, CountingLess{&comparisons});
    for (int round = 0; round < 2; ++round) {
      for (size_t i = 0; i < kKeys; ++i) {
        members.emplace_back(c.keys[i], nullptr);
        ASSERT_EQ(index.add(members.size() - 1), i) << c.name;
        if (round == 1) members.pop_back();  // given again: the first member keeps it
      }
    }
    // A balanced tree of n keys is at most 2·log2(n) deep; one more
    // comparison tells a new key from one given before.
    EXPECT_LE(comparisons, 2 * kKeys * (2 * std::bit_width(kKeys) + 1)) << c.name;
  }
}

// A cleared index holds nothing, so the next object read at the same level
// pays nothing for the large one before it (a hash table keeps its buckets
// and walks all of them at every clear).
TEST(JsonKeyIndex, AClearedIndexHoldsNothing) {
  JsonMembers members;
  size_t held = 0;
  JsonKeyIndex<std::less<std::string_view>, CountingAllocator<size_t>> index(members, {},
                                                                              CountingAllocator<size_t>(&held));
  for (size_t i = 0; i < test::kJsonShapeSizes.keys_before; ++i) {
    members.emplace_back("k" + std::to_string(i), nullptr);
    index.add(i);
  }
  EXPECT_GT(held, 0u);
  index.clear();
  EXPECT_EQ(held, 0u);
}

}  // namespace
}  // namespace quorilo
