#pragma once
// A settings-portal stand-in on the session bus, as a desktop runs one: it
// answers the appearance namespace's "color-scheme" and says when it
// changes. It answers on a thread and main loop of its own, so the
// program's calls never wait on the test's loop.

#include <gio/gio.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <future>
#include <thread>

namespace quorilo::test {

class SettingsPortal {
 public:
  // Owns the portal's name once this returns; `color_scheme` as the portal
  // defines it: 0 no preference, 1 prefers dark, 2 prefers light.
  explicit SettingsPortal(uint32_t color_scheme) : color_scheme_(color_scheme), thread_([this] { run(); }) {
    ready_.get_future().wait();
  }
  ~SettingsPortal() {
    g_main_context_invoke(context_, [](gpointer loop) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(loop));
      return G_SOURCE_REMOVE;
    }, loop_);
    thread_.join();
  }
  SettingsPortal(const SettingsPortal&) = delete;
  SettingsPortal& operator=(const SettingsPortal&) = delete;

  // The desktop's setting changes, as when the user switches it.
  void set_color_scheme(uint32_t color_scheme) {
    color_scheme_ = color_scheme;
    g_dbus_connection_emit_signal(bus_, nullptr, kPath, kInterfaceName, "SettingChanged",
                                  g_variant_new("(ssv)", kNamespace, kKey, g_variant_new_uint32(color_scheme)),
                                  nullptr);
  }

 private:
  static constexpr const char* kPath = "/org/freedesktop/portal/desktop";
  static constexpr const char* kInterfaceName = "org.freedesktop.portal.Settings";
  static constexpr const char* kNamespace = "org.freedesktop.appearance";
  static constexpr const char* kKey = "color-scheme";
  static constexpr const char* kInterface = R"(
    <node>
      <interface name="org.freedesktop.portal.Settings">
        <method name="ReadOne">
          <arg type="s" name="namespace" direction="in"/>
          <arg type="s" name="key" direction="in"/>
          <arg type="v" name="value" direction="out"/>
        </method>
        <signal name="SettingChanged">
          <arg type="s" name="namespace"/>
          <arg type="s" name="key"/>
          <arg type="v" name="value"/>
        </signal>
      </interface>
    </node>)";

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                      GDBusMethodInvocation* invocation, gpointer data) {
    const char *name_space = nullptr, *key = nullptr;
    g_variant_get(parameters, "(&s&s)", &name_space, &key);
    if (std::strcmp(name_space, kNamespace) != 0 || std::strcmp(key, kKey) != 0)
      return g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                                        "Requested setting not found");
    const uint32_t scheme = static_cast<SettingsPortal*>(data)->color_scheme_;
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", g_variant_new_uint32(scheme)));
  }

  void run() {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    bus_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
    const guint object = g_dbus_connection_register_object(bus_, kPath, node->interfaces[0], &vtable, this, nullptr,
                                                           nullptr);
    const guint name = g_bus_own_name_on_connection(
        bus_, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer ready) { static_cast<std::promise<void>*>(ready)->set_value(); },
        nullptr, &ready_, nullptr);
    g_main_loop_run(loop_);
    g_bus_unown_name(name);
    g_dbus_connection_unregister_object(bus_, object);
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
    g_dbus_node_info_unref(node);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  std::atomic<uint32_t> color_scheme_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  std::promise<void> ready_;
  std::thread thread_;
};

}  // namespace quorilo::test
