/*
 * Points three callbacks of the program at one observer, replacing whatever they held before.
 */
#include "trajectory/program_observer.h"

#include "trajectory/korva.h"

namespace korva {

void observeProgram(Korva& k, ProgramObserver& observer) {
  // The lambdas capture by reference, so the observer must outlive their last call.
  k.dos.afterPresent = [&observer] { observer.screenShown(); };
  k.dos.beforeKeyWait = [&observer] { observer.waitingForKey(); };
  k.onDirectiveDecision = [&observer](const DirectiveDecision& d) { observer.directivesRan(d); };
}

}  // namespace korva
