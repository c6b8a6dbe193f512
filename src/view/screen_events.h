// What one page has been sent of the text screen: the whole screen first,
// then only the rows that changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "view/screen_json.h"
#include "view/view_state.h"

namespace korva {

class ScreenEvents {
 public:
  // The data of the screen event due, or nothing when the page has the
  // screen as it stands.
  std::optional<std::string> next(const ViewState& state);

 private:
  uint64_t seen_ = 0;
  bool sent_ = false;
  ScreenFrame frame_;
  ScreenFrame sentFrame_;
};

}  // namespace korva
