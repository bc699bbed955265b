#include "platform/sleep_inhibitor.h"

#include <gio/gio.h>
#include <unistd.h>

namespace quorilo {

namespace {

// A call that logind does not answer within this time holds nothing.
constexpr int kCallTimeoutMs = 5000;

// The inhibitor lock lasts exactly as long as logind's descriptor is open.
class DescriptorHold : public SleepInhibitor::Hold {
 public:
  explicit DescriptorHold(int fd) : fd_(fd) {}
  ~DescriptorHold() override {
    if (fd_ >= 0) close(fd_);
  }
  DescriptorHold(const DescriptorHold&) = delete;
  DescriptorHold& operator=(const DescriptorHold&) = delete;

 private:
  int fd_;
};

template <class T>
struct GObjectUnref {
  void operator()(T* object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};

// A private connection to the system bus, so that the bus going away can
// never end the process (the shared one exits on close) and the lock's
// descriptor outlives the connection.
GObjectPtr<GDBusConnection> connect_system_bus() {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (!address) {
    g_clear_error(&error);
    return nullptr;
  }
  auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  GDBusConnection* bus =
      g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, &error);
  g_free(address);
  g_clear_error(&error);
  return GObjectPtr<GDBusConnection>(bus);
}

// logind's descriptor for a new sleep lock; -1 when none was given.
int take_sleep_lock(GDBusConnection* bus) {
  GError* error = nullptr;
  GUnixFDList* fds = nullptr;
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
      bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
      "Inhibit", g_variant_new("(ssss)", "sleep", "Quorilo Uploader", "Uploading photos", "block"),
      G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &fds,
      nullptr, &error);
  g_clear_error(&error);
  if (!reply) return -1;
  std::unique_ptr<GVariant, VariantUnref> owned_reply(reply);
  GObjectPtr<GUnixFDList> owned_fds(fds);
  if (!fds) return -1;
  gint32 index = -1;
  g_variant_get(reply, "(h)", &index);
  int fd = g_unix_fd_list_get(fds, index, &error);  // a duplicate that we own
  g_clear_error(&error);
  return fd;
}

class LogindSleepInhibitor : public SleepInhibitor {
 public:
  std::unique_ptr<Hold> hold_awake() override {
    int fd = -1;
    if (auto bus = connect_system_bus()) {
      fd = take_sleep_lock(bus.get());
      g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
    }
    return std::make_unique<DescriptorHold>(fd);
  }
};

}  // namespace

SleepInhibitorHandle logind_sleep_inhibitor() { return std::make_shared<LogindSleepInhibitor>(); }

}  // namespace quorilo
