#pragma once
// Follows the desktop's light or dark setting (the settings portal's
// "org.freedesktop.appearance" "color-scheme", and its changes) through
// GTK's dark-theme preference, which the web view's prefers-color-scheme
// follows. Where no portal answers, GTK's own preference stays.

#include <memory>

namespace quorilo {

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
