// Whoever follows the run as it goes (the live view), told from the
// program's own thread: after each screen shown, before each key wait, and
// at each run of a point's directives. The host installs one.
#pragma once

#include "ioprog/directive_run.h"

namespace korva {

struct Korva;

class ProgramObserver {
 public:
  virtual ~ProgramObserver() = default;
  virtual void screenShown() {}
  // The arm stands on the current point; the screen was shown just before.
  virtual void waitingForKey() {}
  virtual void directivesRan(const DirectiveDecision&) {}
};

// The platform's screens and key waits (after the platform's observers
// added before) and the directive runs of k tell the observer from now on.
void observeProgram(Korva& k, ProgramObserver& observer);

}  // namespace korva
