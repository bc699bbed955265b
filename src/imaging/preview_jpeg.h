#pragma once
// The heart of photo preparation: a photo file's bytes, decoded as they are
// read, made into the upright, size-limited JPEG the first pass uploads.

#include <cstdint>
#include <mutex>
#include <vector>

#include "imaging/photo_input.h"
#include "runtime/result.h"

namespace quorilo {

// Decodes the input (JPEG or PNG), turns the photo upright, scales it to fit
// `limit` × `limit` and encodes it at `quality` with its ICC profile.
// `big_photo` is the caller's big-photo lock: taken here, if not held yet,
// before decoding a photo of many pixels. A failure's message is the
// complete sentence to store as the file's failure reason. The input is read
// only as far as the photo goes (or until it fails); its header stays
// readable afterwards.
Result<std::vector<uint8_t>> preview_jpeg(PhotoInput& input, uint32_t limit, int quality,
                                          std::unique_lock<std::mutex>& big_photo);

}  // namespace quorilo
