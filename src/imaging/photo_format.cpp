/*
 * Names a photo's format from its first bytes by testing a fixed list of signatures in order and
 * returning the first match. A signature may leave single bytes free through a mask. Bytes that
 * match nothing give no format. photo_format_name gives each format its text name.
 */
#include "imaging/photo_format.h"

#include <algorithm>
#include <string>

namespace quorilo {
namespace {

// A signature: bytes that must match; where `mask` has a '?', the byte may be anything.
struct Signature {
  PhotoFormat format;
  // Patterns holding a zero byte are built with an explicit length, because a string_view from a
  // literal stops at its first zero.
  std::string_view pattern;
  // Empty means every byte must match. Bytes past the mask's end must match too.
  std::string_view mask = {};
};

// The first match wins, so the order matters.
constexpr Signature kSignatures[] = {
    {PhotoFormat::Png, "\x89PNG\r\n\x1A\n"},
    {PhotoFormat::Jpeg, "\xFF\xD8\xFF"},
    {PhotoFormat::Gif, "GIF89a"},
    {PhotoFormat::Gif, "GIF87a"},
    {PhotoFormat::WebP, "RIFF....WEBP", "....????...."},
    {PhotoFormat::Tiff, std::string_view("MM\x00\x2A", 4)},
    {PhotoFormat::Tiff, std::string_view("II\x2A\x00", 4)},
    {PhotoFormat::Dds, "DDS "},
    {PhotoFormat::Bmp, "BM"},
    {PhotoFormat::Ico, std::string_view("\x00\x00\x01\x00", 4)},
    {PhotoFormat::Hdr, "#?RADIANCE"},
    {PhotoFormat::Avif, std::string_view("\x00\x00..ftypavif", 12), "..??........"},
    {PhotoFormat::OpenExr, "\x76\x2F\x31\x01"},
    {PhotoFormat::Qoi, "qoif"},
    {PhotoFormat::Pnm, "P1"}, {PhotoFormat::Pnm, "P2"}, {PhotoFormat::Pnm, "P3"}, {PhotoFormat::Pnm, "P4"},
    {PhotoFormat::Pnm, "P5"}, {PhotoFormat::Pnm, "P6"}, {PhotoFormat::Pnm, "P7"},
    {PhotoFormat::Farbfeld, "farbfeld"},
};

bool starts_with(std::span<const uint8_t> bytes, const Signature& signature) {
  const std::string_view pattern = signature.pattern;
  if (bytes.size() < pattern.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    // In the WebP entry, bytes 4 to 7 may be anything; the dots at those places in the pattern are
    // never compared.
    bool any = i < signature.mask.size() && signature.mask[i] == '?';
    if (!any && static_cast<uint8_t>(pattern[i]) != bytes[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<PhotoFormat> detect_photo_format(std::span<const uint8_t> bytes) {
  // The longest pattern is 12 bytes, so 16 bytes are enough. Input shorter than a pattern never
  // matches it.
  bytes = bytes.first(std::min<size_t>(bytes.size(), 16));
  for (const auto& signature : kSignatures)
    if (starts_with(bytes, signature)) return signature.format;
  return std::nullopt;
}

std::string_view photo_format_name(PhotoFormat format) {
  switch (format) {
    case PhotoFormat::Png: return "Png";
    case PhotoFormat::Jpeg: return "Jpeg";
    case PhotoFormat::Gif: return "Gif";
    case PhotoFormat::WebP: return "WebP";
    case PhotoFormat::Tiff: return "Tiff";
    case PhotoFormat::Dds: return "Dds";
    case PhotoFormat::Bmp: return "Bmp";
    case PhotoFormat::Ico: return "Ico";
    case PhotoFormat::Hdr: return "Hdr";
    case PhotoFormat::Avif: return "Avif";
    case PhotoFormat::OpenExr: return "OpenExr";
    case PhotoFormat::Qoi: return "Qoi";
    case PhotoFormat::Pnm: return "Pnm";
    case PhotoFormat::Farbfeld: return "Farbfeld";
  }
  // Reached only for a value outside the listed formats.
  return "";
}

}  // namespace quorilo
