// The simulated input byte as the view's panel sets it: once a switch is
// flipped there, the panel's byte is what the input port reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace korva {

class InputSwitch {
 public:
  explicit InputSwitch(std::function<uint8_t()> configured) : configured_(std::move(configured)) {}

  void set(uint8_t byte) { panel_.store(byte, std::memory_order_relaxed); }
  // What the input port reads now.
  uint8_t read() const {
    const int panel = panel_.load(std::memory_order_relaxed);
    return panel < 0 ? configured_() : static_cast<uint8_t>(panel);
  }

 private:
  std::function<uint8_t()> configured_;  // KORVA_SIM_INPUTS
  std::atomic<int> panel_{-1};           // -1 until the panel sets it
};

}  // namespace korva
