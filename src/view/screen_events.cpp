#include "view/screen_events.h"

namespace korva {

std::optional<std::string> ScreenEvents::next(const ViewState& state) {
  if (!state.screenAfter(seen_, frame_)) return std::nullopt;
  if (!sent_) {
    sent_ = true;
    sentFrame_ = frame_;
    return screenJson(frame_);
  }
  const ScreenRows rows = changedRows(sentFrame_, frame_);
  const bool cursorMoved = frame_.cursorColumn != sentFrame_.cursorColumn ||
                           frame_.cursorRow != sentFrame_.cursorRow ||
                           frame_.cursorVisible != sentFrame_.cursorVisible;
  if (rows.none() && !cursorMoved) return std::nullopt;
  sentFrame_ = frame_;
  return screenRowsJson(frame_, rows);
}

}  // namespace korva
