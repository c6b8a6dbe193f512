#include "ioprog/directive_table.h"

#include <algorithm>

#include "app/korva.h"

namespace korva {

void ConditionBlock::setCondition(std::string_view postfix) {
  conditionLength = static_cast<uint8_t>(std::min(postfix.size(), MAX_CONDITION_LENGTH));
  condition.fill(0);
  std::copy_n(postfix.begin(), conditionLength, condition.begin());
}

void clearDirectives(DirectiveTable& table) {
  for (PointDirective& d : table) d = PointDirective{};
}

void clearDirectives(Korva& k) {
  clearDirectives(k.directives);
}

bool holdsProgram(const DirectiveTable& table) {
  return std::any_of(table.begin(), table.end(), [](const PointDirective& d) { return d.defined; });
}

void resetPassCounts(Korva& k, int16_t last) {
  const int16_t end = std::min(last, MAX_POINT);
  for (int16_t p = 0; p <= end; ++p) k.directives[p].passCount = 0;
}

}  // namespace korva
