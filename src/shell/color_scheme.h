#pragma once
// Follows the desktop's light or dark setting (the settings portal's
// "org.freedesktop.appearance" "color-scheme", and its changes) through
// GTK's dark-theme preference, which the web view's prefers-color-scheme
// follows. Where no portal answers, GTK's own preference stays.

#include <cstdint>
#include <memory>

namespace quorilo {

// GTK's dark-theme preference for the portal's colour scheme: 1 prefers
// dark, 2 prefers light, and 0 (no preference, or any value the portal does
// not define) gives back GTK's own preference `gtk_own`.
bool prefers_dark_theme(uint32_t scheme, bool gtk_own);

class ColorSchemeFollower {
 public:
  ColorSchemeFollower();
  ~ColorSchemeFollower();
  ColorSchemeFollower(const ColorSchemeFollower&) = delete;
  ColorSchemeFollower& operator=(const ColorSchemeFollower&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorilo
