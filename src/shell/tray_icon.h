#pragma once
// The tray icon through libayatana-appindicator (a StatusNotifierItem): the
// menu of `kTrayMenu`, the title in place of a tooltip, and a middle click
// (the protocol's secondary activation) in place of a left click, which the
// tray hosts keep for opening the menu.

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "lib/tray.h"
#include "runtime/result.h"
#include "shell/gobject_ptr.h"

namespace quorilo {

// The icon's pixels, 8-bit RGBA rows without padding.
struct TrayImage {
  int width = 0;
  int height = 0;
  std::span<const uint8_t> rgba;
};

class IndicatorTray : public TrayIcon {
 public:
  IndicatorTray(GObjectPtr<AppIndicator> indicator, GtkMenu* menu, GtkMenuItem* status, GtkMenuItem* pause);

  // Both queue the change to the main thread and return: a caller never
  // waits on a main loop that may have ended.
  void set_status_text(const std::string& text) override;
  void set_pause_text(const std::string& text) override;

  // A StatusNotifier watcher took the icon, or an XEmbed tray embeds the
  // library's fallback icon.
  bool held() const override;

  // What the icon shows: the written image's path, or the installed icon's
  // name where the image could not be written.
  std::string icon() const;

  GtkMenu* menu() const { return menu_; }

 private:
  // The indicator holds the menu, and the menu its items.
  GObjectPtr<AppIndicator> indicator_;
  GtkMenu* menu_;
  GtkMenuItem* status_;
  GtkMenuItem* pause_;
};

// The program's icon as installed into the icon theme.
inline constexpr const char* kInstalledIconName = "app.quorilo.uploader";

// Builds the icon and its menu on the main thread. The image is written as a
// PNG into the program's folder of `runtime_folder` (tray hosts read icons
// from files) only where that folder is safely the user's own
// (platform/runtime_file.h); elsewhere the installed icon is named instead.
// Each click on an item calls `on_item` with its id, on the main thread.
Result<TrayIconPtr> build_tray_icon(const TrayImage& image, const std::filesystem::path& runtime_folder,
                                    std::function<void(std::string_view item_id)> on_item);

// The user's runtime folder as GLib names it ($XDG_RUNTIME_DIR, else the
// cache folder).
std::filesystem::path user_runtime_folder();

}  // namespace quorilo
