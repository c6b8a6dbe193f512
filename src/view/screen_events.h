// The text screen as the pages' event streams carry it: the rows that
// changed since the last look for the pages that have the screen, the whole
// screen for a page that has just opened.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "view/screen_json.h"
#include "view/view_state.h"

namespace korva {

class ScreenEvents {
 public:
  // Looks at the screen: the data of the event for the pages that have the
  // screen as it was last looked at (the whole screen the first time), or
  // nothing when they need none.
  std::optional<std::string> changes(const ViewState& state);
  // The data of the event that gives the screen as it was last looked at.
  std::string whole() const { return screenJson(sent_); }

 private:
  uint64_t seen_ = 0;
  ScreenFrame sent_;
};

}  // namespace korva
