// The credential store on Linux: the Secret Service, through libsecret.
//
// No call carries a cancellable: cancelling one while the keyring shows its
// prompt would dismiss that prompt under the hands of the person typing in
// it. Whoever calls waits instead, which is why only the keyring worker does.

#include <libsecret/secret.h>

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

Error secret_error(GError* error, const char* what) {
  std::string text = std::string(what) + (error ? std::string(": ") + error->message : "");
  if (error) g_error_free(error);
  return Error(text);
}

class SecretServiceStore final : public CredentialStore {
 public:
  Status write_secret(const std::string& service, const std::string& secret) override {
    GError* error = nullptr;
    std::string label = std::string(kAppIdentifierLabel) + " session";
    gboolean stored = secret_password_store_sync(session_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                 secret.c_str(), nullptr, &error, "service", service.c_str(),
                                                 "user", "session", nullptr);
    if (!stored) return secret_error(error, "the credential store refused the session");
    return {};
  }

  Result<std::string> read_secret(const std::string& service) override {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(session_schema(), nullptr, &error, "service", service.c_str(),
                                                "user", "session", nullptr);
    if (!secret) return secret_error(error, "no session in the credential store");
    std::string text(secret);
    secret_password_free(secret);
    return text;
  }

  Status delete_secret(const std::string& service) override {
    GError* error = nullptr;
    secret_password_clear_sync(session_schema(), nullptr, &error, "service", service.c_str(), "user", "session",
                               nullptr);
    if (error) return secret_error(error, "the credential store kept the session");
    // Deleting nothing is no error to libsecret, and it deletes nothing in a
    // locked keyring: only an entry that is gone counts. The search asks for
    // no unlock, so it raises no prompt.
    GList* left = secret_password_search_sync(session_schema(), SECRET_SEARCH_ALL, nullptr, &error, "service",
                                              service.c_str(), "user", "session", nullptr);
    if (error) return secret_error(error, "the credential store kept the session");
    const bool kept = left != nullptr;
    g_list_free_full(left, g_object_unref);
    if (kept) return Error("the credential store kept the session: its keyring is locked");
    return {};
  }

 private:
  static constexpr const char* kAppIdentifierLabel = "Quorilo Uploader";
};

}  // namespace

CredentialStoreHandle secret_service_store() { return std::make_shared<SecretServiceStore>(); }

}  // namespace quorilo
