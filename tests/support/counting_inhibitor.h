#pragma once
// A sleep inhibitor that counts its holds instead of asking the system.

#include <atomic>
#include <memory>

#include "platform/sleep_inhibitor.h"

namespace quorilo::test {

class CountingInhibitor : public SleepInhibitor {
 public:
  std::unique_ptr<Hold> hold_awake() override {
    ++taken_;
    ++held_;
    return std::make_unique<CountedHold>(held_);
  }

  int taken() const { return taken_; }
  int held() const { return held_; }

 private:
  class CountedHold : public Hold {
   public:
    explicit CountedHold(std::atomic<int>& held) : held_(held) {}
    ~CountedHold() override { --held_; }

   private:
    std::atomic<int>& held_;
  };

  std::atomic<int> taken_{0};
  std::atomic<int> held_{0};
};

}  // namespace quorilo::test
