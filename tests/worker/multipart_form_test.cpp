/*
 * Checks the bytes MultipartForm writes. Parts come out in the order they were added, each opened
 * by "--" plus the boundary and closed by CRLF, and the body ends with the boundary followed by
 * "--". File parts carry a filename and a Content-Type, while text and flag parts carry neither.
 * Also checks file-name encoding and the shape of random boundaries.
 */
#include "worker/multipart_form.h"

#include <gtest/gtest.h>

#include <regex>

namespace quorilo {
namespace {

TEST(MultipartForm, BuildsPartsInOrderWithTheFileTypedAndTextsUntyped) {
  MultipartForm form("b0");
  // The length 6 keeps every byte, and the CRLF and 0xFF bytes come out unchanged, so file content
  // is copied without escaping.
  form.add_file("files", "IMG_1.jpg", jpeg_part_mime, std::string("\xFF\xD8\r\n\xFF\xD9", 6));
  form.add_text("quality", "original");
  // A flag becomes a text part whose value is "true".
  form.add_flag("original_later");

  EXPECT_EQ(form.content_type(), "multipart/form-data; boundary=b0");
  EXPECT_EQ(std::move(form).finish(),
            std::string("--b0\r\n"
                        "Content-Disposition: form-data; name=\"files\"; filename=\"IMG_1.jpg\"\r\n"
                        "Content-Type: image/jpeg\r\n"
                        "\r\n"
                        "\xFF\xD8\r\n\xFF\xD9\r\n"
                        "--b0\r\n"
                        "Content-Disposition: form-data; name=\"quality\"\r\n"
                        "\r\n"
                        "original\r\n"
                        "--b0\r\n"
                        "Content-Disposition: form-data; name=\"original_later\"\r\n"
                        "\r\n"
                        "true\r\n"
                        "--b0--\r\n"));
}

TEST(MultipartForm, PercentEncodesQuotesAndLineBreaksOfTheFileName) {
  MultipartForm form("b");
  form.add_file("file", "a\"b\r\nc%d é.jpg", jpeg_part_mime, "x");
  auto body = std::move(form).finish();
  // Only the quote, CR and LF are encoded (%22, %0D, %0A); the percent sign and the non-ASCII
  // letter stay as written.
  EXPECT_NE(body.find("filename=\"a%22b%0D%0Ac%d é.jpg\"\r\n"), std::string::npos) << body;
}

TEST(MultipartForm, RandomBoundaryIsFourHexNumbersAndDiffersEachTime) {
  static const std::regex kForm("[0-9a-f]{16}-[0-9a-f]{16}-[0-9a-f]{16}-[0-9a-f]{16}");
  auto first = random_form_boundary();
  auto second = random_form_boundary();
  EXPECT_TRUE(std::regex_match(first, kForm)) << first;
  EXPECT_TRUE(std::regex_match(second, kForm)) << second;
  EXPECT_NE(first, second);
  // Four 16-digit groups plus three hyphens give 4*16+3=67 characters, the same length as a
  // default-constructed form's boundary.
  EXPECT_EQ(MultipartForm().boundary().size(), 67u);
}

}  // namespace
}  // namespace quorilo
