// A Rig whose program runs on a platform the test can watch while it runs:
// the error messages as the screen showed them (one the next key dismisses
// at once is gone when the test looks), and a hook on every port write. The driver is configured
// as start-up does it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "rig.h"
#include "screen/frame.h"
#include "watching_console.h"

namespace korva::test {

class HookedPorts : public Ports {
 public:
  explicit HookedPorts(Ports& inner) : inner_(inner) {}
  void outb(uint16_t port, uint8_t value) override {
    inner_.outb(port, value);
    if (onWrite) onWrite(port, value);
  }
  uint8_t inb(uint16_t port) override { return inner_.inb(port); }

  std::function<void(uint16_t port, uint8_t value)> onWrite;

 private:
  Ports& inner_;
};

// The step wait that speed 10 gives with the clock's calibration.
constexpr uint16_t BENCH_SPEED_DELAY = 670;  // wait iterations

struct WatchedRig {
  explicit WatchedRig(uint16_t motorPort = MOTOR_CARD_PORT, RigOptions options = {})
      : rig(options) {
    k.startup.sensorsAvailable = motorPort == MOTOR_CARD_PORT;
    k.driver.configureDriver(motorPort, BENCH_SPEED_DELAY);
  }

  Rig rig;
  WatchingConsole console;
  HookedPorts ports{rig.ports};
  Platform platform{rig.screen, console, ports, rig.clock, rig.files};
  Korva k{platform};

  void type(const std::string& keys) { console.type(keys); }
  // Types the keys once the arm has made that many more steps (of any
  // axis), as a user presses them while it moves.
  void typeAfterSteps(int steps, const std::string& keys) {
    ports.onWrite = [this, steps, keys, made = 0](uint16_t port, uint8_t value) mutable {
      const bool strobe =
          port == k.driver.port() && (value & STEP_STROBE) != 0 && (value & 0x07) < AXIS_COUNT;
      if (strobe && ++made == steps) type(keys);
    };
  }
  // Where the simulated arm stands, in steps from where it started.
  AxisSteps armSteps() {
    AxisSteps p{};
    for (int axis = 0; axis < AXIS_COUNT; ++axis)
      p[axis] = static_cast<int16_t>(rig.arm.position(axis));
    return p;
  }
  SimArm& arm() { return rig.arm; }
  std::vector<uint8_t> motorWrites() const { return rig.writesTo(k.driver.port()); }
  std::string row(int r) const { return rig.row(r); }
};

}  // namespace korva::test
