// The compiled I/O directives, one entry per trajectory point.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "drive/axes.h"

namespace korva {

// Longest postfix condition, in characters.
constexpr size_t MAX_CONDITION_LENGTH = 255;
// An AND mask that keeps every output as it is.
constexpr uint16_t KEEP_ALL_OUTPUTS = 0xFFFF;

// A postfix input condition with the output masks and destination of either
// outcome; 268 bytes, laid out as in the .TDC file. The condition alphabet:
// A..H push input 0..7, & and | combine the top two values, ^ negates the top.
// Bit n of a mask stands for output n; a destination of 0 means the point
// after the current one.
struct ConditionBlock {
  uint8_t conditionLength = 0;  // 0: unconditional
  std::array<char, MAX_CONDITION_LENGTH> condition{};
  uint16_t thenAndMask = KEEP_ALL_OUTPUTS;  // when the condition holds or is empty
  uint16_t thenOrMask = 0;
  uint16_t elseAndMask = KEEP_ALL_OUTPUTS;  // when it does not hold
  uint16_t elseOrMask = 0;
  int16_t thenPoint = 0;
  int16_t elsePoint = 0;

  std::string_view conditionText() const { return {condition.data(), conditionLength}; }
  // Keeps at most MAX_CONDITION_LENGTH characters.
  void setCondition(std::string_view postfix);
};

constexpr size_t CONDITION_BLOCK_SIZE = 268;
static_assert(sizeof(ConditionBlock) == CONDITION_BLOCK_SIZE);

struct PointDirective {
  int16_t arrivedFrom = 0;  // set by the forward step of test and modification
  bool defined = false;
  int16_t tempo = 0;      // 100 ms units after the directives
  int16_t passLimit = 0;  // arrivals that use the pass block; 0: none
  int16_t passCount = 0;  // arrivals counted so far
  // Owned on the heap: the table lives inside the program state, often on
  // the stack, and most points have no block.
  std::unique_ptr<ConditionBlock> passBlock;
  std::unique_ptr<ConditionBlock> mainBlock;
};

using DirectiveTable = std::array<PointDirective, MAX_POINT + 1>;

// Empties every entry and releases its blocks.
void clearDirectives(DirectiveTable& table);
// Whether any point has a definition: a table that holds a program.
bool holdsProgram(const DirectiveTable& table);
// Destinations naming a point from first to last move by shift, so that
// after points are inserted or deleted every jump lands on the same taught
// point. Other destinations (0, the following point, among them) stay.
void shiftDestinations(DirectiveTable& table, int16_t first, int16_t last, int16_t shift);
// Pass counters of points 0..last := 0, before a run of the directives.
void resetPassCounts(DirectiveTable& table, int16_t last);

}  // namespace korva
