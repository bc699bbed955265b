// Speed and peak memory of photo preparation, stage by stage, on photos
// made here: a 24-megapixel JPEG with orientation 6, a 50-megapixel RGB PNG,
// a 24-megapixel 16-bit RGBA PNG, and three PNGs of about 100 MB: one of
// noise (33 megapixels, which do not compress) and two of a small image with
// 8.7 million empty chunks, before and after its image data.
//
//   imaging_prepare_bench                      run the benchmarks
//   imaging_prepare_bench --fixtures DIR       write the photos into DIR and exit
//   imaging_prepare_bench --prepare FILE [hd]  prepare FILE once, print ms and peak MiB above start

#include <benchmark/benchmark.h>

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "imaging/exif_reader.h"
#include "imaging/image_lines.h"
#include "imaging/jpeg_encode.h"
#include "imaging/orientation.h"
#include "imaging/original_file.h"
#include "imaging/photo_decoder.h"
#include "imaging/prepare_photo.h"
#include "imaging/resize.h"
#include "imaging/rgb8.h"

namespace quorilo {
namespace {

using Bytes = std::vector<uint8_t>;

// Smooth content with some noise, so that codecs work as on a photo.
template <class T>
void fill_photo_like(T* samples, uint32_t w, uint32_t h, int channels) {
  std::mt19937 random(1);
  const double top = double(T(~T{0}));
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) {
        double v = 0.5 + 0.25 * std::sin(x * 0.003 * (c + 1)) + 0.2 * std::cos(y * 0.004 + c) + (random() % 16) / 255.0;
        if (c == 3) v = 0.6 + 0.4 * std::sin(x * 0.001);
        samples[(size_t{y} * w + x) * channels + c] = T(std::clamp(v, 0.0, 1.0) * top);
      }
}

void write_bytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes jpeg_with_orientation_6(uint32_t w, uint32_t h) {
  auto image = Image::allocate(w, h, 3, 8);
  fill_photo_like(image->bytes(), w, h, 3);
  Bytes jpeg = *encode_jpeg(*image, 92, {});
  // APP1 "Exif" with IFD0 holding Orientation = 6, right after SOI.
  const Bytes app1 = {0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0,
                      1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
  jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
  return jpeg;
}

void write_png(const std::filesystem::path& path, uint32_t w, uint32_t h, int channels, int depth) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = w;
  png.height = h;
  png.format = (channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB) | (depth == 16 ? PNG_FORMAT_FLAG_LINEAR : 0);
  if (depth == 16) {
    std::vector<uint16_t> samples(size_t{w} * h * channels);
    fill_photo_like(samples.data(), w, h, channels);
    png_image_write_to_file(&png, path.c_str(), 0, samples.data(), 0, nullptr);
  } else {
    Bytes samples(size_t{w} * h * channels);
    fill_photo_like(samples.data(), w, h, channels);
    png_image_write_to_file(&png, path.c_str(), 0, samples.data(), 0, nullptr);
  }
}

// An RGB PNG of random samples: nothing to compress, so its file holds
// about three bytes per pixel.
void write_noise_png(const std::filesystem::path& path, uint32_t w, uint32_t h) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = w;
  png.height = h;
  png.format = PNG_FORMAT_RGB;
  Bytes samples(size_t{w} * h * 3);
  std::mt19937 random(2);
  for (auto& s : samples) s = uint8_t(random());
  png_image_write_to_file(&png, path.c_str(), 0, samples.data(), 0, nullptr);
}

