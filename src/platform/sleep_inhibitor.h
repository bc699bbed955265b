#pragma once
// Keeping the computer from falling asleep while uploads run. On Linux this
// is a "sleep" inhibitor lock of logind, taken over the system D-Bus and held
// for as long as its descriptor stays open (the display may still sleep).
// Where logind or the system bus is absent nothing is held, silently.

#include <memory>

namespace quorilo {

class SleepInhibitor {
 public:
  // While a hold exists the system is kept awake; dropping it lets it sleep.
  class Hold {
   public:
    virtual ~Hold() = default;
  };

  virtual ~SleepInhibitor() = default;

  // Never fails: where nothing can be held, the hold holds nothing. May
  // block for a bounded D-Bus round trip, so call it off any shared lock.
  virtual std::unique_ptr<Hold> hold_awake() = 0;
};

using SleepInhibitorHandle = std::shared_ptr<SleepInhibitor>;

// The system's inhibitor: logind's Inhibit("sleep", "Quorilo Uploader",
// "Uploading photos", "block").
SleepInhibitorHandle logind_sleep_inhibitor();

}  // namespace quorilo
