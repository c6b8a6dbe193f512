#include "platform/ports/sim_arm.h"

#include <sys/stat.h>

#include <utility>

#include "platform/dos/motor_protocol.h"
#include "platform/os/atomic_file.h"
#include "platform/os/program_exit.h"

namespace korva {

namespace {

// Axes whose sensor reads 1 above their switch; the others read 1 below it.
constexpr bool SENSOR_ABOVE_SWITCH[MOTOR_COUNT] = {true, true, false, true, false, false};

constexpr mode_t ORDINARY_FILE_MODE = 0666;  // as the umask allows
constexpr mode_t PRIVATE_FILE_MODE = 0600;

}  // namespace

SimArm::SimArm(uint16_t lptBase, std::array<int32_t, 6> switches,
               std::function<uint8_t()> inputByte)
    : lptBase_(lptBase), switches_(switches), inputByte_(std::move(inputByte)) {}

void SimArm::outb(uint16_t port, uint8_t value) {
  if (port == MOTOR_CARD_PORT) {
    motorWrite(value);
  } else if (port == lptBase_) {
    lastLptByte_ = value;
    motorWrite(value);
  } else {
    outputs_ = value;
  }
}

uint8_t SimArm::inb(uint16_t port) {
  if (port == MOTOR_CARD_PORT) return sensors();
  if (port == lptBase_) return lastLptByte_;
  return inputByte_();
}

uint8_t SimArm::sensors() const {
  uint8_t byte = 0;
  for (int axis = 0; axis < MOTOR_COUNT; ++axis) {
    const bool on = SENSOR_ABOVE_SWITCH[axis] ? positions_[axis] > switches_[axis]
                                              : positions_[axis] < switches_[axis];
    if (on) byte |= uint8_t(1u << axis);
  }
  return byte;
}

void SimArm::motorWrite(uint8_t value) {
  if (std::optional<StepDecoder::Step> step = decoder_.write(value)) {
    positions_[step->axis] += step->delta;
    ++steps_;
  }
}

std::string SimArm::stateJson() {
  std::string json = "{\"motors\":[";
  for (int axis = 0; axis < MOTOR_COUNT; ++axis) {
    if (axis > 0) json += ",";
    json += std::to_string(positions_[axis]);
  }
  json += "],\"sensors\":" + std::to_string(sensors());
  json += ",\"inputs\":" + std::to_string(inputByte_());
  json += ",\"outputs\":" + std::to_string(outputs_);
  json += ",\"steps\":" + std::to_string(steps_);
  if (!viewUrl_.empty()) json += ",\"view\":\"" + viewUrl_ + "\"";
  return json + "}";
}

// A reader never sees a half-written file: the new state is written beside
// it and renamed over it.
void SimArm::writeStateFile(const std::string& path) {
  // With the view's token inside, the file is for its owner's eyes only.
  const mode_t mode = viewUrl_.empty() ? ORDINARY_FILE_MODE : PRIVATE_FILE_MODE;
  if (!writeFileAtomically(path, stateJson() + "\n", mode))
    throw ProgramExit{1, "KORVA_SIM_STATE=" + path + ": impossible d'écrire ce fichier"};
}

}  // namespace korva
