#include "api/http_client.h"

#include <curl/curl.h>
#include <linux/sockios.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <mutex>
#include <vector>

namespace quorilo {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxRedirects = 10;

// An error text quotes at most this much of a URL: an event id of megabytes
// must not make a message of megabytes.
constexpr size_t kMaxQuotedUrl = 200;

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

// The sockets a handle's connections use, newest last. The handle keeps one
// connection, so during a transfer the newest is the one it runs on (libcurl
// tells a transfer's socket only once the transfer is over).
struct OpenSockets {
  std::vector<curl_socket_t> sockets;

  static curl_socket_t open(void* self, curlsocktype, curl_sockaddr* address) {
    curl_socket_t socket = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (socket != CURL_SOCKET_BAD) static_cast<OpenSockets*>(self)->sockets.push_back(socket);
    return socket;
  }
  static int close(void* self, curl_socket_t socket) {
    std::erase(static_cast<OpenSockets*>(self)->sockets, socket);
    return ::close(socket);
  }
  curl_socket_t current() const { return sockets.empty() ? CURL_SOCKET_BAD : sockets.back(); }
};

// One easy handle per thread, so its connections are reused by that thread's
// requests (libcurl does not support one connection cache across threads
// that transfer at the same time).
class ThreadHandle {
 public:
  ThreadHandle() : curl_(curl_easy_init()) {}
  ~ThreadHandle() { curl_easy_cleanup(curl_); }
  CURL* get() const { return curl_; }
  OpenSockets& sockets() { return sockets_; }

 private:
  OpenSockets sockets_;  // outlives the handle, which closes sockets as it ends
  CURL* curl_;
};

ThreadHandle& thread_handle() {
  shared_caches();  // global initialisation before the first easy handle
  thread_local ThreadHandle handle;
  return handle;
}

struct Transfer {
  const OpenSockets* sockets = nullptr;
  const std::function<bool()>* still_wanted = nullptr;
  std::chrono::milliseconds idle_limit{0};
  size_t max_body = 0;
  Clock::time_point last_progress = Clock::now();
  curl_off_t sent = 0;
  curl_off_t received = 0;
  int unsent = 0;  // bytes in the socket's send queue at the last look
  bool timed_out = false;
  bool abandoned = false;
  bool too_large = false;
  // The headers of a final answer (not an interim 1xx) have all arrived.
  bool answer_began = false;
  long block_status = 0;
  std::string body;

  void progressed() { last_progress = Clock::now(); }
};

// The request body, handed to libcurl piece by piece. It cannot be rewound:
// libcurl silently resends a request whose reused connection closed before
// any answer byte, even when the server had acted on it; with a body it
// cannot rewind, that ends in an error instead.
struct BodyReader {
  std::string_view rest;
};

size_t on_read(char* buffer, size_t size, size_t count, void* user) {
  auto* reader = static_cast<BodyReader*>(user);
  size_t n = std::min(size * count, reader->rest.size());
  std::memcpy(buffer, reader->rest.data(), n);
  reader->rest.remove_prefix(n);
  return n;
}

int on_seek(void*, curl_off_t, int) { return CURL_SEEKFUNC_CANTSEEK; }

bool is_followed_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  t->progressed();
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // A new header block: an interim answer or the answer.
    t->answer_began = false;
    t->block_status = 0;
    auto space = line.find(' ');
    if (space != std::string_view::npos && line.size() >= space + 4)
      for (char c : line.substr(space + 1, 3))
        t->block_status = c >= '0' && c <= '9' ? t->block_status * 10 + (c - '0') : -1000;
  } else if (line == "\r\n" || line == "\n") {
    // The block ended; an interim answer is not the answer.
    t->answer_began = t->block_status >= 200;
  }
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  t->progressed();
  if (t->body.size() + n > t->max_body) {
    t->too_large = true;
    return 0;  // makes libcurl stop with a write error
  }
  t->body.append(data, n);
  return n;
}

