// The run-time step of the directives: the inputs tested, the outputs set
// through the output shadow, all through the ports.
#pragma once

#include <cstdint>
#include <string_view>

#include "ioprog/directive_table.h"

namespace korva {

struct Korva;

// The waiting unit of a tempo.
constexpr uint32_t TEMPO_UNIT_MS = 100;

// Reads the input port once into inputState (its complement: an input is true
// when its line reads 0) and evaluates the postfix condition on it. Any text
// gives a result: an unknown character is skipped, a missing operand is false.
bool evaluateCondition(Korva& k, std::string_view condition);
// outputShadow := (outputShadow and andMask) or orMask; its low byte is
// written to the output port.
void writeOutputs(Korva& k, uint16_t andMask, uint16_t orMask);
// Writes the outputs of the block's outcome and returns its destination.
int16_t applyBlock(Korva& k, const ConditionBlock& block);

}  // namespace korva
