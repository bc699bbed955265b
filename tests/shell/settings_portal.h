#pragma once
// A settings-portal stand-in on the session bus, as a desktop runs one: it
// answers the appearance namespace's "color-scheme" and says when it
// changes.

#include <gio/gio.h>

#include <atomic>
#include <cstdint>
#include <cstring>

#include "bus_object.h"

namespace quorilo::test {

class SettingsPortal {
 public:
  // Owns the portal's name once this returns; `color_scheme` as the portal
  // defines it: 0 no preference, 1 prefers dark, 2 prefers light.
  explicit SettingsPortal(uint32_t color_scheme)
      : color_scheme_(color_scheme),
        object_("org.freedesktop.portal.Desktop", kPath, kInterface, &kVtable, this) {}

  // The desktop's setting changes, as when the user switches it.
  void set_color_scheme(uint32_t color_scheme) {
    color_scheme_ = color_scheme;
    g_dbus_connection_emit_signal(object_.connection(), nullptr, kPath, kInterfaceName, "SettingChanged",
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
  static constexpr GDBusInterfaceVTable kVtable = {on_call, nullptr, nullptr, {}};

  std::atomic<uint32_t> color_scheme_;
  BusObject object_;
};

}  // namespace quorilo::test