// Bytes handed to the socket that have not left the machine yet; -1 when
// unknown.
int unsent_bytes(const OpenSockets& sockets) {
  int unsent = 0;
  curl_socket_t socket = sockets.current();
  if (socket == CURL_SOCKET_BAD || ::ioctl(socket, SIOCOUTQ, &unsent) != 0) return -1;
  return unsent;
}

// Called by libcurl often while bytes move, about once a second while idle.
// libcurl hands the last megabytes of a body to the kernel at once; on a slow
// uplink they take long to leave, so the socket's send queue draining counts
// as progress too.
int on_progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(user);
  if (*t->still_wanted && !(*t->still_wanted)()) {
    t->abandoned = true;
    return 1;  // aborts the transfer
  }
  int unsent = unsent_bytes(*t->sockets);
  if (ulnow != t->sent || dlnow != t->received || unsent != t->unsent) {
    t->sent = ulnow;
    t->received = dlnow;
    t->unsent = unsent;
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
  if (t.abandoned) return HttpErrorKind::Abandoned;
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

// The URL as an error text quotes it: whole when short, else its start
// (never cut inside a UTF-8 sequence) and "…".
std::string quoted_url(std::string_view url) {
  if (url.size() <= kMaxQuotedUrl) return std::string(url);
  size_t end = kMaxQuotedUrl;
  while (end > 0 && (static_cast<unsigned char>(url[end]) & 0xC0) == 0x80) --end;
  return std::string(url.substr(0, end)) + "\u2026";
}

std::string describe(HttpErrorKind kind, const std::string& url) {
  const char* what = "error sending request";
  switch (kind) {
    case HttpErrorKind::Redirect: what = "error following redirect"; break;
    case HttpErrorKind::Builder: what = "builder error"; break;
    default: break;
  }
  return std::string(what) + " for url (" + quoted_url(url) + ")";
}

Error send_error(HttpErrorKind kind, int code, const std::string& url) {
  return Error::http({kind, code}, describe(kind, url));
}

// Scheme, host (lower case) and port of a URL; none when it is not an
// http or https URL.
struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
};

std::optional<Origin> origin_of(const std::string& url) {
  CURLU* parsed = curl_url();
  std::optional<Origin> origin;
  auto part = [&](CURLUPart which, unsigned flags, std::string& out) {
    char* text = nullptr;
    if (curl_url_get(parsed, which, &text, flags) != CURLUE_OK) return false;
    out = text;
    curl_free(text);
    return true;
  };
  Origin o;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK && part(CURLUPART_SCHEME, 0, o.scheme) &&
      part(CURLUPART_HOST, 0, o.host) && part(CURLUPART_PORT, CURLU_DEFAULT_PORT, o.port) &&
      (o.scheme == "http" || o.scheme == "https")) {
    for (char& c : o.host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    origin = std::move(o);
  }
  curl_url_cleanup(parsed);
  return origin;
}

// One request of a send: the first, or one after a redirect.
struct Hop {
  std::string method;
  std::string url;
  bool with_body = false;
  bool with_authorization = true;
};

// Where a redirect answer leads, when the send follows it.
struct HopResult {
  HttpAnswer answer;
  std::optional<std::string> redirect;
};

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

RequestBody RequestBody::secret_json(const nlohmann::ordered_json& value) {
  RequestBody body = json(value);
  body.secret = true;
  return body;
}

bool was_abandoned(const Error& failure) {
  const HttpError* http = failure.find_http_error();
  return http && http->kind == HttpErrorKind::Abandoned;
}

std::string user_agent() { return std::string("QuoriloUploader/") + QUORILO_VERSION; }

HttpClient::HttpClient(HttpTimeouts timeouts) : timeouts_(timeouts) {}

