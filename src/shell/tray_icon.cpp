#include "shell/tray_icon.h"

#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "shell/gtk_shell.h"

namespace quorilo {

namespace fs = std::filesystem;

namespace {

constexpr const char* kIndicatorId = "app.quorilo.uploader";
constexpr const char* kIconName = "quorilo-uploader-tray";

// Runs `job` on the main thread and returns once it ran there.
void on_main_thread_and_wait(const std::function<void()>& job) {
  std::promise<void> done;
  invoke_on_main_thread([&] {
    job();
    done.set_value();
  });
  done.get_future().wait();
}

Status write_icon(const TrayImage& image, const fs::path& file) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4)
    return Error("The tray icon's image is not a whole RGBA picture");
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                                     image.width, image.height, image.width * 4,
                                                                     nullptr, nullptr));
  GError* error = nullptr;
  if (!gdk_pixbuf_save(pixbuf.get(), file.c_str(), "png", &error, nullptr)) {
    Error failure(std::string("Could not write the tray icon: ") + error->message);
    g_error_free(error);
    return failure;
  }
  return {};
}

}  // namespace

IndicatorTray::IndicatorTray(GObjectPtr<AppIndicator> indicator, GtkMenu* menu, GtkMenuItem* status,
                             GtkMenuItem* pause)
    : indicator_(std::move(indicator)), menu_(menu), status_(status), pause_(pause) {}

void IndicatorTray::set_status_text(const std::string& text) {
  on_main_thread_and_wait([&] { gtk_menu_item_set_label(status_, text.c_str()); });
}

void IndicatorTray::set_pause_text(const std::string& text) {
  on_main_thread_and_wait([&] { gtk_menu_item_set_label(pause_, text.c_str()); });
}

fs::path desktop_icon_folder() { return fs::path(g_get_user_runtime_dir()) / kIndicatorId; }

fs::path tray_icon_file(const fs::path& icon_folder) { return icon_folder / (std::string(kIconName) + ".png"); }

Result<TrayIconPtr> build_tray_icon(const TrayImage& image, const fs::path& icon_folder,
                                    std::function<void(std::string_view item_id)> on_item) {
  if (auto written = write_icon(image, tray_icon_file(icon_folder)); !written) return written.error();

  // The icon by its absolute path: with an icon theme path instead, the
  // library reads out of bounds (caught by the address sanitizer).
  GObjectPtr<AppIndicator> indicator(app_indicator_new(kIndicatorId, tray_icon_file(icon_folder).c_str(),
                                                       APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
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
