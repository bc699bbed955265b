#include "imaging/photo_input.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace quorilo {
namespace {

// Large enough that reading and hashing cost few calls, small enough to stay in the cache.
constexpr size_t kPieceBytes = size_t{256} << 10;

}  // namespace

size_t MemorySource::read(std::span<uint8_t> out) {
  const size_t n = std::min(out.size(), rest_.size());
  if (n > 0) std::memcpy(out.data(), rest_.data(), n);
  rest_ = rest_.subspan(n);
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

void PhotoInput::header_ends_at(uint64_t length) {
  if (length < header_.size()) {
    header_.resize(length);
    header_.shrink_to_fit();
  }
  keeping_ = false;
}

}  // namespace quorilo