namespace {

Result<HopResult> send_hop(const HttpRequest& request, const Hop& hop, const HttpTimeouts& timeouts) {
  ThreadHandle& handle = thread_handle();
  CURL* curl = handle.get();
  if (!curl) return send_error(HttpErrorKind::Builder, CURLE_FAILED_INIT, request.url);
  curl_easy_reset(curl);

  Transfer t;
  t.sockets = &handle.sockets();
  t.still_wanted = &request.still_wanted;
  t.idle_limit = timeouts.read;
  t.max_body = request.max_answer_bytes;
  HeaderList headers;
  const std::string* bytes = hop.with_body ? request.body.bytes.get() : nullptr;
  if (hop.with_body && !request.body.empty()) headers.add("Content-Type: " + request.body.content_type);
  for (const auto& [name, value] : request.headers)
    if (hop.with_authorization || strcasecmp(name.c_str(), "authorization") != 0) headers.add(name + ": " + value);
  // libcurl would otherwise wait for "100 Continue" before a large body.
  headers.add("Expect:");

  curl_easy_setopt(curl, CURLOPT_SHARE, shared_caches());
  curl_easy_setopt(curl, CURLOPT_MAXCONNECTS, 1L);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &OpenSockets::open);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &handle.sockets());
  curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, &OpenSockets::close);
  curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, &handle.sockets());
  curl_easy_setopt(curl, CURLOPT_URL, hop.url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(curl, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed here, one hop at a time, so that each can be checked.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent().c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);

  BodyReader reader{bytes ? std::string_view(*bytes) : std::string_view()};
  if (hop.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(reader.rest.size()));
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &on_read);
    curl_easy_setopt(curl, CURLOPT_READDATA, &reader);
    curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, &on_seek);
    // Without body bytes there is nothing to rewind, and libcurl would resend
    // on a reused connection: such a POST takes a connection of its own.
    if (reader.rest.empty()) curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
  } else if (hop.method != "GET") {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  }

  CURLcode code = curl_easy_perform(curl);
  // Nothing of the request may outlive this call on the reused handle.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_READDATA, nullptr);

  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // An answer no longer wanted is not read on, nor returned in part.
  if (code != CURLE_OK && (t.abandoned || !(t.answer_began && status >= 200))) {
    HttpErrorKind kind = error_kind(code, t);
    return send_error(kind, static_cast<int>(code), request.url);
  }

  HopResult result;
  result.answer.status = static_cast<int>(status);
  result.answer.body = std::move(t.body);
  if (code != CURLE_OK) {
    HttpErrorKind kind = t.timed_out ? HttpErrorKind::Timeout : HttpErrorKind::Body;
    result.answer.body_error = Error::http({kind, static_cast<int>(code)}, "error decoding response body");
    result.answer.too_large = t.too_large;
  } else if (is_followed_redirect(status)) {
    char* location = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
      result.redirect = location;
  }
  return result;
}

}  // namespace

Result<HttpAnswer> HttpClient::send(const HttpRequest& request) const {
  Hop hop{request.method, request.url, request.method == "POST", true};
  for (int redirects = 0;; ++redirects) {
    auto sent = send_hop(request, hop, timeouts_);
    if (!sent) return sent.error();
    if (!sent->redirect) return std::move(sent->answer);

    auto from = origin_of(hop.url);
    auto to = origin_of(*sent->redirect);
    const bool downgrade = from && to && from->scheme == "https" && to->scheme != "https";
    const bool leaves_origin = !from || !to || *from != *to;
    if (redirects == kMaxRedirects) return send_error(HttpErrorKind::Redirect, CURLE_TOO_MANY_REDIRECTS, request.url);
    if (!to || downgrade || (leaves_origin && request.body.secret))
      return send_error(HttpErrorKind::Redirect, CURLE_UNSUPPORTED_PROTOCOL, request.url);

    const int status = sent->answer.status;
    if (status == 303 || ((status == 301 || status == 302) && hop.method == "POST")) {
      hop.method = "GET";
      hop.with_body = false;
    }
    if (leaves_origin) hop.with_authorization = false;
    hop.url = std::move(*sent->redirect);
  }
}

}  // namespace quorilo
