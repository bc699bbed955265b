#pragma once
// The program's fixed configuration, built once at start: identity, the one
// window, the content-security policy, the plug-ins' settings, the embedded
// front end, the window icon and the permission grants. Read-only afterwards.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/asset_table.h"
#include "shell/content_security_policy.h"
#include "shell/grants.h"
#include "shell/updater.h"

namespace quorilo {

struct Identity {
  std::string identifier = "app.quorilo.uploader";
  std::string product_name = "Quorilo Uploader";
  std::string version = "0.1.6";
  std::string description = "Quorilo Uploader: send a whole event to Quorilo from your computer";
  std::string package_name = "quorilo-uploader";
  std::string authors;
};

struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";
  std::string title = "Quorilo Uploader";
  int width = 520, height = 680;
  int min_width = 440, min_height = 520;
  bool visible = true, resizable = true, decorations = true;
};

// An image of 4 bytes a pixel (red, green, blue, alpha), rows top to bottom.
struct WindowIcon {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

struct AppContext {
  Identity identity;
  WindowConfig window;
  std::string content_security_policy;
  // Links of these schemes reach the program as launch arguments.
  std::vector<std::string> deep_link_schemes;
  UpdaterSettings updater;
  AssetTable assets;
  std::optional<WindowIcon> window_icon;
  GrantTable grants;
};

// The origin (scheme, host and port) of an address: "https://quorilo.com/x"
// gives "https://quorilo.com".
std::string origin_of(std::string_view address);

// Builds the context around the embedded assets, with the window icon from
// the embedded PNG (absent when it cannot be decoded).
AppContext build_app_context(AssetTable assets);

}  // namespace quorilo
