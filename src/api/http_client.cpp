#include "api/http_client.h"

#include <curl/curl.h>

#include <array>
#include <strings.h>

#include <cstring>
#include <mutex>

namespace quorilo {
namespace {

using Clock = std::chrono::steady_clock;

// An answer body larger than this is not read on: no answer of the service
// comes near it, and a hostile one must not exhaust memory.
constexpr size_t kMaxAnswerBytes = 64u * 1024 * 1024;

// DNS and TLS-session caches shared by every thread's easy handle.
class SharedCaches {
 public:
  SharedCaches() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    share_ = curl_share_init();
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &SharedCaches::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &SharedCaches::unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  CURLSH* get() const { return share_; }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<SharedCaches*>(self)->mutexes_[slot(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<SharedCaches*>(self)->mutexes_[slot(data)].unlock();
  }
  static size_t slot(curl_lock_data data) {
    return static_cast<size_t>(data) < CURL_LOCK_DATA_LAST ? static_cast<size_t>(data) : 0;
  }

  CURLSH* share_;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes_;
};

// Lives as long as the process: easy handles of any thread may use it until exit.
CURLSH* shared_caches() {
  static SharedCaches* caches = new SharedCaches();
  return caches->get();
}

// One easy handle per thread, so its connections are reused by that thread's
// requests (libcurl does not support one connection cache across threads
// that transfer at the same time).
class ThreadHandle {
 public:
  ThreadHandle() : curl_(curl_easy_init()) {}
  ~ThreadHandle() { curl_easy_cleanup(curl_); }
  CURL* get() const { return curl_; }

 private:
  CURL* curl_;
};

CURL* thread_handle() {
  shared_caches();  // global initialisation before the first easy handle
  thread_local ThreadHandle handle;
  return handle.get();
}

struct Transfer {
  std::chrono::milliseconds idle_limit{0};
  Clock::time_point last_progress = Clock::now();
  curl_off_t sent = 0;
  curl_off_t received = 0;
  bool timed_out = false;
  bool too_large = false;
  // The headers of a final answer (not an interim 1xx) have all arrived.
  bool answer_began = false;
  long block_status = 0;
  bool block_has_location = false;
  std::string body;

  void progressed() { last_progress = Clock::now(); }
};

bool is_followed_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  t->progressed();
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // A new header block: an interim answer, a redirect, or the answer.
    t->answer_began = false;
    t->block_status = 0;
    t->block_has_location = false;
    auto space = line.find(' ');
    if (space != std::string_view::npos && line.size() >= space + 4)
      for (char c : line.substr(space + 1, 3))
        t->block_status = c >= '0' && c <= '9' ? t->block_status * 10 + (c - '0') : -1000;
  } else if (line.size() > 9 && strncasecmp(line.data(), "location:", 9) == 0) {
    t->block_has_location = true;
  } else if (line == "\r\n" || line == "\n") {
    // The block ended. Interim answers and redirects that libcurl follows
    // are not the answer; any other block is.
    bool followed = t->block_has_location && is_followed_redirect(t->block_status);
    t->answer_began = t->block_status >= 200 && !followed;
  }
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  t->progressed();
  if (t->body.size() + n > kMaxAnswerBytes) {
    t->too_large = true;
    return 0;  // makes libcurl stop with a write error
  }
  t->body.append(data, n);
  return n;
}

// Called by libcurl often while bytes move, about once a second while idle.
int on_progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(user);
  if (ulnow != t->sent || dlnow != t->received) {
    t->sent = ulnow;
    t->received = dlnow;
    t->progressed();
    return 0;
  }
  if (Clock::now() - t->last_progress > t->idle_limit) {
    t->timed_out = true;
    return 1;  // aborts the transfer
  }
  return 0;
}

HttpErrorKind error_kind(CURLcode code, const Transfer& t) {
  if (t.timed_out) return HttpErrorKind::Timeout;
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_PROXY:
      return HttpErrorKind::Connect;
    case CURLE_OPERATION_TIMEDOUT:
      return HttpErrorKind::Timeout;
    case CURLE_TOO_MANY_REDIRECTS:
      return HttpErrorKind::Redirect;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return HttpErrorKind::Builder;
    default:
      return HttpErrorKind::Request;
  }
}

std::string describe(HttpErrorKind kind, const std::string& url) {
  const char* what = "error sending request";
  switch (kind) {
    case HttpErrorKind::Redirect: what = "error following redirect"; break;
    case HttpErrorKind::Builder: what = "builder error"; break;
    default: break;
  }
  return std::string(what) + " for url (" + url + ")";
}

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
};

}  // namespace

RequestBody RequestBody::json(const nlohmann::ordered_json& value) {
  return raw("application/json",
             std::make_shared<const std::string>(
                 value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)));
}

std::string user_agent() { return std::string("QuoriloUploader/") + QUORILO_VERSION; }

HttpClient::HttpClient(HttpTimeouts timeouts) : timeouts_(timeouts) {}

Result<HttpAnswer> HttpClient::send(const HttpRequest& request) const {
  CURL* curl = thread_handle();
  if (!curl)
    return Error::http({HttpErrorKind::Builder, CURLE_FAILED_INIT},
                       describe(HttpErrorKind::Builder, request.url));
  curl_easy_reset(curl);

  Transfer t;
  t.idle_limit = timeouts_.read;
  HeaderList headers;
  if (!request.body.empty()) headers.add("Content-Type: " + request.body.content_type);
  for (const auto& [name, value] : request.headers) headers.add(name + ": " + value);
  // libcurl would otherwise wait for "100 Continue" before a large body.
  headers.add("Expect:");

  curl_easy_setopt(curl, CURLOPT_SHARE, shared_caches());
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(curl, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  // The authorization header goes only to the host it was meant for.
  curl_easy_setopt(curl, CURLOPT_UNRESTRICTED_AUTH, 0L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent().c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts_.connect.count()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);

  if (request.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    const std::string* bytes = request.body.bytes.get();
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(bytes ? bytes->size() : 0));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, bytes ? bytes->data() : "");
  } else if (request.method != "GET") {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  CURLcode code = curl_easy_perform(curl);
  // Nothing of the request may outlive this call on the reused handle.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);

  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (code != CURLE_OK && !(t.answer_began && status >= 200)) {
    HttpErrorKind kind = error_kind(code, t);
    return Error::http({kind, static_cast<int>(code)}, describe(kind, request.url));
  }

  HttpAnswer answer;
  answer.status = static_cast<int>(status);
  answer.body = std::move(t.body);
  if (code != CURLE_OK) {
    HttpErrorKind kind = t.timed_out ? HttpErrorKind::Timeout : HttpErrorKind::Body;
    answer.body_error = Error::http({kind, static_cast<int>(code)}, "error decoding response body");
  }
  return answer;
}

}  // namespace quorilo
