#pragma once
// Which image format a file holds, told by its first bytes only.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quorilo {

enum class PhotoFormat { Png, Jpeg, Gif, WebP, Tiff, Dds, Bmp, Ico, Hdr, Avif, OpenExr, Qoi, Pnm, Farbfeld };

// The format whose signature starts `bytes`, or none.
std::optional<PhotoFormat> detect_photo_format(std::span<const uint8_t> bytes);

// The format's name as the error sentences show it ("Gif", "WebP", …).
std::string_view photo_format_name(PhotoFormat format);

}  // namespace quorilo
