#include "trajectory/work_snapshot.h"

#include <string_view>

#include "ioprog/tdc_file.h"

namespace korva {

namespace {

// Where each .TDC record keeps its arrival link (a 16-bit word).
constexpr size_t ARRIVAL_LINK_OFFSET = 2;
constexpr size_t ARRIVAL_LINK_SIZE = 2;

// Whether two .TDC texts hold the same records but for their arrival links.
bool sameDirectives(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  constexpr size_t AFTER_LINK = ARRIVAL_LINK_OFFSET + ARRIVAL_LINK_SIZE;
  for (size_t at = 0; at < a.size(); at += DIRECTIVE_RECORD_SIZE) {
    const std::string_view ra = a.substr(at, DIRECTIVE_RECORD_SIZE);
    const std::string_view rb = b.substr(at, DIRECTIVE_RECORD_SIZE);
    if (ra.size() < AFTER_LINK) return ra == rb;
    if (ra.substr(0, ARRIVAL_LINK_OFFSET) != rb.substr(0, ARRIVAL_LINK_OFFSET) ||
        ra.substr(AFTER_LINK) != rb.substr(AFTER_LINK))
      return false;
  }
  return true;
}

}  // namespace

bool WorkSnapshot::operator==(const WorkSnapshot& other) const {
  return points == other.points && sameDirectives(directives, other.directives);
}

}  // namespace korva
