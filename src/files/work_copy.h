// The trajectory's recovery copy in the program: brought up to date as the
// work changes, dropped once the work is in files, offered back at the
// first main menu (the copies' folder and the text copies: recovery/).
#pragma once

#include "trajectory/work_snapshot.h"

namespace korva {

struct Korva;

// The work as it stands: what a copy would hold and a save would write.
WorkSnapshot workSnapshot(const Korva& k);

// At every key wait and before every move: the trajectory's copy brought
// up to date when the work changed since it was written.
void keepWorkCopy(Korva& k);
// After a save or a load: the work is in files (so no longer modified),
// its copy goes.
void workInFiles(Korva& k);
// At the first main menu: a copy of this working folder's work is offered
// on the message line (true: the screen was used); a damaged or foreign
// copy is put aside with one line saying so.
bool offerRecoveredWork(Korva& k);

}  // namespace korva
