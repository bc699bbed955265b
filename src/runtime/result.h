#pragma once
// Failures are values: a Result carries either the value or an Error whose
// message is the sentence a user sees, with an optional chain of causes that
// code may look through (an operating-system error, an HTTP-client error).

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace quorilo {

// How the operating system's error of a file operation is to be understood.
enum class FileErrorKind {
  NotFound,          // the file, or a folder on its path, does not exist
  InUse,             // another program uses the file
  Locked,            // another program holds a lock on it
  CloudPlaceholder,  // the content lives in a cloud folder, not on this computer
  Other,
};

struct OsError {
  int code = 0;  // errno
  FileErrorKind kind = FileErrorKind::Other;
};

// The kinds of failure of the HTTP client; the upload passes tell a
// connection problem from other failures by them.
enum class HttpErrorKind {
  Connect,   // no connection could be made
  Timeout,   // the connection or the answer timed out
  Request,   // the request could not be sent or the answer not received
  Body,      // the body of an answer could not be read
  Decode,    // the body was read but could not be decoded
  Redirect,  // too many or bad redirects
  Builder,   // the request could not be built
  Abandoned, // the request was no longer wanted, so it was cut short
};

struct HttpError {
  HttpErrorKind kind = HttpErrorKind::Request;
  int curl_code = 0;
};

class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}

  static Error os(OsError os, std::string text) {
    Error e(std::move(text));
    e.detail_ = os;
    return e;
  }
  static Error http(HttpError http, std::string text) {
    Error e(std::move(text));
    e.detail_ = http;
    return e;
  }

  // A new error with this one as its cause; the new message is what users see.
  Error wrap(std::string outer) const {
    Error e(std::move(outer));
    e.cause_ = std::make_shared<const Error>(*this);
    return e;
  }

  const std::string& message() const { return message_; }
  const Error* cause() const { return cause_.get(); }

  const OsError* os_error() const { return std::get_if<OsError>(&detail_); }
  const HttpError* http_error() const { return std::get_if<HttpError>(&detail_); }

  // The first operating-system error along the chain, this one included.
  const OsError* find_os_error() const {
    for (const Error* e = this; e; e = e->cause())
      if (auto* found = e->os_error()) return found;
    return nullptr;
  }
  // The first HTTP-client error along the chain, this one included.
  const HttpError* find_http_error() const {
    for (const Error* e = this; e; e = e->cause())
      if (auto* found = e->http_error()) return found;
    return nullptr;
  }

 private:
  std::string message_;
  std::variant<std::monostate, OsError, HttpError> detail_;
  std::shared_ptr<const Error> cause_;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

using Status = Result<void>;

}  // namespace quorilo
