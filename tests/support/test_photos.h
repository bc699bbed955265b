#pragma once
// Small real photos made on the spot: baseline JPEG (libjpeg) and PNG (libpng)
// files of a colour gradient, different for every seed.

#include <string>

namespace quorilo::test {

std::string jpeg_photo(int width, int height, int seed = 0);
std::string png_photo(int width, int height, int seed = 0);

}  // namespace quorilo::test
