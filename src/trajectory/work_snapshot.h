// What the trajectory's recovery copy (files/work_copy.h) compares to know
// whether the work changed: the work in files and the work in the copy.
#pragma once

#include <string>
#include <vector>

#include "trajectory/trajectory.h"

namespace korva {

// The work as a copy holds it: points 0..n (point 0 with the loop-back
// point and the speed, as the .TRA file has them) and the .TDC bytes. No
// points: no trajectory. Two snapshots are the same work whatever the
// forward step's arrival links in the .TDC records, which record where
// the arm came from rather than anything taught.
struct WorkSnapshot {
  std::vector<TrajectoryPoint> points;
  std::string directives;
  bool operator==(const WorkSnapshot& other) const;
};

struct WorkCopyState {
  // Nothing is written before the first main menu has offered the copy a
  // former run left, so that copy is never overwritten unseen.
  bool offered = false;
  WorkSnapshot inFiles;  // what the last save or load put in or took from files
  WorkSnapshot copied;   // what the copy holds; equal to inFiles when there is none
  // While a lost arm's new reference borrows the trajectory's point 0 for
  // its jog, the copy keeps the work as it was before.
  bool setAside = false;
};

}  // namespace korva
