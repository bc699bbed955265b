#include "imaging/image.h"

#include <sys/mman.h>

#include <limits>

namespace quorilo {

LargeBuffer allocate_large(size_t bytes) {
  constexpr size_t kHugePage = size_t{2} << 20;
  if (bytes < kHugePage) return LargeBuffer(static_cast<uint8_t*>(std::malloc(bytes > 0 ? bytes : 1)));
  if (bytes > std::numeric_limits<size_t>::max() - kHugePage) return nullptr;
  const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* buffer = std::aligned_alloc(kHugePage, rounded);
  // Only a hint: where huge pages are off, the buffer simply stays on small pages.
  if (buffer) (void)madvise(buffer, rounded, MADV_HUGEPAGE);
  return LargeBuffer(static_cast<uint8_t*>(buffer));
}

}  // namespace quorilo
