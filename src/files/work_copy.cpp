#include "files/work_copy.h"

#include <memory>
#include <optional>
#include <string>

#include "files/file_menu.h"
#include "files/status_row.h"
#include "files/tra_file.h"
#include "files/trajectory_copy.h"
#include "ioprog/tdc_file.h"
#include "screen/dialogs.h"
#include "trajectory/korva.h"

namespace korva {

namespace {

// The .TRA and .TDC bytes a save would write of the taught points.
TrajectoryCopy copyOf(const WorkCopy& w, const WorkSnapshot& work) {
  Trajectory taught = w.trajectory;
  taught.pointCount = static_cast<int16_t>(work.points.size() - 1);
  return TrajectoryCopy{w.recovery.workingFolder, taught.pointCount, w.fileName,
                        encodeTrajectoryFile(taught), work.directives};
}

std::string trajectoryName(const RecoveryState& r) {
  return trajectoryCopyName(r.workingFolder);
}

// The copy's trajectory and program, both decoded before either is taken.
struct RecoveredWork {
  TrajectoryFile file;
  std::unique_ptr<DirectiveTable> directives = std::make_unique<DirectiveTable>();
  std::string fileName;
};

std::optional<RecoveredWork> decodeWork(const TrajectoryCopy& copy) {
  std::optional<TrajectoryFile> file = decodeTrajectoryFile(copy.traBytes);
  RecoveredWork work;
  if (!file || !decodeDirectiveFile(copy.tdcBytes, *work.directives)) return std::nullopt;
  work.file = std::move(*file);
  work.fileName = copy.fileName;
  return work;
}

// As a load from files installs them; the arm stays where it is.
void restoreWork(Korva& k, RecoveredWork& work) {
  installLoadedTrajectory(k, work.file, std::move(work.directives));
  k.fileMenu.trajectoryFileName = work.fileName;
  // Still in no file: the copy stays until the work is saved.
  k.workCopy.copied = workSnapshot(workCopyOf(k));
  confirmInStatusRow(k, WorkEvent::RECOVERED, work.fileName);
}

std::string questionFor(int16_t points) {
  return "Trajectoire non sauvegardée retrouvée (" + std::to_string(points) +
         " points). La reprendre ? (O/N)";
}

}  // namespace

WorkCopy workCopyOf(Korva& k) {
  return {k.trajectory, k.teaching, k.directives, k.ioProgram, k.fileMenu.trajectoryFileName,
          k.recovery,   k.workCopy, k.dos.clock};
}

WorkSnapshot workSnapshot(const WorkCopy& w) {
  const Trajectory& t = w.trajectory;
  const int16_t n = taughtPointCount(t, w.teaching);
  WorkSnapshot s;
  if (n <= 0) return s;
  s.points.assign(t.points.begin(), t.points.begin() + n + 1);
  s.points[0].y = t.loopPoint;
  s.points[0].z = t.speedSetting;
  s.directives = directiveFileBytes(w.directives, w.ioProgram, n);
  return s;
}

void keepWorkCopy(const WorkCopy& w) {
  RecoveryState& r = w.recovery;
  WorkCopyState& c = w.state;
  if (!r.folder || !c.offered || c.setAside) return;
  WorkSnapshot now = workSnapshot(w);
  if (now == c.copied) return;
  // Nothing taught, or just what the files hold: nothing to lose.
  const bool needed = !now.points.empty() && now != c.inFiles;
  const std::string name = trajectoryName(r);
  noteCopyResult(r, needed ? r.folder->write(name, encodeTrajectoryCopy(copyOf(w, now)))
                           : r.folder->remove(name));
  c.copied = std::move(now);
  // A move that follows keeps its step timing: the disk's time is not
  // lateness to make up.
  w.clock.restartSchedule();
}

void workInFiles(const WorkCopy& w) {
  RecoveryState& r = w.recovery;
  w.state.inFiles = workSnapshot(w);
  w.state.copied = w.state.inFiles;
  if (!r.folder) return;
  noteCopyResult(r, r.folder->remove(trajectoryName(r)));
}

bool offerRecoveredWork(Korva& k) {
  RecoveryState& r = k.recovery;
  if (k.workCopy.offered) return false;
  k.workCopy.offered = true;
  if (!r.folder) return false;
  const std::string name = trajectoryName(r);
  r.folder->removeLeftovers(name);
  const Result<std::string> bytes = readCopy(r, name);
  CopyFault fault = faultOf(bytes);
  DecodedCopy<TrajectoryCopy> decoded;
  if (bytes) {
    decoded = decodeTrajectoryCopy(bytes.value(), r.workingFolder);
    fault = decoded.fault;
  }
  if (!bytes && fault == CopyFault::NONE) return false;
  std::optional<RecoveredWork> work;
  if (fault == CopyFault::NONE) work = decodeWork(decoded.copy);
  if (work) {
    if (askConfirmationText(k, questionFor(decoded.copy.pointCount)))
      restoreWork(k, *work);
    else
      noteCopyResult(r, r.folder->remove(name));
    return true;
  }
  if (fault == CopyFault::NONE) fault = CopyFault::DAMAGED;
  showErrorText(k, putAside(r, name, fault, "Copie de secours"));
  return true;
}

}  // namespace korva
