/*
 * Builds a multipart/form-data body in a single string. Each part opens with "--", the boundary
 * and a Content-Disposition header. A text part then has an empty line and its value, and a file
 * part first adds a Content-Type header. The body is usable only after finish appends the closing
 * delimiter. Boundaries come from a generator that each thread seeds once.
 */
#include "worker/multipart_form.h"

#include <cstdint>
#include <cstdio>
#include <random>

namespace quorilo {

namespace {

// Quotes and line breaks would end the header value or the header itself,
// so they are percent-encoded inside the quoted name.
void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"': out += "%22"; break;
      case '\r': out += "%0D"; break;
      case '\n': out += "%0A"; break;
      default: out += c;
    }
  }
  out += '"';
}

}  // namespace

std::string random_form_boundary() {
  // Each thread seeds its own generator once from eight random_device draws, so no generator state
  // is shared between threads.
  thread_local std::mt19937_64 random{[] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }()};
  // Four 16-digit fields, three dashes and the terminating zero take exactly 68 bytes, so snprintf
  // never truncates the boundary.
  char text[4 * 17];
  std::snprintf(text, sizeof text, "%016llx-%016llx-%016llx-%016llx",
                static_cast<unsigned long long>(random()), static_cast<unsigned long long>(random()),
                static_cast<unsigned long long>(random()), static_cast<unsigned long long>(random()));
  return text;
}

void MultipartForm::open_part(std::string_view name, std::string_view file_name, bool has_file_name) {
  body_ += "--";
  body_ += boundary_;
  body_ += "\r\nContent-Disposition: form-data; name=";
  append_quoted(body_, name);
  if (has_file_name) {
    body_ += "; filename=";
    append_quoted(body_, file_name);
  }
  // This ends only the Content-Disposition line; the caller adds the empty line, after a
  // Content-Type line for file parts.
  body_ += "\r\n";
}

void MultipartForm::add_text(std::string_view name, std::string_view value) {
  open_part(name, {}, false);
  // The empty line that separates the part's headers from its value.
  body_ += "\r\n";
  body_ += value;
  body_ += "\r\n";
}

void MultipartForm::open_file_part(std::string_view name, std::string_view file_name,
                                   std::string_view content_type) {
  open_part(name, file_name, true);
  body_ += "Content-Type: ";
  body_ += content_type;
  body_ += "\r\n\r\n";
}

void MultipartForm::add_file(std::string_view name, std::string_view file_name,
                             std::string_view content_type, std::string_view bytes) {
  open_file_part(name, file_name, content_type);
  body_ += bytes;
  // The CRLF that ends the part's data before the next delimiter line.
  body_ += "\r\n";
}

// Callable only on an rvalue, so the body is moved out and the form is left spent.
std::string MultipartForm::finish() && {
  body_ += "--";
  body_ += boundary_;
  body_ += "--\r\n";
  return std::move(body_);
}

}  // namespace quorilo
