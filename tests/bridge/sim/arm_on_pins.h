// The simulated arm on a board's pins: the program's own simulator (SimArm)
// fed with each change of the motor byte, its sensor byte driven back on
// the sensor pins at once, as the arm's switches would drive them. The arm
// then homes on the board as it homes on the simulator.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "app/config.h"
#include "platform/ports/sim_arm.h"
#include "sim_board.h"

namespace korva::bridge {

class ArmOnPins {
 public:
  explicit ArmOnPins(SimBoard& board,
                     std::array<int32_t, 6> switches = korva::DEFAULT_SIM_SWITCHES);
  ~ArmOnPins();
  ArmOnPins(const ArmOnPins&) = delete;
  ArmOnPins& operator=(const ArmOnPins&) = delete;

  // As the last pin change left them; from any thread.
  std::array<int32_t, 6> positions() const;
  uint64_t steps() const { return steps_; }
  uint8_t sensors() const { return sensors_; }

 private:
  void follow(uint8_t motorByte);

  SimBoard& board_;
  korva::SimArm arm_;
  std::array<std::atomic<int32_t>, 6> positions_{};
  std::atomic<uint64_t> steps_{0};
  std::atomic<uint8_t> sensors_{0};
};

}  // namespace korva::bridge
