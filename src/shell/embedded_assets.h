#pragma once
// The front end and the window icon as the build embedded them (the source
// is generated from the built front-end files).

#include <span>

#include "shell/asset_table.h"

namespace quorilo {

AssetTable embedded_assets();
// The window icon, a PNG.
std::span<const unsigned char> embedded_window_icon();

}  // namespace quorilo
