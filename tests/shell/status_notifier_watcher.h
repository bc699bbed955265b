/*
 * Serves the watcher interface through BusObject with no state: the method handler gives every
 * registration an empty reply, and the property handler says a host is registered, so the item
 * list read back stays empty.
 */
#pragma once
// A StatusNotifier watcher stand-in on the session bus, as a desktop with a
// tray host runs one: it takes every item that registers and says a host is
// there.

#include <gio/gio.h>

#include <string_view>

#include "bus_object.h"

namespace quorilo::test {

class StatusNotifierWatcher {
 public:
  // Both handlers get null user data, and neither uses it.
  StatusNotifierWatcher() : object_("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", kInterface, &kVtable, nullptr) {}

 private:
  static constexpr const char* kInterface = R"(
    <node>
      <interface name="org.kde.StatusNotifierWatcher">
        <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
        <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
        <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
        <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
        <property name="ProtocolVersion" type="i" access="read"/>
      </interface>
    </node>)";

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                      GDBusMethodInvocation* invocation, gpointer) {
    // A null value sends an empty reply, which fits both methods, since neither declares an out
    // argument.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                               GError**, gpointer) {
    const std::string_view name(property);
    if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
    if (name == "ProtocolVersion") return g_variant_new_int32(0);
    // The fallback is for the third declared property, RegisteredStatusNotifierItems, which stays
    // an empty string array because registrations are never recorded.
    return g_variant_new_strv(nullptr, 0);
  }
  static constexpr GDBusInterfaceVTable kVtable = {on_call, on_property, nullptr, {}};

  BusObject object_;
};

}  // namespace quorilo::test
