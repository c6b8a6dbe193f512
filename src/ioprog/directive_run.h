// The run-time step of the directives: the inputs tested, the outputs set
// through the output shadow, all through the ports.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "drive/machine.h"
#include "ioprog/directive_table.h"

namespace korva {

class Platform;
struct DirectiveDecision;

// Told each run of a point's directives (the live view's log).
using DirectiveWatcher = std::function<void(const DirectiveDecision&)>;

// What a run of the directives touches: the ports through the platform, the
// I/O card, the program's state, the table, and who watches it.
struct DirectiveRun {
  Platform& dos;
  IoCard& io;
  const IoProgram& program;
  DirectiveTable& directives;
  const DirectiveWatcher& onDecision;
};

// The waiting unit of a tempo.
constexpr uint32_t TEMPO_UNIT_MS = 100;

// Reads the input port once into inputState (its complement: an input is true
// when its line reads 0) and evaluates the postfix condition on it. Any text
// gives a result: an unknown character is skipped, a missing operand is false.
bool evaluateCondition(const DirectiveRun& run, std::string_view condition);
// Runs the directives of point p (inputs, outputs, tempo, pass count) and
// returns the point to go to: p + 1 without a loaded program, without the
// I/O, or for a point without directives.
int16_t nextPoint(const DirectiveRun& run, int16_t p);

// One run of a point's directives, for whoever watches them (the live view).
struct DirectiveDecision {
  int16_t point = 0;
  std::string condition;  // postfix, as compiled; empty: unconditional or no block
  bool value = true;      // the condition's value for the inputs read
  uint8_t inputs = 0xFF;  // the byte the input port gave it
  uint8_t outputs = 0;    // the output byte after the directive
  int16_t tempo = 0;      // 100 ms units waited
  int16_t passCount = 0;  // arrivals counted, this one included
  int16_t passLimit = 0;
  int16_t next = 0;  // the point chosen
};

}  // namespace korva
