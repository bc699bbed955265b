/*
 * Builds synthetic photo files and fingerprints files for the end-to-end tests. write_jpeg
 * compresses width × height RGB rows through libjpeg at quality 90. Red follows x and the seed,
 * green follows y and the seed, and blue comes from a pseudo-random sequence seeded from the seed,
 * so equal arguments give equal pixels. file_sha256 reads a whole file and returns its SHA-256
 * digest as lower-case hex.
 */
#include "test_photos.h"

#include <jpeglib.h>
#include <openssl/evp.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace quorilo::test {

void write_jpeg(const std::filesystem::path& path, int width, int height, uint32_t seed) {
  std::filesystem::create_directories(path.parent_path());
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) throw std::runtime_error("cannot write " + path.string());
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, out);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(static_cast<size_t>(width) * 3);
  // Each pixel advances state by one linear congruential step, and the top 8 bits become its blue
  // sample.
  uint32_t state = seed * 2654435761u + 1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      row[x * 3 + 0] = static_cast<JSAMPLE>((x + seed * 37) & 0xff);
      row[x * 3 + 1] = static_cast<JSAMPLE>((y * 2 + seed) & 0xff);
      row[x * 3 + 2] = static_cast<JSAMPLE>(state >> 24);
    }
    // jpeg_write_scanlines takes an array of row pointers; one row is passed per call.
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(out);
}

std::string file_sha256(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string text;
  // Each digest byte becomes two hex digits, high nibble first: 0x3a gives "3a".
  for (unsigned int i = 0; i < length; ++i) {
    text += hex[digest[i] >> 4];
    text += hex[digest[i] & 15];
  }
  return text;
}

}  // namespace quorilo::test
