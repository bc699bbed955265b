// Arbitrary bytes prepared as a photo file's contents: decoding, orientation,
// scaling, encoding and the capture time, through the same piecewise input
// a file is read by. Which size the photo is prepared
// at is chosen by the input's last byte, so both sizes get explored.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>

#include "imaging/photo_decoder.h"
#include "imaging/photo_format.h"
#include "imaging/photo_times.h"
#include "imaging/prepare_photo.h"
#include "imaging/preview_jpeg.h"

namespace {

// A photo costs time and memory in proportion to its pixels, and a few
// hundred bytes can claim hundreds of millions of them (a JPEG of flat grey
// blocks codes each in two bits). Photos above this size
// are left out so that the fuzzer keeps its pace; one megapixel still allows
// sides long enough for every scaling step (8193 × 127), and the limits for
// big photos have their own tests.
constexpr uint64_t kMostPixels = uint64_t{1} << 20;

bool few_enough_pixels(std::span<const uint8_t> bytes) {
  const auto format = quorilo::detect_photo_format(bytes);
  if (format != quorilo::PhotoFormat::Jpeg && format != quorilo::PhotoFormat::Png) return true;
  quorilo::MemorySource source(bytes);
  quorilo::PhotoInput input(source);
  auto decoder = format == quorilo::PhotoFormat::Jpeg ? quorilo::open_jpeg_decoder(input)
                                                      : quorilo::open_png_decoder(input);
  return !decoder || uint64_t{(*decoder)->width()} * (*decoder)->height() <= kMostPixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  if (!few_enough_pixels(bytes)) return -1;  // not added to the corpus
  const bool hd = size > 0 && (data[size - 1] & 1);
  static std::mutex big_photo_lock;
  std::unique_lock<std::mutex> big_photo(big_photo_lock, std::defer_lock);
  quorilo::MemorySource source(bytes);
  quorilo::PhotoInput input(source);
  auto jpeg = quorilo::preview_jpeg(input, hd ? quorilo::kHdSide : quorilo::kPreviewSide,
                                    hd ? quorilo::kHdQuality : quorilo::kPreviewQuality, big_photo);
  // A success is a complete JPEG file.
  if (jpeg && (jpeg->size() < 4 || (*jpeg)[0] != 0xFF || (*jpeg)[1] != 0xD8 || (*jpeg)[jpeg->size() - 2] != 0xFF ||
               jpeg->back() != 0xD9))
    __builtin_trap();
  quorilo::exif_block_taken_at(input.exif());
  return 0;
}
