#pragma once
// One object on the session bus under a well-known name, as the desktop
// services the stand-ins play serve theirs. It answers on a thread and main
// loop of its own, so the program's calls never wait on the test's loop.

#include <gio/gio.h>

#include <future>
#include <thread>

namespace quorilo::test {

class BusObject {
 public:
  // Serves `interface_xml`'s first interface at `path` through `vtable`
  // (`data` is handed to its functions) and owns `name` once this returns.
  BusObject(const char* name, const char* path, const char* interface_xml, const GDBusInterfaceVTable* vtable,
            gpointer data)
      : thread_([=, this] { run(name, path, interface_xml, vtable, data); }) {
    ready_.get_future().wait();
  }
  ~BusObject() {
    g_main_context_invoke(context_, [](gpointer loop) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(loop));
      return G_SOURCE_REMOVE;
    }, loop_);
    thread_.join();
  }
  BusObject(const BusObject&) = delete;
  BusObject& operator=(const BusObject&) = delete;

  // The object's own connection, for signals it sends.
  GDBusConnection* connection() const { return bus_; }

 private:
  void run(const char* name, const char* path, const char* interface_xml, const GDBusInterfaceVTable* vtable,
           gpointer data) {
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
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(interface_xml, nullptr);
    const guint object = g_dbus_connection_register_object(bus_, path, node->interfaces[0], vtable, data, nullptr,
                                                           nullptr);
    const guint owned = g_bus_own_name_on_connection(
        bus_, name, G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer ready) { static_cast<std::promise<void>*>(ready)->set_value(); },
        nullptr, &ready_, nullptr);
    g_main_loop_run(loop_);
    g_bus_unown_name(owned);
    g_dbus_connection_unregister_object(bus_, object);
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
    g_dbus_node_info_unref(node);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  std::promise<void> ready_;
  std::thread thread_;
};

}  // namespace quorilo::test
