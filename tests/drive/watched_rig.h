// A Rig whose program runs on a platform the test can watch while it runs:
// the error messages as the screen showed them (one the next key dismisses
// at once is gone when the test looks), and a hook on every port write. The driver is configured
// and its shared words attached as start-up does it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "rig.h"
#include "screen/frame.h"

namespace korva::test {

constexpr std::string_view ERROR_MARK = " !!!";

inline std::string trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

class WatchingConsole : public HeadlessConsole {
 public:
  void present(const Screen& screen) override {
    HeadlessConsole::present(screen);
    std::string line = trimmed(screen.text(MESSAGE_ROW));
    if (line != lastLine_ && line.ends_with(ERROR_MARK)) errors.push_back(line);
    lastLine_ = line;
  }
  // Only an error message waits for a key without reading it: with the script
  // done, end the test there instead of waiting for ever.
  bool keyWaiting() override {
    if (keysLeft() == 0) throw HeadlessKeysExhausted{};
    return true;
  }

  std::vector<std::string> errors;  // error lines, trimmed, each time one appeared

 private:
  std::string lastLine_;
};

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
    k.startup.motorPort = motorPort;
    k.startup.sensorsAvailable = motorPort == MOTOR_CARD_PORT;
    k.driver.configureDriver(motorPort, BENCH_SPEED_DELAY);
    k.driver.attachDriverWords(k.driverWords.gripperStopArmed, k.driverWords.stepsDone);
  }

  Rig rig;
  WatchingConsole console;
  HookedPorts ports{rig.ports};
  Platform platform{rig.screen, console, ports, rig.clock, rig.files};
  Korva k{platform};

  void type(const std::string& keys) { console.type(keys); }
  SimArm& arm() { return rig.arm; }
  std::vector<uint8_t> motorWrites() const { return rig.writesTo(k.startup.motorPort); }
  std::string row(int r) const { return rig.row(r); }
};

}  // namespace korva::test
