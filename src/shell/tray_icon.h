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

  GtkMenu* menu() const { return menu_; }
  AppIndicator* indicator() const { return indicator_.get(); }

 private:
  // The indicator holds the menu, and the menu its items.
  GObjectPtr<AppIndicator> indicator_;
  GtkMenu* menu_;
  GtkMenuItem* status_;
  GtkMenuItem* pause_;
};

// Builds the icon and its menu on the main thread. The image is written as a
// PNG into `icon_folder` (tray hosts read icons from files); where that fails,
// the installed icon is named instead. Each click on an
// item calls `on_item` with its id, on the main thread.
Result<TrayIconPtr> build_tray_icon(const TrayImage& image, const std::filesystem::path& icon_folder,
                                    std::function<void(std::string_view item_id)> on_item);

// Where the program keeps the images it hands to the desktop: the user's
// runtime folder (or cache folder) + the application identifier.
std::filesystem::path desktop_icon_folder();

// The file the tray image is written to, also the notices' icon.
std::filesystem::path tray_icon_file(const std::filesystem::path& icon_folder);

}  // namespace quorilo
