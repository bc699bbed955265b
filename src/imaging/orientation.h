#pragma once
// Turning a photo upright by its EXIF orientation value. The stored image is
// never copied turned: the steps after decoding read its lines in the order
// the orientation gives (see Layout).

#include <memory>

#include "imaging/image.h"
#include "imaging/image_lines.h"

namespace quorilo {

// How the stored image lies in the upright one. Along a stored row runs the
// upright x axis, or the upright y axis when transposed; from one stored row
// to the next runs the other one. Either may run backwards.
struct Layout {
  bool transposed = false;       // stored rows are upright columns (EXIF 5 to 8)
  bool along_reversed = false;   // along a stored row, the upright index falls
  bool across_reversed = false;  // from one stored row to the next, the upright index falls
};

// The layout of EXIF orientation 1 to 8 (any other value: as stored).
Layout layout_for(int orientation);

// The upright size of a stored width × height image.
inline ImageSize upright_size(uint32_t width, uint32_t height, Layout layout) {
  return layout.transposed ? ImageSize{height, width} : ImageSize{width, height};
}

// A sink that places each stored line at its upright position in `out`.
std::unique_ptr<LineSink> upright_copier(const LineFormat& stored, Layout layout, PixelSink& out);

}  // namespace quorilo
