// The trajectory's recovery copy in the program: brought up to date as the
// work changes, dropped once the work is in files, offered back at the
// first main menu (the copies' folder and the text copies: recovery/).
#pragma once

#include <string>

#include "drive/machine.h"
#include "ioprog/directive_table.h"
#include "platform/dos/clock.h"
#include "recovery/recovery.h"
#include "trajectory/teaching.h"
#include "trajectory/trajectory.h"
#include "trajectory/work_snapshot.h"

namespace korva {

struct Korva;

// What the copy reads and keeps: the work as it stands (the points, how far
// a teaching has gone, the I/O program), the name it was last saved or
// loaded under, the copies' folder, the copy's own state, and the clock
// whose step timing a write must not disturb.
struct WorkCopy {
  const Trajectory& trajectory;
  const TeachingState& teaching;
  const DirectiveTable& directives;
  const IoProgram& ioProgram;
  const std::string& fileName;
  RecoveryState& recovery;
  WorkCopyState& state;
  Clock& clock;
};

// Those of the program's state.
WorkCopy workCopyOf(Korva& k);

// The work as it stands: what a copy would hold and a save would write.
WorkSnapshot workSnapshot(const WorkCopy& w);

// At every key wait and before every move: the trajectory's copy brought
// up to date when the work changed since it was written.
void keepWorkCopy(const WorkCopy& w);
// After a save or a load: the work is in files (so no longer modified),
// its copy goes.
void workInFiles(const WorkCopy& w);
// At the first main menu: a copy of this working folder's work is offered
// on the message line (true: the screen was used); a damaged or foreign
// copy is put aside with one line saying so. Taken back, it is installed as
// a load installs a trajectory file: the whole program's state.
bool offerRecoveredWork(Korva& k);

}  // namespace korva
