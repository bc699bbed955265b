#include "shell/tray_icon.h"

#include <memory>
#include <string>
#include <utility>

#include "platform/runtime_file.h"
#include "shell/gtk_shell.h"

namespace quorilo {

namespace fs = std::filesystem;

namespace {

constexpr const char* kIndicatorId = "app.quorilo.uploader";
constexpr const char* kIconFile = "quorilo-uploader-tray.png";

constexpr const char* kStatusIconKey = "quorilo-status-icon";

// The library's indicator, with the XEmbed icon it falls back to (where no
// StatusNotifier watcher runs) kept on the indicator, so that whether a tray
// embeds it can be asked.
struct QuoriloIndicator {
  AppIndicator parent;
};
struct QuoriloIndicatorClass {
  AppIndicatorClass parent_class;
};
G_DEFINE_TYPE(QuoriloIndicator, quorilo_indicator, APP_INDICATOR_TYPE)

void quorilo_indicator_init(QuoriloIndicator*) {}

void quorilo_indicator_class_init(QuoriloIndicatorClass* klass) {
  AppIndicatorClass* indicator = APP_INDICATOR_CLASS(klass);
  indicator->fallback = [](AppIndicator* self) {
    GtkStatusIcon* icon = APP_INDICATOR_CLASS(quorilo_indicator_parent_class)->fallback(self);
    g_object_set_data(G_OBJECT(self), kStatusIconKey, icon);
    return icon;
  };
  indicator->unfallback = [](AppIndicator* self, GtkStatusIcon* icon) {
    g_object_set_data(G_OBJECT(self), kStatusIconKey, nullptr);
    APP_INDICATOR_CLASS(quorilo_indicator_parent_class)->unfallback(self, icon);
  };
}

// Sets an item's label on the main thread, soon; the job holds the item.
void set_label_later(GtkMenuItem* item, const std::string& text) {
  std::shared_ptr<GtkMenuItem> held(GTK_MENU_ITEM(g_object_ref(item)), [](GtkMenuItem* i) { g_object_unref(i); });
  invoke_on_main_thread([held, text] { gtk_menu_item_set_label(held.get(), text.c_str()); });
}

// The icon for the indicator: the image written as a PNG file into the
// runtime folder, or the installed icon's name where it cannot be.
std::string place_icon(const TrayImage& image, const fs::path& runtime_folder) {
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                                                        image.height, image.width * 4, nullptr, nullptr));
  gchar* buffer = nullptr;
  gsize size = 0;
  if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", nullptr, nullptr)) return kInstalledIconName;
  const std::string png(buffer, size);
  g_free(buffer);
  const auto file = write_runtime_file(runtime_folder, kIndicatorId, kIconFile, png);
  return file ? file->string() : kInstalledIconName;
}

}  // namespace

IndicatorTray::IndicatorTray(GObjectPtr<AppIndicator> indicator, GtkMenu* menu, GtkMenuItem* status,
                             GtkMenuItem* pause)
    : indicator_(std::move(indicator)), menu_(menu), status_(status), pause_(pause) {}

void IndicatorTray::set_status_text(const std::string& text) { set_label_later(status_, text); }

void IndicatorTray::set_pause_text(const std::string& text) { set_label_later(pause_, text); }

bool IndicatorTray::held() const {
  gboolean connected = FALSE;
  g_object_get(indicator_.get(), "connected", &connected, nullptr);
  if (connected) return true;
  auto* icon = static_cast<GtkStatusIcon*>(g_object_get_data(G_OBJECT(indicator_.get()), kStatusIconKey));
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  return icon && gtk_status_icon_is_embedded(icon);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

std::string IndicatorTray::icon() const { return app_indicator_get_icon(indicator_.get()); }

fs::path user_runtime_folder() { return g_get_user_runtime_dir(); }

Result<TrayIconPtr> build_tray_icon(const TrayImage& image, const fs::path& runtime_folder,
                                    std::function<void(std::string_view item_id)> on_item) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4)
    return Error("The tray icon's image is not a whole RGBA picture");
  // The icon by its absolute path: with an icon theme path instead, the
  // library reads out of bounds (caught by the address sanitizer). Where the
  // file cannot be written (no runtime folder of one's own, as under su),
  // the installed icon stands in by its name.
  const std::string icon = place_icon(image, runtime_folder);
  // As app_indicator_new builds it, of our own kind.
  GObjectPtr<AppIndicator> indicator(APP_INDICATOR(g_object_new(quorilo_indicator_get_type(), "id", kIndicatorId,
                                                                "category", "ApplicationStatus", "icon-name",
                                                                icon.c_str(), nullptr)));
  if (!indicator) return Error("Could not create the tray icon");
  app_indicator_set_title(indicator.get(), kTrayTitle);

  using ItemHandler = std::function<void(std::string_view)>;
  GtkWidget* menu = gtk_menu_new();
  // The menu owns the handler; every item's click calls it with the item's id.
  auto* handler = new ItemHandler(std::move(on_item));
  g_object_set_data_full(G_OBJECT(menu), "quorilo-on-item", handler,
                         [](gpointer data) { delete static_cast<ItemHandler*>(data); });
  GtkMenuItem *status = nullptr, *show = nullptr, *pause = nullptr;
  for (const TrayMenuEntry& entry : kTrayMenu) {
    if (entry.separator()) {
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
      continue;
    }
    GtkWidget* item = gtk_menu_item_new_with_label(entry.text);
    gtk_widget_set_sensitive(item, entry.enabled);
    g_object_set_data_full(G_OBJECT(item), "quorilo-item-id", g_strndup(entry.id.data(), entry.id.size()), g_free);
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* clicked, gpointer data) {
                       (*static_cast<ItemHandler*>(data))(
                           static_cast<const char*>(g_object_get_data(G_OBJECT(clicked), "quorilo-item-id")));
                     }),
                     handler);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    if (entry.id == tray_item::kStatus) status = GTK_MENU_ITEM(item);
    if (entry.id == tray_item::kShow) show = GTK_MENU_ITEM(item);
    if (entry.id == tray_item::kPause) pause = GTK_MENU_ITEM(item);
  }
  gtk_widget_show_all(menu);

  app_indicator_set_menu(indicator.get(), GTK_MENU(menu));
  app_indicator_set_secondary_activate_target(indicator.get(), GTK_WIDGET(show));
  app_indicator_set_status(indicator.get(), APP_INDICATOR_STATUS_ACTIVE);
  return TrayIconPtr(std::make_shared<IndicatorTray>(std::move(indicator), GTK_MENU(menu), status, pause));
}

}  // namespace quorilo
