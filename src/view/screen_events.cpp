/*
 * Decides what the pages need after a look at the screen, comparing the new frame with the one
 * kept in sent_.
 */
#include "view/screen_events.h"

namespace korva {

std::optional<std::string> ScreenEvents::changes(const ViewState& state) {
  const bool first = seen_ == 0;
  ScreenFrame frame;
  if (!state.screenAfter(seen_, frame)) return std::nullopt;
  if (first) {
    sent_ = frame;
    return screenJson(frame);
  }
  const ScreenRows rows = changedRows(sent_, frame);
  const bool cursorMoved = frame.cursorColumn != sent_.cursorColumn ||
                           frame.cursorRow != sent_.cursorRow ||
                           frame.cursorVisible != sent_.cursorVisible;
  // A newer frame may look the same; sent_ then already matches it.
  if (rows.none() && !cursorMoved) return std::nullopt;
  sent_ = frame;
  return screenRowsJson(frame, rows);
}

}  // namespace korva
