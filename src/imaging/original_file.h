#pragma once
// The original photo file, read once front to back: its bytes go to the
// decoder as they are read, and are hashed and counted on the way; what the
// decoder leaves unread (past the photo's end, or after a failure) is read
// through the hash at the end, so the SHA-256 and the size are always those
// of every byte the file held.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "imaging/photo_input.h"
#include "imaging/sha256.h"
#include "runtime/result.h"

namespace quorilo {

struct OriginalDigest {
  std::optional<std::string> sha256;  // none only when OpenSSL cannot run the digest
  uint64_t size = 0;
};

class OriginalFile final : public ByteSource {
 public:
  // Opens `path` for reading. It never blocks (a FIFO at the path included):
  // what is not a regular file is refused as EISDIR or EINVAL. A failure is
  // the operating system's error (platform/file_errors.h).
  static Result<std::unique_ptr<OriginalFile>> open(const std::string& path);
  ~OriginalFile() override;

  size_t read(std::span<uint8_t> out) override;
  size_t read_at(uint64_t offset, std::span<uint8_t> out) override;

  // Reads the rest of the file through the hash: the digest of the whole
  // file, or the operating system's error of a read that failed at any point.
  Result<OriginalDigest> finish();

 private:
  explicit OriginalFile(int fd) : fd_(fd) {}

  int fd_;
  Sha256 hash_;
  uint64_t size_ = 0;
  int failure_ = 0;  // errno of a failed read; no more is read after it
};

}  // namespace quorilo