// A 64 × 64 PNG with `count` empty ancillary chunks (12 bytes each) right
// before its first IDAT chunk or right before IEND.
void write_empty_chunks_png(const std::filesystem::path& path, uint64_t count, bool before_image_data) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = png.height = 64;
  png.format = PNG_FORMAT_RGB;
  Bytes samples(64 * 64 * 3);
  fill_photo_like(samples.data(), 64, 64, 3);
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&png, nullptr, &size, 0, samples.data(), 0, nullptr);
  Bytes small(size);
  png_image_write_to_memory(&png, small.data(), &size, 0, samples.data(), 0, nullptr);
  small.resize(size);
  const std::string text(small.begin(), small.end());
  const size_t split = before_image_data ? text.find("IDAT") - 4 : small.size() - 12;
  Bytes chunk = {0, 0, 0, 0, 'p', 'a', 'D', 'd', 0, 0, 0, 0};
  const uint32_t crc = uint32_t(crc32(0, chunk.data() + 4, 4));
  for (int k = 0; k < 4; ++k) chunk[8 + k] = uint8_t(crc >> (24 - 8 * k));
  Bytes chunks;
  chunks.reserve(chunk.size() << 16);
  for (int i = 0; i < (1 << 16); ++i) chunks.insert(chunks.end(), chunk.begin(), chunk.end());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(small.data()), std::streamsize(split));
  for (uint64_t left = count; left > 0;) {
    const uint64_t n = std::min<uint64_t>(left, 1 << 16);
    out.write(reinterpret_cast<const char*>(chunks.data()), std::streamsize(n * chunk.size()));
    left -= n;
  }
  out.write(reinterpret_cast<const char*>(small.data() + split), std::streamsize(small.size() - split));
}

// The photos, by the number the benchmarks take.
enum Photo { kJpeg24, kPng50, kPng16, kNoise100, kEmptyChunksBefore, kEmptyChunksAfter, kPhotoCount };

std::vector<std::filesystem::path> write_fixtures(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  const std::vector<std::filesystem::path> f = {
      dir / "photo-24mp-orientation6.jpg", dir / "photo-50mp.png",
      dir / "photo-24mp-rgba16.png",       dir / "noise-33mp.png",
      dir / "empty-chunks-before-image-data.png", dir / "empty-chunks-after-image-data.png"};
  if (!std::filesystem::exists(f[kJpeg24])) write_bytes(f[kJpeg24], jpeg_with_orientation_6(6000, 4000));
  if (!std::filesystem::exists(f[kPng50])) write_png(f[kPng50], 8660, 5774, 3, 8);
  if (!std::filesystem::exists(f[kPng16])) write_png(f[kPng16], 6000, 4000, 4, 16);
  if (!std::filesystem::exists(f[kNoise100])) write_noise_png(f[kNoise100], 5800, 5800);
  // As many empty chunks as make the file as large as the noise.
  const uint64_t chunks = std::filesystem::file_size(f[kNoise100]) / 12;
  if (!std::filesystem::exists(f[kEmptyChunksBefore])) write_empty_chunks_png(f[kEmptyChunksBefore], chunks, true);
  if (!std::filesystem::exists(f[kEmptyChunksAfter])) write_empty_chunks_png(f[kEmptyChunksAfter], chunks, false);
  return f;
}

const std::filesystem::path& fixture(int which) {
  static const auto f = write_fixtures(std::filesystem::temp_directory_path() / "quorilo-imaging-bench");
  return f[which];
}

// The fixture's file, read as a preparation reads it.
struct OpenFixture {
  std::unique_ptr<OriginalFile> file;
  std::unique_ptr<PhotoInput> input;
  std::unique_ptr<PhotoDecoder> decoder;
};

OpenFixture open_fixture(int which) {
  OpenFixture f;
  auto file = OriginalFile::open(fixture(which).string());
  f.file = std::move(*file);
  f.input = std::make_unique<PhotoInput>(*f.file);
  auto decoder = which == kJpeg24 ? open_jpeg_decoder(*f.input) : open_png_decoder(*f.input);
  f.decoder = std::move(*decoder);
  return f;
}

// Rows taken as they come, for a decoder alone.
class DropRows final : public LineSink {
 public:
  void line(const uint8_t* samples) override { benchmark::DoNotOptimize(samples); }
};

// The stored image whole, for the stages that are timed on their own.
Image decode_fixture(int which) {
  const OpenFixture f = open_fixture(which);
  PhotoDecoder* decoder = f.decoder.get();
  auto image = Image::allocate(decoder->width(), decoder->height(), decoder->channels(), decoder->depth());
  auto writer = image_writer(*image);
  auto copier = upright_copier(line_format(*image), {}, *writer);
  decoder->decode(*copier);
  return std::move(*image);
}

long peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

long current_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// --- stages ----------------------------------------------------------------

