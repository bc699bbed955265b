#include "imaging/image.h"

#include <sys/mman.h>

#include <limits>

namespace quorilo {

uint8_t* Image::allocate_samples(size_t bytes) {
  constexpr size_t kHugePage = size_t{2} << 20;
  if (bytes < kHugePage) return static_cast<uint8_t*>(std::malloc(bytes > 0 ? bytes : 1));
  if (bytes > std::numeric_limits<size_t>::max() - kHugePage) return nullptr;
  const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* samples = std::aligned_alloc(kHugePage, rounded);
  // Only a hint: where huge pages are off, the buffer simply stays on small pages.
  if (samples) (void)madvise(samples, rounded, MADV_HUGEPAGE);
  return static_cast<uint8_t*>(samples);
}

}  // namespace quorilo
