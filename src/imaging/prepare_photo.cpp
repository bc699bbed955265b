#include "imaging/prepare_photo.h"

#include <sys/stat.h>

#include <mutex>

#include "imaging/original_file.h"
#include "imaging/photo_input.h"
#include "imaging/photo_path.h"
#include "imaging/photo_times.h"
#include "imaging/preview_jpeg.h"
#include "imaging/utf8_text.h"

namespace quorilo {
namespace {

// Photos this big are prepared one at a time, which bounds the process's peak memory.
constexpr int64_t kBigFileBytes = 41'943'040;

// Process-wide and never destroyed, so that no preparation can outlive it.
std::mutex& big_photo_lock() {
  static auto* lock = new std::mutex;
  return *lock;
}

Error read_error(const std::string& path, const Error& os_error) {
  return os_error.wrap("couldn't read " + utf8_lossy(path));
}

std::string upload_file_name(const std::string& path) {
  auto stem = path_file_stem(path);
  return (stem ? utf8_lossy(*stem) : default_photo_stem()) + ".jpg";
}

}  // namespace

Result<PreparedPhoto> prepare_photo(const std::string& path, bool hd) {
  std::unique_lock<std::mutex> big_photo(big_photo_lock(), std::defer_lock);

  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && info.st_size > kBigFileBytes) big_photo.lock();

  // The file is read once, as it is decoded; the capture time comes from
  // its EXIF block, and the hash and the size cover every byte it held.
  auto file = OriginalFile::open(path);
  if (!file) return read_error(path, file.error());
  PhotoInput input(**file);
  auto jpeg = preview_jpeg(input, hd ? kHdSide : kPreviewSide, hd ? kHdQuality : kPreviewQuality, big_photo);
  // A read that fails anywhere in the file is a read error, whatever the decoder made of the bytes before it.
  auto original = (*file)->finish();
  if (!original) return read_error(path, original.error());
  if (!jpeg) return jpeg.error();

  PreparedPhoto prepared;
  prepared.jpeg = std::move(*jpeg);
  prepared.file_name = upload_file_name(path);
  prepared.taken_at = exif_block_taken_at(input.exif());
  prepared.file_modified_at = file_modified_at(path);
  if (!original->sha256) return Error("couldn't compute the SHA-256 of " + utf8_lossy(path));
  prepared.original_sha256 = std::move(*original->sha256);
  prepared.original_size = original->size;
  return prepared;
}

}  // namespace quorilo
