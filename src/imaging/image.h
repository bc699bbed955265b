#pragma once
// A decoded image: interleaved samples of 8 or 16 bits, rows stored
// contiguously top to bottom.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace quorilo {

// A large uninitialised byte buffer, laid on huge pages where the system
// offers them: touching a new buffer of tens of megabytes page by page costs
// as much as decoding into it.
struct FreeLargeBuffer {
  void operator()(uint8_t* p) const { std::free(p); }
};
using LargeBuffer = std::unique_ptr<uint8_t[], FreeLargeBuffer>;
// Null when the memory cannot be had.
LargeBuffer allocate_large(size_t bytes);

struct ImageSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const ImageSize&) const = default;
};

class Image {
 public:
  // channels: 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA; depth: 8 or 16 bits per sample.
  // None when the memory cannot be had. The samples are left uninitialised.
  static std::optional<Image> allocate(uint32_t width, uint32_t height, int channels, int depth) {
    Image image(width, height, channels, depth);
    image.data_ = allocate_large(image.byte_size());
    if (!image.data_) return std::nullopt;
    return image;
  }

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  int channels() const { return channels_; }
  int depth() const { return depth_; }
  bool has_alpha() const { return channels_ == 2 || channels_ == 4; }
  size_t row_samples() const { return size_t{width_} * channels_; }
  size_t byte_size() const { return row_samples() * height_ * (depth_ / 8); }

  uint8_t* bytes() { return data_.get(); }
  const uint8_t* bytes() const { return data_.get(); }

  // Samples viewed as T (uint8_t for depth 8, uint16_t in host order for depth 16).
  template <class T>
  T* samples() { return reinterpret_cast<T*>(data_.get()); }
  template <class T>
  const T* samples() const { return reinterpret_cast<const T*>(data_.get()); }

  // The same image seen with fewer channels per pixel (used after an
  // in-place conversion that packed the samples to the front).
  void narrow_channels(int channels) { channels_ = channels; }

 private:
  Image(uint32_t width, uint32_t height, int channels, int depth)
      : width_(width), height_(height), channels_(channels), depth_(depth) {}

  uint32_t width_ = 0;
  uint32_t height_ = 0;
  int channels_ = 0;
  int depth_ = 8;
  LargeBuffer data_;
};

// Calls body.template operator()<T>() with T the sample type of `image`.
template <class Body>
decltype(auto) with_sample_type(const Image& image, Body&& body) {
  if (image.depth() == 16) return body.template operator()<uint16_t>();
  return body.template operator()<uint8_t>();
}

// A decoder's failure to produce the pixels.
struct DecodeError {
  bool over_limit = false;  // a memory or size limit, not damage
  std::string text;         // the decoder's own words
};

}  // namespace quorilo
