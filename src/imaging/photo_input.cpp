#include "imaging/photo_input.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "imaging/exif_reader.h"

namespace quorilo {
namespace {

// Large enough that reading and hashing cost few calls, small enough to stay in the cache.
constexpr size_t kPieceBytes = size_t{256} << 10;

}  // namespace

size_t MemorySource::read(std::span<uint8_t> out) {
  const size_t n = read_at(at_, out);
  at_ += n;
  return n;
}

size_t MemorySource::read_at(uint64_t offset, std::span<uint8_t> out) {
  if (offset >= bytes_.size()) return 0;
  const size_t n = std::min<uint64_t>(out.size(), bytes_.size() - offset);
  if (n > 0) std::memcpy(out.data(), bytes_.data() + offset, n);
  return n;
}

PhotoInput::PhotoInput(ByteSource& source) : source_(source), piece_(kPieceBytes) {}

void PhotoInput::fill() {
  filled_ = source_.read(piece_);
  if (!keeping_) return;
  const size_t kept = std::min(filled_, kHeaderKept - header_.size());
  // Called from inside the decoders' C code, which no exception may cross:
  // without the memory, the header is simply not kept further.
  try {
    header_.insert(header_.end(), piece_.begin(), piece_.begin() + kept);
  } catch (const std::bad_alloc&) {
    keeping_ = false;
  }
}

std::span<const uint8_t> PhotoInput::first_bytes() {
  if (!pending_ && position_ == 0) {
    fill();
    pending_ = true;
  }
  return {piece_.data(), pending_ ? filled_ : 0};
}

std::span<const uint8_t> PhotoInput::next() {
  if (!pending_) fill();
  pending_ = false;
  position_ += filled_;
  return {piece_.data(), filled_};
}

std::span<const uint8_t> PhotoInput::exif() const {
  if (!exif_.empty()) return exif_;
  return find_exif_block(header_).value_or(std::span<const uint8_t>{});
}

void PhotoInput::header_ends_at(uint64_t length) {
  if (length < header_.size()) {
    header_.resize(length);
    header_.shrink_to_fit();
  }
  keeping_ = false;
}

}  // namespace quorilo
