// What the program tells the live view, from the program's own thread: the
// progress when a screen is shown (point, point count, cycle, the title
// shown and the screen itself), though no more often than the pages' stream sends it; at each key
// wait, when the arm stands on the current point, the progress as the
// screen last showed it, the frame the positions count from and the taught
// path; and each run of the directives.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/screen_model.h"
#include "trajectory/playback.h"
#include "trajectory/program_observer.h"
#include "trajectory/trajectory.h"
#include "view/view_state.h"

namespace korva {

// What the publisher reads of the program: the points and where the arm
// stands, the cycle, the title shown, the screen and the reference the
// positions count from.
struct PublishedProgram {
  const Trajectory& trajectory;
  const PlaybackState& playback;
  const std::string& shownTitle;
  const Screen& screen;
  const ReferenceCalibration& reference;
};

// Those of the program's state.
PublishedProgram publishedProgram(const Korva& k);

// Only what changed is handed over, so the program's thread takes the view's
// lock only then, never on a key wait or a screen that shows nothing new.
class ViewPublisher : public ProgramObserver {
 public:
  ViewPublisher(ViewState& view, const PublishedProgram& program)
      : view_(view), program_(program) {}

  void screenShown() override;
  void waitingForKey() override;
  void directivesRan(const DirectiveDecision& d) override;

 private:
  void publishProgress();

  struct Progress {
    int16_t point = 0, pointCount = 0, cycle = 0;
    std::string title;
    bool operator==(const Progress&) const = default;
  };
  struct Frame {
    std::array<int32_t, 6> offset{};
    ReferenceCalibration reference;
    bool operator==(const Frame&) const = default;
  };

  ViewState& view_;
  PublishedProgram program_;
  // What the view was last given; nothing before the first.
  std::optional<Progress> progress_;
  std::optional<Frame> frame_;
  std::optional<std::vector<PathPoint>> path_;
};

}  // namespace korva
