/*
 * Builds encoded test photos and checks that preview_jpeg turns each into byte-identical output at
 * two sizes. The photos include JPEGs at every EXIF orientation, CMYK, greyscale, progressive,
 * 4:4:4, ICC-tagged, and PNGs of each colour type, 16-bit, interlaced and palette with
 * transparency. fixtures() pairs each name with a maker lambda, and INSTANTIATE_TEST_SUITE_P turns
 * each pair into one test. The test makes the bytes, runs preview_jpeg once per size, and compares
 * the SHA-256 of each result with the two hashes in kPinned under the fixture's name. On any
 * mismatch it prints a ready-made kPinned line.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <string>

#include "imaging/preview_jpeg.h"
#include "imaging/prepare_photo.h"
#include "support/photo_fixtures.h"
#include "support/sha256_hex.h"

namespace quorilo {
namespace {

using test::Bytes;

// Photo-like content: gradients that wrap (sharp edges, which make the cubic
// filter overshoot and clamp) with a little hashed noise.
uint32_t noise(uint32_t x, uint32_t y, int c) { return (x * 73856093u) ^ (y * 19349663u) ^ (uint32_t(c) * 83492791u); }
// The sum is truncated to 8 bits, so the gradient wraps. For example, the x/3 term alone reaches
// 256 at x = 768 and drops to 0, which gives the sharp edges the filter has to handle. The top
// four bits of the hash add noise from 0 to 15.
uint8_t sample8(uint32_t x, uint32_t y, int c) { return static_cast<uint8_t>(x / 3 + y / 2 + c * 40 + (noise(x, y, c) >> 28)); }

test::Pixels pixels(uint32_t w, uint32_t h, int channels) {
  // Every 8-bit fixture takes its samples from sample8, so the same coordinates give the same
  // values in JPEG and PNG fixtures.
  return test::make_pixels(w, h, channels, [](uint32_t x, uint32_t y, int c) { return sample8(x, y, c); });
}

// 16-bit samples, big-endian as PNG stores them.
Bytes samples16(uint32_t w, uint32_t h, int channels) {
  Bytes out;
  // The size is computed in size_t, so w × h × channels × 2 is not done in 32-bit arithmetic.
  out.reserve(size_t{w} * h * channels * 2);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) {
        // Multiplying by 257 maps 0..255 onto 0..65535 with both bytes equal, for example 255 →
        // 65535. The noise term, −128 to 127, makes the low byte differ, so 16-bit input carries
        // detail that a doubled 8-bit sample would not.
        const uint32_t v = sample8(x, y, c) * 257u + (noise(x, y, c) >> 24) - 128;
        // High byte first, to match the big-endian order noted above.
        out.push_back(static_cast<uint8_t>(v >> 8)), out.push_back(static_cast<uint8_t>(v));
      }
  return out;
}

// An EXIF block holding the single Orientation tag (0x0112) with the given value, 1 to 8.
Bytes oriented(int orientation) { return test::exif_block({test::short_entry(0x0112, static_cast<uint16_t>(orientation))}); }

Bytes jpeg(uint32_t w, uint32_t h, int channels, test::JpegOptions options = {}) {
  return test::make_jpeg(pixels(w, h, channels), options);
}

Bytes png(uint32_t w, uint32_t h, int channels, test::PngOptions options = {}) {
  // Only depth 16 takes the separately built big-endian samples; every other depth is encoded from
  // the 8-bit pixels.
  return options.depth == 16 ? test::make_png(w, h, channels, samples16(w, h, channels), options)
                             : test::make_png(pixels(w, h, channels), options);
}

// The name is both the key into kPinned and, with '-' turned to '_', the test's name. make runs
// only inside the test, so no photo bytes are built at registration.
struct Fixture {
  std::string name;  // the kind of photo and its size
  std::function<Bytes()> make;
};

// How a fixture shows in test listings, which name each test by it: by
// default GoogleTest would print the bytes of the object, addresses included,
// which change at every link.
void PrintTo(const Fixture& fixture, std::ostream* out) { *out << fixture.name; }

// Sizes that are not multiples of 8 nor of the scaling ratios; the long ones
// (over 3 × 2048) take the box step at 2048 px, the one over 3 × 4032 at 4032 px.
std::vector<Fixture> fixtures() {
  std::vector<Fixture> all;
  // Each orientation comes at two sizes. 6203 is over 3 × 2048 = 6144, so that photo is
  // box-reduced at the small size only. 37 × 23 fits both limits, so only the orientation acts on
  // it.
  for (int o = 1; o <= 8; ++o) {
    test::JpegOptions exif;
    exif.exif = oriented(o);
    // The lambdas capture by value, so each keeps its own copy of this iteration's options after
    // the loop variable goes away.
    all.push_back({"jpeg-6203x517-o" + std::to_string(o), [=] { return jpeg(6203, 517, 3, exif); }});
    all.push_back({"jpeg-37x23-o" + std::to_string(o), [=] { return jpeg(37, 23, 3, exif); }});
  }
  test::JpegOptions o6_444;
  o6_444.exif = oriented(6);
  o6_444.full_chroma = true;
  all.push_back({"jpeg444-2501x1667-o6", [=] { return jpeg(2501, 1667, 3, o6_444); }});
  test::JpegOptions progressive;
  progressive.progressive = true;
  all.push_back({"jpeg-progressive-2301x1533", [=] { return jpeg(2301, 1533, 3, progressive); }});
  test::JpegOptions cmyk;
  cmyk.cmyk_adobe = true;
  cmyk.exif = oriented(8);
  all.push_back({"jpeg-cmyk-2101x1007-o8", [=] { return jpeg(2101, 1007, 4, cmyk); }});
  // 6500 > 6144 takes the box step at 2048 px; under 3 × 4032 = 12096 it goes straight to the
  // cubic filter at 4032 px.
  all.push_back({"jpeg-grey-6500x419", [] { return jpeg(6500, 419, 1); }});
  test::JpegOptions grey_o5;
  grey_o5.exif = oriented(5);
  // 12101 > 12096, so this tall photo takes the box step at both sizes.
  all.push_back({"jpeg-grey-211x12101-o5", [=] { return jpeg(211, 12101, 1, grey_o5); }});
  test::JpegOptions icc;
  // 70,000 bytes is more than one JPEG marker segment can hold, since its length field is 16 bits.
  // The profile therefore has to be carried across several segments.
  for (int i = 0; i < 70'000; ++i) icc.icc.push_back(static_cast<uint8_t>(i * 7 + (i >> 9)));
  all.push_back({"jpeg-icc-301x203", [=] { return jpeg(301, 203, 3, icc); }});

  all.push_back({"png-rgb-6301x701", [] { return png(6301, 701, 3); }});
  all.push_back({"png-rgba-2203x1101", [] { return png(2203, 1101, 4); }});
  test::PngOptions o7;
  o7.exif = oriented(7);
  all.push_back({"png-rgba-6400x300-o7", [=] { return png(6400, 300, 4, o7); }});
  // Both sides are just over 2048, so the 2048 px output is cubic only, while at 4032 px the photo
  // fits as stored.
  all.push_back({"png-grey-alpha-2050x2049", [] { return png(2050, 2049, 2); }});
  // Like the tall greyscale JPEG, 12101 exceeds 3 × 4032, so the box step runs at both sizes.
  all.push_back({"png-grey-12101x211", [] { return png(12101, 211, 1); }});
  all.push_back({"png-palette-trns-2100x300", [] {
                   Bytes indices(2100 * 300);
                   // Each index is the column divided by 9 plus the row, truncated to a byte, so
                   // the indices sweep through the palette diagonally.
                   for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>((i % 2100) / 9 + i / 2100);
                   Bytes palette, alphas;
                   for (int i = 0; i < 256; ++i) palette.insert(palette.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)});
                   // Only 200 alpha values are given for 256 palette entries; in PNG the entries
                   // without one are opaque.
                   for (int i = 0; i < 200; ++i) alphas.push_back(static_cast<uint8_t>(i * 5));
                   return test::make_palette_png(2100, 300, indices, palette, alphas);
                 }});
  test::PngOptions deep;
  deep.depth = 16;
  all.push_back({"png16-rgb-6150x400", [=] { return png(6150, 400, 3, deep); }});
  all.push_back({"png16-rgba-2500x900", [=] { return png(2500, 900, 4, deep); }});
  // Copied from deep, so depth 16 is kept and only the orientation is added.
  test::PngOptions deep_o6 = deep;
  deep_o6.exif = oriented(6);
  all.push_back({"png16-grey-alpha-3001x2003-o6", [=] { return png(3001, 2003, 2, deep_o6); }});
  test::PngOptions interlaced;
  interlaced.interlaced = true;
  all.push_back({"png-interlaced-2300x1700", [=] { return png(2300, 1700, 3, interlaced); }});
  test::PngOptions with_icc;
  with_icc.icc = icc.icc;
  with_icc.icc.resize(2000);
  // The 128-byte header and the 4-byte tag count are cleared, so only the fields written below are
  // nonzero. The rest of the 2000 bytes stays as filler from the JPEG profile.
  std::fill(with_icc.icc.begin(), with_icc.icc.begin() + 132, 0);
  // A profile header libpng accepts: its length, "mntr" "RGB " "XYZ ", "acsp", D50.
  const auto put32 = [&](size_t at, uint32_t v) {
    // Writes v most significant byte first, as ICC stores its numbers.
    for (int k = 0; k < 4; ++k) with_icc.icc[at + k] = static_cast<uint8_t>(v >> (24 - 8 * k));
  };
  put32(0, 2000), put32(8, 0x02100000), put32(12, 0x6D6E7472), put32(16, 0x52474220), put32(20, 0x58595A20);
  // The last write sets the tag count at offset 128 to zero.
  put32(36, 0x61637370), put32(68, 0x0000F6D6), put32(72, 0x00010000), put32(76, 0x0000D32D), put32(128, 0);
  all.push_back({"png-icc-99x77", [=] { return png(99, 77, 3, with_icc); }});
  return all;
}

// SHA-256 of the prepared JPEG of each fixture at 2048 px and at 4032 px.
const std::map<std::string, std::pair<std::string, std::string>> kPinned = {
    {"jpeg-6203x517-o1", {"410981b4c7e654d285a5a1869f742afb409180b07c4a26ecc8f3b63f5a2b99e2", "4106a912f43127610f86f2006fbc76815accaebdab76440000c04e579f54ecb8"}},
    {"jpeg-37x23-o1", {"5c67c7a6dfdac4758c7316349712b68eb172c182c6ecb84644277baa1059a0cf", "9d92522486f40909fdd39d6f598243c03c4e9a8973a2272717d6c90b59209018"}},
    {"jpeg-6203x517-o2", {"6552fa95dea00233547824870982121d2af9fc60402e284b84e67b2065b78fbe", "64fcbae26528c00a1d5d213167f90cc4c6f3068fb21eb4aa0356ae38d67a6cbe"}},
    {"jpeg-37x23-o2", {"ea178ce64b232a51f2c1288df7cb4c9ce100920576e60c002d5fc7624809faf2", "da012c1154adf5e001d0be199a51f0b7d4c144bae4a03958fba1c39a421de35d"}},
    {"jpeg-6203x517-o3", {"a5c26a9d163043bccacda44bbb895fc60bc6d207203f564ad27d11f7e3dd5db8", "cfca76374a964f192f96cc1c8df2a8b00ab26676bf120a31b559162f248364b4"}},
    {"jpeg-37x23-o3", {"3e5678b4931030383d3347380009dd1bfc9fdcfa4377ac196c4f8ce0421f6529", "e3e3e8c1aa328728898cff3426ccea8fbbd72a46ed3f8532206d9f0fa40d7be1"}},
    {"jpeg-6203x517-o4", {"fd046579267a9aaf5c407e79fd8e92de95965ac08db8d1bf9c6b18579bde52d1", "c1bc84db95fb6333f7acea75cb1c0c47fc0c907a84e7ff0acded6d3adafed021"}},
    {"jpeg-37x23-o4", {"3f3eef8068086db62fa9f6720435dd6c671b394c6a8cb01ae14767f3dcda2802", "a0736d2f0b719f872de1cfd6da101f690092016c07de2a2e979d51f8a967c590"}},
    {"jpeg-6203x517-o5", {"3eabb5f4fe23cdb7141aa88e9902751a60e66157f8fcf1f961f2e4e81f3427d1", "cf1a0f4e0bd3b11239ebdba7691d0d3a064aa3a93e161b23be561962047200f7"}},
    {"jpeg-37x23-o5", {"3181d8a74d738bc5ed83a8e64abdaf7785bde1c351aa8873925bc62613ff66e4", "ae187a95c2d3d91f27d49a6369f37189d4bbef1e0acb2fc958e92b36cbf7af3c"}},
    {"jpeg-6203x517-o6", {"f73d5336492a2354af80d09b635c9346b186071537a005f5909d7b72a1341abd", "c8c1872ff3c14c1050040923681ac4a9927337898a9cf24b6f77c9477ad7832b"}},
    {"jpeg-37x23-o6", {"869ed873a8e9ac33687831f18251a84e212ced3c7d5a60f53d3a82c97d62afdc", "b8ed436f5b03e3af7d249cee00e597ee2213b57732f4b229fde44d9c751a13ca"}},
    {"jpeg-6203x517-o7", {"edd87fa3e051b0e12efd05ea3c38bdda52dd734f015084dbc7fc9fac006b336d", "31dafe23acb0cbfa59d1acf5c32c8f911c2db217c914a6e75c70a3c426c42291"}},
    {"jpeg-37x23-o7", {"8f00c91dede178f435e8839ea8d37f629a04e1ae70a45ab3ee4a97c7e3ffe9e2", "ab39e91a16270c560a0bf4c0b087c5ec1826f972892429ed74036ea7d5af63b9"}},
    {"jpeg-6203x517-o8", {"70193b2b19f04e3112d468b6802bf07aafdacf42c65cefffc159d33fed0d5931", "8dde1eda09f7ed6242895532bcd6c457c5c16c5e94e081d86fd580fdd4adaeab"}},
    {"jpeg-37x23-o8", {"5d379fdc66db2f6f4ff573286a6bd1174f55671bddf54edb2c187f25c147505e", "e357445298e5182a5675a938b475f264d3b430b9a65eaae5cb8a6368ef2337b7"}},
    {"jpeg444-2501x1667-o6", {"315e2e6170b743d269b539df64176c2eb57baeea7ae58cbe7e9046dfa2e2c76e", "13ab39ae589fdd25392087a2f722673f958f495e4b1504dbd69aa645c6cf76aa"}},
    {"jpeg-progressive-2301x1533", {"df1874cccdd4b0f477ba578d3fe538b7d0c2f8ba0aa68f884340acbc6abc345c", "e03a4bd7635459d34cf931cab462a937c4ec9e854758c34732f1b61757488de7"}},
    {"jpeg-cmyk-2101x1007-o8", {"33941b74b9c7b48641086d26aaddd082ddf78703c5eac4a4f57c5e0e9e5495d4", "445d8bac7d624196dac5ad0b6b0715c7878091d4ef3841d1979a6df738874bc7"}},
    {"jpeg-grey-6500x419", {"4715072cd294d94731ac51b575a0b327074795773829dbb8dc56a49b8f0dc8aa", "64537897f96101921a6a318f91970446c476d16060cf4304cf80c9c57f1da9c7"}},
    {"jpeg-grey-211x12101-o5", {"cbd64055675019fea6b21b175768d1bd6f6dadb3833f35ac4ce653a2e00fc6f9", "53c2ada11235992a182fc62563a71fb3ac5432aa3009f4afc70cf3c11ba3dd83"}},
    {"jpeg-icc-301x203", {"9f930878132f88cedf7581cb1a38c69c51032da25ce334ea94aba83311b4cf42", "cc5fdc5c22c67f84004d9f4f88816ce05bb7c5f2ce791ff648eccd2f724d24b8"}},
    {"png-rgb-6301x701", {"48364e3f5ddfef86590845c63cd82d5f8af4328785186a1528d2bb05c4841810", "c69bd37a62089637bde6c318b8c972d6582fb4a8e3f2e147842074c368d105cf"}},
    {"png-rgba-2203x1101", {"22f1d0d829618c1748bbdf7b2dc589c129137f4083f16fe5444bbb0713469edd", "2902baa701257d4ec0785cb8c7cdd48a09feb28d88afa727c0ab60372e43d5cf"}},
    {"png-rgba-6400x300-o7", {"be1a17bced35515c3a120fa662f0079a394916ee7de7760c1e3f529fa67225cf", "ec759fc129675fc11b55347b05cff5ae084a5a546e39b858eee65d4dafa695b7"}},
    {"png-grey-alpha-2050x2049", {"07195ce95e2a0b930d0dfe2796901b5a4c4287b4fe0759727f6610acdf570ee6", "37ecf523d346ae4cdb85964f546a8bf9e7caf942d42d9902559c6b7aa7c6a2a2"}},
    {"png-grey-12101x211", {"baf08b23b5e5067f5d4795600231deac87da6bd0457dff612ddf735ccd154761", "034f01f2a12d609ee6a202a242c70cbf8c4377ad01f691c11de253a6a7eaca50"}},
    {"png-palette-trns-2100x300", {"a00c1f033a08d9d922c8feaaf7585ba76a407bc0f1d4848b7041a5370cf61d82", "1f44bee288a45a0fbba3d0d0ed8f49f40bf5665b52694dcfc44e8bf7b66a32e4"}},
    {"png16-rgb-6150x400", {"92bcb6d94175453d029ae48b810c9cf4dc84964019fed58025f03e48223504a5", "861194f1439354cb8ee2d4a858b758182989cf7cd3ba50d5b1758c810c757073"}},
    {"png16-rgba-2500x900", {"c47553285488b0c63c52669f7c99ec6f603416aaa97145b4d9f7e1b58aeb39d9", "a882c75265ef92a5434459fc518b2eef8d277eefa461eeb28991716d755afe5e"}},
    {"png16-grey-alpha-3001x2003-o6", {"3c74277dac7f8db4720708934694d7b65b65653fb849136ea0a178fa906546db", "27ca3fbf9ccc4966dffb5555182dcec1ff890589beb7ccb55eba6987f18d256f"}},
    {"png-interlaced-2300x1700", {"df5fb2f14bd4dd45d8a2dfa4f28e75bdf2fe8cfe76496ac140167abdc6484eed", "2338bd94b0f2b251c7b29ce4e443731dae91a09eb2a7a79efaeb022a7a89c1f6"}},
    {"png-icc-99x77", {"83f831893e851876cfff41b29ef8cc6f4f141af725f9e9ba355d7ab135470934", "02b54d74b1d4cc936eb6eb78f05627740f559f9551cbd9252ef2d6b2b3332fbc"}},
};

// One test per fixture, named after it, so that each stays short in the
// sanitizer build.
class PinnedOutput : public ::testing::TestWithParam<Fixture> {};

TEST_P(PinnedOutput, OfEveryKindOfPhoto) {
  const Fixture& fixture = GetParam();
  const Bytes bytes = fixture.make();
  // The mutex starts unlocked, because defer_lock means the guard does not take it. Each pass
  // makes its own guard over the one mutex. Anything preview_jpeg locks through it is released
  // when that guard is destroyed at the end of the pass.
  std::mutex lock;
  std::string hashes[2];
  for (bool hd : {false, true}) {
    std::unique_lock<std::mutex> big_photo(lock, std::defer_lock);
    // A fresh source and input are made for each size, so the second run shares no read state with
    // the first.
    MemorySource source(bytes);
    PhotoInput input(source);
    // hd false gives the 2048 px side with the preview quality; true gives the 4032 px side with
    // the HD quality.
    auto out = preview_jpeg(input, hd ? kHdSide : kPreviewSide, hd ? kHdQuality : kPreviewQuality, big_photo);
    ASSERT_TRUE(out.ok()) << fixture.name << ": " << out.error().message();
    // A bool used as an index: hashes[0] is 2048 px and hashes[1] is 4032 px, matching first and
    // second in kPinned.
    hashes[hd] = test::sha256_hex(*out);
  }
  auto pinned = kPinned.find(fixture.name);
  // This is an ASSERT, so a fixture without an entry stops here instead of dereferencing end().
  ASSERT_NE(pinned, kPinned.end()) << fixture.name << " has no pinned hashes";
  EXPECT_EQ(hashes[0], pinned->second.first) << fixture.name << " at 2048 px";
  EXPECT_EQ(hashes[1], pinned->second.second) << fixture.name << " at 4032 px";
  // The line to paste when the output changes on purpose.
  if (HasFailure()) std::printf("    {\"%s\", {\"%s\", \"%s\"}},\n", fixture.name.c_str(), hashes[0].c_str(), hashes[1].c_str());
}

// fixtures() runs once, at registration.
INSTANTIATE_TEST_SUITE_P(PreviewJpeg, PinnedOutput, ::testing::ValuesIn(fixtures()),
                         [](const ::testing::TestParamInfo<Fixture>& info) {
                           std::string name = info.param.name;
                           // GoogleTest accepts only letters, digits and underscores in parameter
                           // names, so for example "jpeg-37x23-o1" becomes "jpeg_37x23_o1".
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace quorilo
