#pragma once
// A multipart/form-data body (RFC 7578), built by us because the boundary's
// form is fixed: four random 64-bit numbers as 16 lower-case hexadecimal
// digits each, joined by "-".

#include <string>
#include <string_view>

#include "runtime/result.h"

namespace quorilo {

// The content type of the photo parts.
inline constexpr std::string_view jpeg_part_mime = "image/jpeg";

std::string random_form_boundary();

class MultipartForm {
 public:
  MultipartForm() : MultipartForm(random_form_boundary()) {}
  explicit MultipartForm(std::string boundary) : boundary_(std::move(boundary)) {}

  // A text part; text parts carry no content type.
  void add_text(std::string_view name, std::string_view value);
  // A text part whose value is "true".
  void add_flag(std::string_view name) { add_text(name, "true"); }
  void add_file(std::string_view name, std::string_view file_name, std::string_view content_type,
                std::string_view bytes);
  // A file part whose bytes `write` appends to the body it is given, so a
  // large file is read straight into the form. When `write` fails its
  // failure is answered and the form is not to be used.
  template <class Write>
  Status add_file_written(std::string_view name, std::string_view file_name,
                          std::string_view content_type, Write write) {
    open_file_part(name, file_name, content_type);
    if (Status written = write(body_); !written) return written;
    body_ += "\r\n";
    return {};
  }

  const std::string& boundary() const { return boundary_; }
  // The value of the request's Content-Type header.
  std::string content_type() const { return "multipart/form-data; boundary=" + boundary_; }
  // The whole body, closing delimiter included; the form is spent.
  std::string finish() &&;

 private:
  void open_part(std::string_view name, std::string_view file_name, bool has_file_name);
  void open_file_part(std::string_view name, std::string_view file_name, std::string_view content_type);

  std::string boundary_;
  std::string body_;
};

}  // namespace quorilo
