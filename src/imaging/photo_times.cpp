#include "imaging/photo_times.h"

#include <sys/stat.h>

#include <ctime>
#include <string_view>

#include "imaging/utf8_text.h"

namespace quorilo {
namespace {

constexpr uint16_t kDateTimeTag = 0x0132;
constexpr uint16_t kDateTimeOriginalTag = 0x9003;
constexpr uint16_t kSubSecTimeOriginalTag = 0x9291;
constexpr int64_t kFreshWriteSeconds = 120;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "YYYY:MM:DD HH:MM:SS" in the first 19 characters (values not range-tested).
bool has_exif_date_shape(std::string_view text) {
  static constexpr std::string_view kShape = "dddd:dd:dd dd:dd:dd";
  if (text.size() < kShape.size()) return false;
  for (size_t i = 0; i < kShape.size(); ++i)
    if (kShape[i] == 'd' ? !is_digit(text[i]) : text[i] != kShape[i]) return false;
  return true;
}

// "." and six digits from the leading digits of the sub-seconds text, or "".
std::string fraction_of(std::string_view subseconds) {
  std::string digits;
  for (char c : subseconds) {
    if (!is_digit(c) || digits.size() == 6) break;
    digits += c;
  }
  if (digits.empty()) return "";
  digits.resize(6, '0');
  return "." + digits;
}

int64_t nanoseconds(const timespec& t) { return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

}  // namespace

std::optional<std::string> exif_text(const ExifData& exif, ExifDirectory directory, uint16_t tag) {
  const ExifField* field = exif.find(directory, tag);
  if (!field || field->type != kExifTypeAscii) return std::nullopt;
  // One or more NUL-terminated strings; a final empty piece is the last terminator.
  std::string_view all(reinterpret_cast<const char*>(field->value.data()), field->value.size());
  if (all.empty()) return std::nullopt;
  std::string_view first = all.substr(0, all.find('\0'));
  return std::string(trim_unicode_space(utf8_lossy(first)));
}

std::optional<std::string> exif_block_taken_at(std::span<const uint8_t> block) {
  auto exif = ExifData::parse(block);
  if (!exif) return std::nullopt;
  auto date = exif_text(*exif, ExifDirectory::Exif, kDateTimeOriginalTag);
  if (!date) date = exif_text(*exif, ExifDirectory::Ifd0, kDateTimeTag);
  if (!date || !has_exif_date_shape(*date)) return std::nullopt;
  const std::string& d = *date;
  std::string fraction = fraction_of(exif_text(*exif, ExifDirectory::Exif, kSubSecTimeOriginalTag).value_or(""));
  return d.substr(0, 4) + "-" + d.substr(5, 2) + "-" + d.substr(8, 2) + "T" + d.substr(11, 8) + fraction;
}

std::optional<std::string> file_modified_at(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  if (nanoseconds(info.st_mtim) > nanoseconds(now) - kFreshWriteSeconds * 1'000'000'000) return std::nullopt;
  // The zone's rules are read afresh, so a change of the computer's zone shows at once.
  ::tzset();
  std::tm local{};
  const time_t seconds = info.st_mtim.tv_sec;  // tv_nsec is never negative: this is the floor
  if (!::localtime_r(&seconds, &local)) return std::nullopt;
  char text[64];
  if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local) == 0) return std::nullopt;
  return std::string(text);
}

std::string default_photo_stem() { return "photo"; }

}  // namespace quorilo
