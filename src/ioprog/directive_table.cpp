#include "ioprog/directive_table.h"

#include <algorithm>

#include "app/korva.h"

namespace korva {

void clearDirectives(Korva& k) {
  k.directives.fill(PointDirective{});
}

void resetPassCounts(Korva& k, int16_t last) {
  const int16_t end = std::min(last, MAX_POINT);
  for (int16_t p = 0; p <= end; ++p) k.directives[p].passCount = 0;
}

int16_t nextPoint(Korva&, int16_t p) {
  return static_cast<int16_t>(p + 1);
}

}  // namespace korva
