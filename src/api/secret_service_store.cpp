// The credential store on Linux: the Secret Service, through libsecret.

#include <libsecret/secret.h>

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

#include "api/credential_store.h"

namespace quorilo {
namespace {

const SecretSchema* session_schema() {
  static const SecretSchema schema = {
      "app.quorilo.uploader.Session",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// A cancellable that cancels itself after a time, so a call to a locked or
// stuck keyring returns instead of waiting for ever.
class BoundedCancellable {
 public:
  explicit BoundedCancellable(std::chrono::milliseconds bound)
      : cancellable_(g_cancellable_new()),
        timer_([this, bound](std::stop_token stop) {
          std::mutex mutex;
          std::condition_variable_any cv;
          std::unique_lock lock(mutex);
          if (!cv.wait_for(lock, stop, bound, [] { return false; }) && !stop.stop_requested())
            g_cancellable_cancel(cancellable_);
        }) {}
  ~BoundedCancellable() {
    timer_.request_stop();
    timer_.join();
    g_object_unref(cancellable_);
  }
  GCancellable* get() const { return cancellable_; }

 private:
  GCancellable* cancellable_;
  std::jthread timer_;
};

Error secret_error(GError* error, const char* what) {
  std::string text = std::string(what) + (error ? std::string(": ") + error->message : "");
  if (error) g_error_free(error);
  return Error(text);
}

class SecretServiceStore final : public CredentialStore {
 public:
  explicit SecretServiceStore(std::chrono::milliseconds bound) : bound_(bound) {}

  Status write_secret(const std::string& service, const std::string& secret) override {
    BoundedCancellable cancellable(bound_);
    GError* error = nullptr;
    std::string label = std::string(kAppIdentifierLabel) + " session";
    gboolean stored = secret_password_store_sync(
        session_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
        cancellable.get(), &error, "service", service.c_str(), "user", "session", nullptr);
    if (!stored) return secret_error(error, "the credential store refused the session");
    return {};
  }

  Result<std::string> read_secret(const std::string& service) override {
    BoundedCancellable cancellable(bound_);
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(session_schema(), cancellable.get(), &error,
                                                "service", service.c_str(), "user", "session",
                                                nullptr);
    if (!secret) return secret_error(error, "no session in the credential store");
    std::string text(secret);
    secret_password_free(secret);
    return text;
  }

  Status delete_secret(const std::string& service) override {
    BoundedCancellable cancellable(bound_);
    GError* error = nullptr;
    gboolean removed = secret_password_clear_sync(session_schema(), cancellable.get(), &error,
                                                  "service", service.c_str(), "user", "session",
                                                  nullptr);
    if (!removed) return secret_error(error, "no session in the credential store");
    return {};
  }

 private:
  static constexpr const char* kAppIdentifierLabel = "Quorilo Uploader";
  std::chrono::milliseconds bound_;
};

}  // namespace

CredentialStoreHandle secret_service_store(std::chrono::milliseconds bound) {
  return std::make_shared<SecretServiceStore>(bound);
}

}  // namespace quorilo