void BM_ReadAndHash(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize((*OriginalFile::open(fixture(int(state.range(0))).string()))->finish());
}
BENCHMARK(BM_ReadAndHash)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_Decode(benchmark::State& state) {
  DropRows rows;
  for (auto _ : state) benchmark::DoNotOptimize(open_fixture(int(state.range(0))).decoder->decode(rows));
}
BENCHMARK(BM_Decode)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The upright, resized 8-bit RGB image of stored rows, as the preparation makes it.
Image upright_rgb(const Image& stored, Layout layout, uint32_t limit) {
  const ImageSize size = resized_size(upright_size(stored.width(), stored.height(), layout), limit);
  auto rgb = Image::allocate(size.width, size.height, 3, 8);
  auto writer = rgb8_writer(*rgb, stored.channels(), stored.depth());
  auto resizer = upright_resizer(line_format(stored), layout, limit, *writer);
  feed_lines(stored, *resizer);
  return std::move(*rgb);
}

// The resize step as the preparation runs it: stored rows in, upright RGB out
// (the box step too where a side exceeds 3 × the limit).
void BM_UprightResize(benchmark::State& state) {
  const Image stored = decode_fixture(int(state.range(0)));
  const Layout layout = layout_for(int(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(upright_rgb(stored, layout, uint32_t(state.range(2))).bytes());
}
BENCHMARK(BM_UprightResize)
    ->ArgNames({"photo", "orientation", "limit"})
    ->Args({0, 1, 2048})
    ->Args({0, 6, 2048})
    ->Args({0, 6, 4032})
    ->Args({1, 1, 2048})
    ->Args({2, 1, 2048})
    ->Unit(benchmark::kMillisecond);

void BM_Encode(benchmark::State& state) {
  const Image rgb = upright_rgb(decode_fixture(0), layout_for(6), uint32_t(state.range(0)));
  const int quality = state.range(0) == 2048 ? kPreviewQuality : kHdQuality;
  for (auto _ : state) benchmark::DoNotOptimize(encode_jpeg(rgb, quality, {}));
}
BENCHMARK(BM_Encode)->Arg(2048)->Arg(4032)->Unit(benchmark::kMillisecond);

// --- the whole preparation, with its peak memory ----------------------------

void BM_PreparePhoto(benchmark::State& state) {
  const auto& path = fixture(int(state.range(0)));
  const bool hd = state.range(1) != 0;
  double peak_above_start = 0;
  for (auto _ : state) {
    const long before = current_rss_kib();
    reset_peak_rss();
    auto photo = prepare_photo(path.string(), hd);
    peak_above_start = std::max(peak_above_start, double(peak_rss_kib() - before) / 1024.0);
    if (!photo.ok()) state.SkipWithError(photo.error().message().c_str());
  }
  state.counters["peak_MiB"] = peak_above_start;
  state.counters["file_MiB"] = double(std::filesystem::file_size(path)) / (1 << 20);
}
BENCHMARK(BM_PreparePhoto)
    ->ArgNames({"photo", "hd"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({kNoise100, 0})
    ->Args({kEmptyChunksBefore, 0})
    ->Args({kEmptyChunksAfter, 0})
    ->Unit(benchmark::kMillisecond);

// Prints the time in ms of one preparation of `file`, then the peak resident
// size above the process's start, in MiB.
int prepare_once(const std::string& file, bool hd) {
  const long start = current_rss_kib();
  reset_peak_rss();
  const auto begin = std::chrono::steady_clock::now();
  auto photo = prepare_photo(file, hd);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
  if (!photo.ok()) {
    std::fprintf(stderr, "%s\n", photo.error().message().c_str());
    return 1;
  }
  std::printf("%.1f %ld\n", ms, (peak_rss_kib() - start) / 1024);
  return 0;
}

}  // namespace
}  // namespace quorilo

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--fixtures") {
    quorilo::write_fixtures(argv[2]);
    return 0;
  }
  if (argc >= 3 && std::string(argv[1]) == "--prepare")
    return quorilo::prepare_once(argv[2], argc >= 4 && std::string(argv[3]) == "hd");
  quorilo::fixture(0);  // made before any timed region
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
