// The program's entry and end: hardware and state reset, speed
// calibration, PORT.INI, splash screen, motor port choice.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drive/machine.h"
#include "platform/dos/ports.h"

namespace korva {

struct Korva;

constexpr const char* PORT_FILE_NAME = "PORT.INI";

// Before a run: the work's copy and the status row follow the key waits,
// and the copy the moves. Whoever follows the run (the host, a test) adds
// its observers after this, so that it sees them done at each key wait.
void watchWork(Korva& k);
// The whole run, from the command line to the end; returns the exit code.
// args are the words after the program name; k is watched (watchWork).
int runKorva(Korva& k, const std::vector<std::string>& args);

void calibrateSpeed(Korva& k);
// Clears the screen, restores cursor and keyboard flags, exit code 0.
[[noreturn]] void quitProgram(Korva& k);

}  // namespace korva
