/*
 * Forwards screen, key-wait and directive events to one observer.
 */
#include "trajectory/program_observer.h"

#include "trajectory/korva.h"

namespace korva {

void observeProgram(Korva& k, ProgramObserver& observer) {
  // Captured by reference, so the observer must outlive these callbacks.
  k.dos.addObserver(
      {[&observer] { observer.screenShown(); }, [&observer] { observer.waitingForKey(); }});
  k.onDirectiveDecision = [&observer](const DirectiveDecision& d) { observer.directivesRan(d); };
}

}  // namespace korva
