// What the program tells the live view, from the program's own thread: the
// progress after every screen shown (point, point count, cycle and the
// title shown), the frame the positions count from and the taught path at
// each key wait, when the arm stands on the current point, and each run of
// the directives.
#pragma once

#include "trajectory/program_observer.h"
#include "view/view_state.h"

namespace korva {

class ViewPublisher : public ProgramObserver {
 public:
  ViewPublisher(ViewState& view, const Korva& k) : view_(view), k_(k) {}

  void screenShown() override;
  void waitingForKey() override;
  void directivesRan(const DirectiveDecision& d) override;

 private:
  ViewState& view_;
  const Korva& k_;
};

}  // namespace korva
