/*
 * Assembles the fixed configuration at start: default identity and window, build-time update
 * endpoint and key, the embedded assets, a window icon decoded from the embedded PNG, and
 * permission grants keyed to the service's origin.
 */
#include "shell/app_context.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <utility>

#include "shell/embedded_assets.h"
#include "shell/gobject_ptr.h"

namespace quorilo {

namespace {

std::optional<WindowIcon> decode_window_icon() {
  const auto png = embedded_window_icon();
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  const bool written = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), nullptr);
  // The loader is closed even when the write failed, and the icon is given up if either step
  // failed.
  if (!gdk_pixbuf_loader_close(loader.get(), nullptr) || !written) return std::nullopt;
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!decoded) return std::nullopt;
  // The copy gains an alpha channel when it has none, so every row holds 4 bytes a pixel as
  // WindowIcon needs.
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0));
  if (!pixbuf) return std::nullopt;

  WindowIcon icon;
  icon.width = gdk_pixbuf_get_width(pixbuf.get());
  icon.height = gdk_pixbuf_get_height(pixbuf.get());
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
  // Rows are copied one by one because the stride may exceed width × 4; a 5-pixel row copies 20
  // bytes and skips any padding after them.
  for (int y = 0; y < icon.height; ++y)
    icon.rgba.insert(icon.rgba.end(), pixels + y * stride, pixels + y * stride + icon.width * 4);
  return icon;
}

}  // namespace

std::string origin_of(std::string_view address) {
  const size_t scheme_end = address.find("://");
  if (scheme_end == std::string_view::npos) return std::string(address);
  const size_t authority_end = address.find_first_of("/?#", scheme_end + 3);
  return std::string(address.substr(0, authority_end));
}

AppContext build_app_context(AssetTable assets) {
  return AppContext{.identity = {},
                    .window = {},
                    .content_security_policy = kContentSecurityPolicy,
                    .deep_link_schemes = {"quorilo-uploader"},
                    .updater = {QUORILO_UPDATE_ENDPOINT, QUORILO_UPDATE_PUBKEY},
                    .assets = std::move(assets),
                    .window_icon = decode_window_icon(),
                    .grants = build_grants(origin_of(QUORILO_SERVICE_URL))};
}

}  // namespace quorilo
