#pragma once
// A small scriptable HTTP server on 127.0.0.1 for the client's tests: each
// route answers through a handler; every request is recorded. Also a
// listener that accepts connections and never answers.

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorilo::test {

struct Recorded {
  std::string method;
  std::string path;  // without "/api/v1", percent-decoded
  std::string target;  // the request target as sent
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::string body;

  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
  bool has_header(const std::string& name) const { return headers.count(name) > 0; }
};

class FakeService {
 public:
  using Handler = std::function<void(const Recorded&, httplib::Response&)>;

  FakeService() {
    auto route = [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res); };
    server_.set_keep_alive_max_count(1);  // no idle connections to wait for at the end
    server_.Get(".*", route);
    server_.Post(".*", route);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FakeService() {
    server_.stop();
    thread_.join();
  }

  int port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Every request of `method` and API `path` is answered by `handler`.
  void on(const std::string& method, const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    routes_[method + " " + path] = std::move(handler);
  }
  void answer(const std::string& method, const std::string& path, int status, std::string body,
              std::string content_type = "application/json") {
    on(method, path, [=](const Recorded&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, content_type);
    });
  }

  std::vector<Recorded> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::vector<Recorded> requests(const std::string& method, const std::string& path) const {
    std::vector<Recorded> found;
    for (auto& r : requests())
      if (r.method == method && r.path == path) found.push_back(r);
    return found;
  }
  int count(const std::string& method, const std::string& path) const {
    return static_cast<int>(requests(method, path).size());
  }

 private:
  void dispatch(const httplib::Request& req, httplib::Response& res) {
    Recorded r{req.method, req.path, req.target, {}, req.body};
    if (r.path.rfind("/api/v1", 0) == 0) r.path = r.path.substr(7);
    for (auto& [name, value] : req.headers) {
      std::string lower = name;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      r.headers.emplace(lower, value);
    }
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(r);
      auto it = routes_.find(r.method + " " + r.path);
      if (it != routes_.end()) handler = it->second;
    }
    if (handler) {
      handler(r, res);
    } else {
      res.status = 404;
      res.set_content(R"({"detail":"Not Found"})", "application/json");
    }
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, Handler> routes_;
  std::vector<Recorded> requests_;
};

// Answers that a handler holds back until the test releases them: the test
// can look at what holds while the service still holds a request, with no
// guess at how long anything takes. A hold ends after half a minute at most,
// far beyond any wait of the code under test, only so that a failing test
// still ends; and when the Hold goes.
class Hold {
 public:
  Hold() = default;
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
  ~Hold() { release(); }

  // For a handler: returns once released.
  std::function<void()> here() const {
    return [state = state_] {
      std::unique_lock lock(state->mutex);
      ++state->holding;
      state->changed.notify_all();
      state->changed.wait_for(lock, std::chrono::seconds(30), [&] { return state->released; });
      --state->holding;
    };
  }
  void release() {
    {
      std::lock_guard lock(state_->mutex);
      state_->released = true;
    }
    state_->changed.notify_all();
  }
  // How many requests are held now.
  int holding() const {
    std::lock_guard lock(state_->mutex);
    return state_->holding;
  }
  // Waits until `count` requests are held (half a minute at most).
  bool wait_until_holding(int count) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, std::chrono::seconds(30), [&] { return state_->holding >= count; });
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    int holding = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A listening socket that never accepts: connections complete in the
// kernel's backlog and no answer ever comes.
class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~SilentListener() { ::close(fd_); }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace quorilo::test
