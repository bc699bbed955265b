/*
 * Builds a LineSink that takes the stored rows in decoding order and passes each to a PixelSink
 * with an upright start position and a step. With transposition, a stored row fills an upright
 * column. layout_for maps an EXIF value to the Layout used. next_ counts the rows received, so
 * lines must arrive top to bottom, one call per stored row.
 */
#include "imaging/orientation.h"

namespace quorilo {
namespace {

class UprightCopier final : public LineSink {
 public:
  UprightCopier(const LineFormat& stored, Layout layout, PixelSink& out)
      : stored_(stored), layout_(layout), out_(out) {}

  void line(const uint8_t* samples) override {
    // Orientation 6, stored 4×3: row 0 gets across = 2, along = 0 and step 1, so it fills upright
    // column 2 from the top.
    const uint32_t across = layout_.across_reversed ? stored_.height - 1 - next_ : next_;
    const uint32_t along = layout_.along_reversed ? stored_.width - 1 : 0;
    const int step = layout_.along_reversed ? -1 : 1;
    if (layout_.transposed) out_.pixels(samples, stored_.width, across, along, 0, step);
    else out_.pixels(samples, stored_.width, along, across, step, 0);
    ++next_;
  }

 private:
  LineFormat stored_;
  Layout layout_;
  PixelSink& out_;
  uint32_t next_ = 0;
};

}  // namespace

Layout layout_for(int orientation) {
  switch (orientation) {
    case 2: return {false, true, false};  // mirror left to right
    case 3: return {false, true, true};   // rotate 180°
    case 4: return {false, false, true};  // mirror top to bottom
    case 5: return {true, false, false};  // 90° clockwise, then mirrored: transpose
    case 6: return {true, false, true};   // 90° clockwise
    case 7: return {true, true, true};    // 270° clockwise, then mirrored: transverse
    case 8: return {true, true, false};   // 270° clockwise
    default: return {};
  }
}

std::unique_ptr<LineSink> upright_copier(const LineFormat& stored, Layout layout, PixelSink& out) {
  return std::make_unique<UprightCopier>(stored, layout, out);
}

}  // namespace quorilo
