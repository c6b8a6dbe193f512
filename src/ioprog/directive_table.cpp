/*
 * Fills, empties, searches and adjusts the entries of the directive table; the operations work
 * directly on the table passed in and keep no state.
 */
#include "ioprog/directive_table.h"

#include <algorithm>

namespace korva {

void ConditionBlock::setCondition(std::string_view postfix) {
  conditionLength = static_cast<uint8_t>(std::min(postfix.size(), MAX_CONDITION_LENGTH));
  condition.fill(0);
  std::copy_n(postfix.begin(), conditionLength, condition.begin());
}

void clearDirectives(DirectiveTable& table) {
  for (PointDirective& d : table) d = PointDirective{};
}

bool holdsProgram(const DirectiveTable& table) {
  return std::any_of(table.begin(), table.end(), [](const PointDirective& d) { return d.defined; });
}

void shiftDestinations(DirectiveTable& table, int16_t first, int16_t last, int16_t shift) {
  // Both outcomes of both blocks go through this test. With first 5, last 9 and shift 1, a jump to
  // 7 becomes 8. first must be at least 1, or the 0 that means the following point would move too.
  const auto shifted = [&](int16_t& point) {
    if (point >= first && point <= last) point = static_cast<int16_t>(point + shift);
  };
  for (PointDirective& d : table) {
    for (ConditionBlock* block : {d.passBlock.get(), d.mainBlock.get()}) {
      if (block == nullptr) continue;
      shifted(block->thenPoint);
      shifted(block->elsePoint);
    }
  }
}

void resetPassCounts(DirectiveTable& table, int16_t last) {
  const int16_t end = std::min(last, MAX_POINT);
  for (int16_t p = 0; p <= end; ++p) table[p].passCount = 0;
}

}  // namespace korva
