#pragma once
// The one walk over a PNG's chunks, which finds both the iCCP chunk (the ICC
// profile) and the eXIf chunk (the EXIF block). The chunks' 8-byte headers
// are read a window of bytes at a time, so that a file of millions of tiny
// chunks costs no more reads than one of a few large ones.

#include <cstdint>
#include <optional>
#include <string_view>

#include "imaging/photo_input.h"

namespace quorilo {

struct ByteRange {
  uint64_t offset = 0;
  uint64_t length = 0;
};

// Where a chunk may lie: an iCCP chunk counts only before the image data,
// an eXIf chunk wherever it lies before IEND.
enum class PngChunkPlace { BeforeImageData, BeforeEnd };

// Where the data of the first chunk of this type lies in the bytes of a PNG,
// walking from after the signature, each chunk skipped by its length, up to
// IEND (or the first IDAT) or the end of the bytes. None when there is no
// such chunk or it ends (its CRC included) past the bytes.
std::optional<ByteRange> find_png_chunk(ByteSource& png, std::string_view type, PngChunkPlace place);

}  // namespace quorilo
