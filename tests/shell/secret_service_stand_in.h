#pragma once
// A Secret Service stand-in on the test's session bus: the keyring as
// libsecret meets it (sessions with the "plain" algorithm, one collection
// behind the alias "default", its items, and prompts that wait for a person),
// with the ways a desktop's keyring makes its callers wait or refuses them,
// chosen by the test.
//
// org.freedesktop.secrets is D-Bus-activatable on a desktop test bus (by
// gnome-keyring-daemon's service file), so the stand-in owns a name of its own
// and points libsecret at it through SECRET_SERVICE_BUS_NAME, which libsecret
// reads when it first connects: this process's libsecret while the stand-in
// lives, and a program started with "SECRET_SERVICE_BUS_NAME=" + bus_name()
// in its environment.
//
//   test::SecretServiceStandIn keyring({.locked_at_start = true});
//   keyring.seed("app.quorilo.uploader", session_json);
//   auto read = std::async(std::launch::async, [&] { return store->read_secret("app.quorilo.uploader"); });
//   keyring.wait_until([](const auto& seen) { return seen.prompts_shown == 1; }, 10s);
//   keyring.type_password();  // the read now answers with session_json

#include <gio/gio.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bus_object.h"

namespace quorilo::test {

// The ways the keyring makes its callers wait or refuses them; none: a
// keyring that is unlocked and answers at once.
struct SecretServiceOptions {
  // Item.Delete answers an error (AccessDenied) and the item stays, as
  // libsecret's callers see a keyring that will not let them delete. (A
  // keyring that asks before deleting and is told no is no refusal to them:
  // libsecret 0.20 reports a delete whose prompt was dismissed as done.)
  bool refuses_deletes = false;
  // Every call to the Secret Service's interfaces waits for release_one()
  // or release_all() before it is carried out and answered.
  bool answers_late = false;
  // The collection is locked: reading or writing it needs an unlock prompt,
  // which waits for type_password() or the caller's Dismiss.
  bool locked_at_start = false;
  // No keyring yet: the alias "default" names nothing, so a write makes
  // libsecret create the collection through a prompt, which waits for
  // type_password() or the caller's Dismiss.
  bool no_default_keyring = false;
};

class SecretServiceStandIn {
 public:
  using Options = SecretServiceOptions;

  // What the keyring was asked so far (calls received, whatever they came
  // to), and what waits now.
  struct Activity {
    int reads = 0;          // GetSecrets and Item.GetSecret
    int writes = 0;         // Collection.CreateItem
    int deletes = 0;        // Item.Delete, refused or not
    int prompts_shown = 0;  // Prompt.Prompt
    int dismissals = 0;     // Prompt.Dismiss
    int held = 0;           // calls waiting for release (answers_late)
  };

  explicit SecretServiceStandIn(Options options = {});
  // Answers the calls still held with an error and closes the prompts still
  // open as dismissed, so no caller waits on a keyring that went away.
  ~SecretServiceStandIn();
  SecretServiceStandIn(const SecretServiceStandIn&) = delete;
  SecretServiceStandIn& operator=(const SecretServiceStandIn&) = delete;

  // The name it owns on the session bus, for SECRET_SERVICE_BUS_NAME.
  const std::string& bus_name() const { return name_; }

  // Puts `secret` in the collection under service = `service`, user =
  // "session", as the program stores its session.
  void seed(const std::string& service, const std::string& secret);
  // The secret held under service = `service`, user = "session".
  std::optional<std::string> secret(const std::string& service) const;

  Activity activity() const;
  // Waits until `condition` holds for the activity (checked at each change)
  // or `limit` passes; answers whether it held.
  bool wait_until(const std::function<bool(const Activity&)>& condition, std::chrono::milliseconds limit) const;

  // A person types the password into the prompt on screen: an unlock prompt
  // unlocks the collection, a new-keyring prompt creates it. False when no
  // such prompt is shown.
  bool type_password();
  // Carries out and answers the oldest held call.
  void release_one();
  // Carries out and answers every held call, and every later one at once.
  void release_all();

 private:
  struct Item {
    std::map<std::string, std::string> attributes;
    std::string label;
    std::string secret;
  };
  enum class PromptKind { kUnlock, kCreateCollection };
  struct Prompt {
    PromptKind kind;
    std::vector<std::string> objects;  // what an unlock prompt unlocks
    bool shown = false;
  };
  // A signal to send once the state's lock is let go.
  struct Completion {
    std::string prompt;
    bool dismissed = false;
    GVariant* result = nullptr;  // floating, taken by the signal
  };

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                      GDBusMethodInvocation* invocation, gpointer data);
  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar* path, const gchar* interface,
                               const gchar* property, GError** error, gpointer data);
  static gchar** on_enumerate(GDBusConnection*, const gchar*, const gchar*, gpointer data);
  static GDBusInterfaceInfo** on_introspect(GDBusConnection*, const gchar*, const gchar*, const gchar* node,
                                            gpointer data);
  static const GDBusInterfaceVTable* on_dispatch(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                                 const gchar*, gpointer* out_data, gpointer data);
  static const GDBusInterfaceVTable kVtable;
  static const GDBusSubtreeVTable kSubtreeVtable;

  void install_objects();
  void answer(GDBusMethodInvocation* invocation);
  void answer_service(GDBusMethodInvocation* invocation, const std::string& method, GVariant* parameters);
  void answer_collection(GDBusMethodInvocation* invocation, GVariant* parameters);
  void answer_item(GDBusMethodInvocation* invocation, const std::string& method, const std::string& path,
                   GVariant* parameters);
  void answer_prompt(GDBusMethodInvocation* invocation, const std::string& method, const std::string& path);
  void complete(const Completion& completion);

  // All below hold `mutex_`.
  std::vector<std::string> object_paths() const;
  std::optional<int> item_id(const std::string& path) const;
  const Item* item_at(const std::string& path) const;
  std::string add_prompt(Prompt prompt);
  Completion dismiss(const std::string& prompt);

  const std::string name_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool collection_;
  bool locked_;
  std::string collection_label_ = "Login";
  std::map<int, Item> items_;
  int next_item_ = 1;
  std::map<std::string, Prompt> prompts_;
  int next_prompt_ = 1;
  int next_session_ = 1;
  bool refuses_deletes_;
  bool holding_;
  std::deque<GDBusMethodInvocation*> held_;
  Activity activity_;

  std::unique_ptr<GDBusNodeInfo, void (*)(GDBusNodeInfo*)> interfaces_;
  // What a subtree's callbacks are handed: GDBus gives them the subtree's
  // root at some calls and the node's own path at others, so the root is
  // taken from here.
  struct Subtree {
    SecretServiceStandIn* self;
    const char* root;
  };
  std::array<Subtree, 3> subtrees_{};
  std::once_flag installed_;
  BusObject object_;  // last: its thread ends before the state it serves goes
};

}  // namespace quorilo::test
