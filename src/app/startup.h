// The program's entry and end: command line, hardware and state reset,
// speed calibration, PORT.INI, splash screen, motor port choice.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ports.h"

namespace korva {

struct Korva;
class Console;

constexpr uint16_t DEFAULT_IO_PORT = 0x300;
constexpr const char* DEFAULT_ADDRESS_TEXT = "$300";
constexpr const char* PORT_FILE_NAME = "PORT.INI";
constexpr double CALIBRATION_DIVISOR = 300.0;
constexpr size_t MAX_ARGUMENTS = 3;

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

// The whole run, from the command line to the end; returns the exit code.
// args are the words after the program name.
int runKorva(Korva& k, const std::vector<std::string>& args);

// What the command line asks for, worked out without touching anything:
// the lines the normal terminal shows, the exit code when it ends the
// program (-H or an error), else the addresses it sets.
struct CommandLine {
  std::vector<std::string> lines;
  std::optional<int> exitCode;
  std::string inputAddressText = DEFAULT_ADDRESS_TEXT;
  std::string outputAddressText = DEFAULT_ADDRESS_TEXT;
  uint16_t inputPort = DEFAULT_IO_PORT;
  uint16_t outputPort = DEFAULT_IO_PORT;
};
CommandLine readCommandLine(const std::vector<std::string>& args);
// Clears the normal terminal and prints the command line's lines.
void showCommandLine(Console& console, const CommandLine& line);
// Shows the command line; ends the program (ProgramExit) on -H or an
// error, else sets the ports.
void parseCommandLine(Korva& k, const std::vector<std::string>& args);
// An optional sign, then decimal digits or "$" and hexadecimal digits,
// taken to 16 bits; nullopt for anything else.
std::optional<uint16_t> parsePortAddress(std::string_view text);
// The step wait in iterations: round(calibrationCount / 300) x speed, at
// least one iteration per unit (a speed below 1 counts as 1) and saturated
// at 65535. The driver holds the one in use.
uint16_t computeSpeedDelay(int16_t calibrationCount, int16_t speed);
void calibrateSpeed(Korva& k);
void loadPortConfiguration(Korva& k);
void showSplash(Korva& k);
void chooseMotorPort(Korva& k);
// Hands the driver the two words it shares with the jog.
void attachDriverWords(Korva& k);
// Clears the screen, restores cursor and keyboard flags, exit code 0.
[[noreturn]] void quitProgram(Korva& k);
void confirmEnd(Korva& k);

}  // namespace korva
