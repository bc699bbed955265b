/*
 * Mirrors the settings portal's colour scheme into GTK's prefer-dark-theme property. The
 * constructor starts building an asynchronous proxy for the portal's Settings interface. on_proxy
 * keeps that proxy, listens to its signals and asks once for the current value with ReadOne.
 * on_read and on_signal both hand the value to apply, which unwraps it and maps it through
 * prefers_dark_theme. Impl holds GTK's preference as it was at construction, and that preference
 * returns whenever the portal reports no preference. The destructor cancels pending calls and
 * disconnects the signal handler, so no callback reaches a freed Impl.
 */
#include "shell/color_scheme.h"

#include <gtk/gtk.h>

#include <cstring>

#include "shell/gobject_ptr.h"

namespace quorilo {

namespace {

constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

// Unwraps the portal's value (a variant, sometimes nested) and applies it.
void apply(GVariant* value, bool gtk_own) {
  // The value gets a reference of its own, so the loop can drop each wrapper level in the same way
  // while the caller's reference stays intact.
  GVariant* inner = g_variant_ref(value);
  while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* next = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = next;
  }
  // A value of any other type leaves the property as it is.
  if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32))
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 prefers_dark_theme(g_variant_get_uint32(inner), gtk_own), nullptr);
  g_variant_unref(inner);
}

bool gtk_prefers_dark() {
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark;
}

}  // namespace

bool prefers_dark_theme(uint32_t scheme, bool gtk_own) {
  if (scheme == 1) return true;
  if (scheme == 2) return false;
  return gtk_own;
}

struct ColorSchemeFollower::Impl {
  // GTK's preference before the portal's value first replaced it.
  const bool gtk_own = gtk_prefers_dark();
  GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
  GObjectPtr<GDBusProxy> proxy;

  static void on_proxy(GObject*, GAsyncResult* result, gpointer data) {
    // Without a session bus or portal, this gives null and the error is dropped. The follower then
    // does nothing, and GTK's preference stays.
    GDBusProxy* proxy = g_dbus_proxy_new_for_bus_finish(result, nullptr);
    if (!proxy) return;
    auto* self = static_cast<Impl*>(data);
    self->proxy.reset(proxy);
    g_signal_connect(proxy, "g-signal", G_CALLBACK(on_signal), self);
    // The call times out after 2000 ms. The shared cancellable lets the destructor stop it.
    g_dbus_proxy_call(proxy, "ReadOne", g_variant_new("(ss)", kNamespace, kKey), G_DBUS_CALL_FLAGS_NONE, 2000,
                      self->cancellable.get(), on_read, self);
  }

  static void on_read(GObject* source, GAsyncResult* result, gpointer data) {
    // A cancelled call also lands here with null. The function returns before it reads `data`,
    // which may already be freed.
    GVariant* answer = g_dbus_proxy_call_finish(G_DBUS_PROXY(source), result, nullptr);
    if (!answer) return;
    // ReadOne answers with a one-element tuple, and the value is child 0.
    GVariant* value = g_variant_get_child_value(answer, 0);
    apply(value, static_cast<Impl*>(data)->gtk_own);
    g_variant_unref(value);
    g_variant_unref(answer);
  }

  static void on_signal(GDBusProxy*, const char*, const char* signal, GVariant* parameters, gpointer data) {
    if (std::strcmp(signal, "SettingChanged") != 0 || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)")))
      return;
    const char *name_space = nullptr, *key = nullptr;
    GVariant* value = nullptr;
    // The "&s" strings are borrowed from `parameters`, but "v" hands out a new reference, which is
    // why that reference is released below.
    g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
    if (std::strcmp(name_space, kNamespace) == 0 && std::strcmp(key, kKey) == 0)
      apply(value, static_cast<Impl*>(data)->gtk_own);
    g_variant_unref(value);
  }
};

ColorSchemeFollower::ColorSchemeFollower() : impl_(std::make_unique<Impl>()) {
  g_dbus_proxy_new_for_bus(G_BUS_TYPE_SESSION, G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START_AT_CONSTRUCTION, nullptr,
                           "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                           "org.freedesktop.portal.Settings", impl_->cancellable.get(), Impl::on_proxy, impl_.get());
}

ColorSchemeFollower::~ColorSchemeFollower() {
  // Cancelling makes a pending on_proxy or on_read get a null result and return without touching
  // Impl.
  g_cancellable_cancel(impl_->cancellable.get());
  // Disconnecting first means no later "g-signal" can reach Impl while the proxy is released along
  // with it.
  if (impl_->proxy) g_signal_handlers_disconnect_by_data(impl_->proxy.get(), impl_.get());
}

}  // namespace quorilo
