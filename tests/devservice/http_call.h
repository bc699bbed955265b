// A plain libcurl call for the service's own tests: they check the service,
// so they must not depend on the program's client.
#pragma once

#include <curl/curl.h>

#include <string>
#include <vector>

namespace quorilo::test {

struct HttpReply {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
};

struct HttpCall {
  std::string method = "GET";
  std::string url;
  std::string body = {};
  std::vector<std::string> headers = {};
  // Generous: a 95 MB form through a sanitizer build on a busy machine takes
  // well over ten seconds, and over a minute at a load of four per core.
  long timeout_ms = 180000;
};

inline HttpReply http(const HttpCall& call) {
  HttpReply reply;
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  for (const auto& header : call.headers) headers = curl_slist_append(headers, header.c_str());
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(curl, CURLOPT_URL, call.url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, call.method.c_str());
  if (call.method != "GET") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, call.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call.body.size()));
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, call.timeout_ms);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t, size_t size, void* out) {
    static_cast<std::string*>(out)->append(data, size);
    return size;
  });
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  reply.code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return reply;
}

struct Part {
  std::string name;
  std::string value;
  std::string file_name = {};  // empty: a text part
};

constexpr const char* kBoundary = "6f1c0e5a9b3d2c47-00a1b2c3d4e5f607-1122334455667788-99aabbccddeeff00";

// A multipart/form-data body as the program builds it.
inline std::string multipart_body(const std::vector<Part>& parts) {
  std::size_t size = 128;
  for (const auto& part : parts) size += part.value.size() + part.name.size() + part.file_name.size() + 256;
  std::string body;
  body.reserve(size);
  for (const auto& part : parts) {
    body.append("--").append(kBoundary).append("\r\nContent-Disposition: form-data; name=\"");
    body.append(part.name).append("\"");
    if (!part.file_name.empty()) {
      body.append("; filename=\"").append(part.file_name).append("\"\r\nContent-Type: image/jpeg");
    }
    body.append("\r\n\r\n").append(part.value).append("\r\n");
  }
  body.append("--").append(kBoundary).append("--\r\n");
  return body;
}

inline std::string multipart_type() {
  return std::string("Content-Type: multipart/form-data; boundary=") + kBoundary;
}

}  // namespace quorilo::test
