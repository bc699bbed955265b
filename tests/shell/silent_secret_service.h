#pragma once
// A Secret Service that never answers, on a session bus of its own: it owns
// the name org.freedesktop.secrets and takes every call without a reply, as
// a keyring does while its prompt for a password waits for an answer. A
// program started with `address()` as its session bus meets it there.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>

namespace quorilo::test {

class SilentSecretService {
 public:
  SilentSecretService() {
    GError* error = nullptr;
    bus_ = g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error, "dbus-daemon", "--session", "--nofork",
                            "--print-address=1", nullptr);
    if (!bus_) {
      fail("could not start a session bus", error);
      return;
    }
    GDataInputStream* out = g_data_input_stream_new(g_subprocess_get_stdout_pipe(bus_));
    char* line = g_data_input_stream_read_line(out, nullptr, nullptr, &error);
    g_object_unref(out);
    if (!line) {
      fail("the session bus gave no address", error);
      return;
    }
    address_ = line;
    g_free(line);

    connection_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection_) {
      fail("could not connect to the session bus", error);
      return;
    }
    g_dbus_connection_add_filter(connection_, hold_calls, this, nullptr);
    constexpr guint32 kDoNotQueue = 4;
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.secrets", kDoNotQueue), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!reply) {
      fail("could not own org.freedesktop.secrets", error);
      return;
    }
    guint32 owner = 0;
    g_variant_get(reply, "(u)", &owner);
    g_variant_unref(reply);
    constexpr guint32 kPrimaryOwner = 1;
    EXPECT_EQ(owner, kPrimaryOwner) << "another Secret Service owns the name";
  }
  ~SilentSecretService() {
    if (connection_) {
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    if (bus_) {
      g_subprocess_force_exit(bus_);
      g_subprocess_wait(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
  }
  SilentSecretService(const SilentSecretService&) = delete;
  SilentSecretService& operator=(const SilentSecretService&) = delete;

  // The bus's address, for DBUS_SESSION_BUS_ADDRESS.
  const std::string& address() const { return address_; }
  // The calls it took (and left unanswered) so far.
  int calls() const { return calls_; }
  // When it took the first one.
  std::optional<std::chrono::steady_clock::time_point> first_call() const {
    const auto ticks = first_call_.load();
    if (ticks == 0) return std::nullopt;
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks));
  }

 private:
  void fail(const char* what, GError* error) {
    ADD_FAILURE() << what << (error ? std::string(": ") + error->message : "");
    if (error) g_error_free(error);
  }

  // Runs on GDBus's own thread: a call is taken and dropped, so no reply
  // ever goes back; everything else (the bus's own replies) passes.
  static GDBusMessage* hold_calls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
    auto* self = static_cast<SilentSecretService*>(data);
    std::chrono::steady_clock::rep none = 0;
    self->first_call_.compare_exchange_strong(none, std::chrono::steady_clock::now().time_since_epoch().count());
    ++self->calls_;
    g_object_unref(message);
    return nullptr;
  }

  GSubprocess* bus_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  std::string address_;
  std::atomic<int> calls_ = 0;
  std::atomic<std::chrono::steady_clock::rep> first_call_ = 0;
};

}  // namespace quorilo::test
