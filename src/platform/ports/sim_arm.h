// The simulated arm and I/O card behind the ports: the "no arm attached" mode
// of the program and the fake that tests assert on.
//
// Motor port (the card at 640 or the first parallel port): the bytes move
// the motors as StepDecoder reads them. Each axis has a reference switch:
// its sensor bit reads 1 when position > switch for axes 0, 1, 3 and when
// position < switch for axes 2, 4, 5; the gripper sensor (0x20) is axis 5's.
// The card reads back the sensor byte, a parallel port its last data byte.
// Every other port is the I/O card: reads give the input byte (inputs active
// low), writes are recorded as the outputs.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/dos/ports.h"
#include "platform/dos/step_decoder.h"

namespace korva {

class SimArm : public Ports {
 public:
  SimArm(uint16_t lptBase, std::array<int32_t, 6> switches, std::function<uint8_t()> inputByte);

  // Step path: the decoder and the counts only; inputByte, asked at each
  // I/O card read, must keep to the same rule.
  void outb(uint16_t port, uint8_t value) override;
  uint8_t inb(uint16_t port) override;

  int32_t position(int axis) const { return positions_[axis]; }
  void setPosition(int axis, int32_t steps) { positions_[axis] = steps; }
  uint8_t sensors() const;
  uint8_t outputs() const { return outputs_; }
  uint8_t directions() const { return decoder_.directions(); }
  // Steps made since start, all axes together.
  uint64_t steps() const { return steps_; }
  int resets() const { return decoder_.resets(); }

  // The live view's address, token included, for the state file.
  void setViewUrl(std::string url) { viewUrl_ = std::move(url); }
  // The state as JSON: motors [6], sensors, inputs, outputs, steps, and
  // view when the live view runs.
  std::string stateJson();
  // Rewrites the file with stateJson() (through a temporary name).
  void writeStateFile(const std::string& path);

 private:
  void motorWrite(uint8_t value);

  uint16_t lptBase_;
  std::array<int32_t, 6> switches_;
  std::function<uint8_t()> inputByte_;
  StepDecoder decoder_;
  std::array<int32_t, 6> positions_{};
  uint8_t lastLptByte_ = 0;
  uint8_t outputs_ = 0;
  uint64_t steps_ = 0;
  std::string viewUrl_;
};

}  // namespace korva
