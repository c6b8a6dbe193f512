// Recovery copies of the work in progress: the taught trajectory with its
// compiled program, and each program text while the editor holds unsaved
// changes. A copy is written after every change, outside moves, removed
// once the work is in a file again, and offered back at the next start.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/recovery_folder.h"
#include "recovery/recovery_copy.h"
#include "trajectory/trajectory.h"

namespace korva {

struct Korva;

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

struct RecoveryState {
  std::optional<RecoveryFolder> folder;  // none: no copies
  std::string workingFolder;             // the identity the copies carry
  // Nothing is written before the first main menu has offered the copy a
  // former run left, so that copy is never overwritten unseen.
  bool offered = false;
  WorkSnapshot inFiles;  // what the last save or load put in or took from files
  WorkSnapshot copied;   // what the copy holds; equal to inFiles when there is none
  // A failed write, told once at the main menu; empty when all is well.
  std::string failure;
  bool failureTold = false;
};

// Copies on in folder for the program's working folder.
void enableRecovery(RecoveryState& r, const std::filesystem::path& folder,
                    const std::filesystem::path& workingFolder);

// At every key wait and before every move: the trajectory's copy brought
// up to date when the work changed since it was written.
void keepWorkCopy(Korva& k);
// After a save or a load: the work is in files, its copy goes.
void workInFiles(Korva& k);
// At the first main menu: a copy of this working folder's work is offered
// on the message line (true: the screen was used); a damaged or foreign
// copy is put aside with one line saying so.
bool offerRecoveredWork(Korva& k);
// A write failure not yet told, on the message line (true: it was told).
bool tellCopyFailure(Korva& k);

// The text copies, for the edit command.
// What opening a text finds: no copy, a whole one, or one put aside.
struct KeptText {
  enum class Found { NONE, WHOLE, SET_ASIDE } found = Found::NONE;
  std::string text;          // WHOLE: the unsaved text
  std::string setAsideLine;  // SET_ASIDE: the line that says so
};
KeptText findKeptText(RecoveryState& r, const std::string& textName);
void keepText(RecoveryState& r, const std::string& textName, const std::string& text);
void dropText(RecoveryState& r, const std::string& textName);

}  // namespace korva
