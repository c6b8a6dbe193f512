// The machine as start-up found it: the motor port's sensors, the speed
// calibration, POSITION.INI, and the I/O card's ports with the I/O program.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace korva {

constexpr uint16_t DEFAULT_IO_PORT = 0x300;
constexpr const char* DEFAULT_ADDRESS_TEXT = "$300";

struct StartupState {
  uint16_t inputPort = DEFAULT_IO_PORT;
  uint16_t outputPort = DEFAULT_IO_PORT;
  std::string inputAddressText = DEFAULT_ADDRESS_TEXT;
  std::string outputAddressText = DEFAULT_ADDRESS_TEXT;
  bool sensorsAvailable = false;
  bool referenceFileFound = false;
  int16_t calibrationCount = 0;  // DOS time requests completed in one second
  uint16_t inputState = 0;       // last input byte read, inverted
  uint16_t outputShadow = 0;     // last value written to the output port
  bool programLoaded = false;
  bool withIO = false;
  std::array<std::string, 2> interfaceLines;  // the splash screen's port lines

  // Cartesian teaching needs the reference angles and the homing sensors.
  bool cartesianOffered() const { return sensorsAvailable && referenceFileFound; }
};

}  // namespace korva
