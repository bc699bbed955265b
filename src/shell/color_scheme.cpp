#include "shell/color_scheme.h"

#include <gtk/gtk.h>

#include <cstring>

#include "shell/gobject_ptr.h"

namespace quorilo {

namespace {

constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

// The portal's value: 1 prefers dark, 2 prefers light, 0 has no preference
// (GTK's own setting then stays).
void apply(GVariant* value) {
  GVariant* inner = g_variant_ref(value);
  while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* next = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = next;
  }
  if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) {
    const guint32 scheme = g_variant_get_uint32(inner);
    if (scheme == 1 || scheme == 2)
      g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", scheme == 1, nullptr);
  }
  g_variant_unref(inner);
}

}  // namespace

struct ColorSchemeFollower::Impl {
  GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
  GObjectPtr<GDBusProxy> proxy;

  static void on_proxy(GObject*, GAsyncResult* result, gpointer data) {
    GDBusProxy* proxy = g_dbus_proxy_new_for_bus_finish(result, nullptr);
    if (!proxy) return;
    auto* self = static_cast<Impl*>(data);
    self->proxy.reset(proxy);
    g_signal_connect(proxy, "g-signal", G_CALLBACK(on_signal), nullptr);
    g_dbus_proxy_call(proxy, "ReadOne", g_variant_new("(ss)", kNamespace, kKey), G_DBUS_CALL_FLAGS_NONE, 2000,
                      self->cancellable.get(), on_read, nullptr);
  }

  static void on_read(GObject* source, GAsyncResult* result, gpointer) {
    GVariant* answer = g_dbus_proxy_call_finish(G_DBUS_PROXY(source), result, nullptr);
    if (!answer) return;
    GVariant* value = g_variant_get_child_value(answer, 0);
    apply(value);
    g_variant_unref(value);
    g_variant_unref(answer);
  }

  static void on_signal(GDBusProxy*, const char*, const char* signal, GVariant* parameters, gpointer) {
    if (std::strcmp(signal, "SettingChanged") != 0 || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)")))
      return;
    const char *name_space = nullptr, *key = nullptr;
    GVariant* value = nullptr;
    g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
    if (std::strcmp(name_space, kNamespace) == 0 && std::strcmp(key, kKey) == 0) apply(value);
    g_variant_unref(value);
  }
};

ColorSchemeFollower::ColorSchemeFollower() : impl_(std::make_unique<Impl>()) {
  g_dbus_proxy_new_for_bus(G_BUS_TYPE_SESSION, G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START_AT_CONSTRUCTION, nullptr,
                           "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                           "org.freedesktop.portal.Settings", impl_->cancellable.get(), Impl::on_proxy, impl_.get());
}

ColorSchemeFollower::~ColorSchemeFollower() { g_cancellable_cancel(impl_->cancellable.get()); }

}  // namespace quorilo
