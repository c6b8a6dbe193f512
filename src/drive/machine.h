// The machine as the program knows it: what start-up found (the motor
// port's sensors, the speed calibration, POSITION.INI), the I/O card (its
// ports and the bytes last read and written) and the I/O program's state.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace korva {

constexpr uint16_t DEFAULT_IO_PORT = 0x300;
constexpr const char* DEFAULT_ADDRESS_TEXT = "$300";

// What start-up found, set once before the main menu.
struct StartupFindings {
  bool sensorsAvailable = false;              // the motor card, with the homing sensors
  bool referenceFileFound = false;            // POSITION.INI in the working folder
  int16_t calibrationCount = 0;               // DOS time requests completed in one second
  std::array<std::string, 2> interfaceLines;  // the splash screen's port lines

  // Cartesian teaching needs the reference angles and the homing sensors.
  bool cartesianOffered() const { return sensorsAvailable && referenceFileFound; }
};

// The I/O card: its ports as the command line gives them, and its live bytes.
struct IoCard {
  uint16_t inputPort = DEFAULT_IO_PORT;                  // port address of the inputs
  uint16_t outputPort = DEFAULT_IO_PORT;                 // port address of the outputs
  std::string inputAddressText = DEFAULT_ADDRESS_TEXT;   // the input port as typed
  std::string outputAddressText = DEFAULT_ADDRESS_TEXT;  // the output port as typed
  uint16_t inputState = 0;    // last input byte read, inverted, over a high byte of 1s
  uint16_t outputShadow = 0;  // last value written to the output port
};

// The I/O program's state for the run.
struct IoProgram {
  bool programLoaded = false;  // the directives compiled (or loaded) for the trajectory
  bool withIO = false;         // "Avec les E/S" chosen: the directives run at playback
};

}  // namespace korva
