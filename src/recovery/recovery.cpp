#include "recovery/recovery.h"

#include <cerrno>
#include <string_view>

#include "files/file_menu.h"
#include "files/tra_file.h"
#include "ioprog/tdc_file.h"
#include "screen/dialogs.h"
#include "trajectory/korva.h"

namespace korva {

namespace {

// Where each .TDC record keeps its arrival link (a 16-bit word).
constexpr size_t ARRIVAL_LINK_OFFSET = 2;
constexpr size_t ARRIVAL_LINK_SIZE = 2;

// Whether two .TDC texts hold the same records but for their arrival links.
bool sameDirectives(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  constexpr size_t AFTER_LINK = ARRIVAL_LINK_OFFSET + ARRIVAL_LINK_SIZE;
  for (size_t at = 0; at < a.size(); at += DIRECTIVE_RECORD_SIZE) {
    const std::string_view ra = a.substr(at, DIRECTIVE_RECORD_SIZE);
    const std::string_view rb = b.substr(at, DIRECTIVE_RECORD_SIZE);
    if (ra.size() < AFTER_LINK) return ra == rb;
    if (ra.substr(0, ARRIVAL_LINK_OFFSET) != rb.substr(0, ARRIVAL_LINK_OFFSET) ||
        ra.substr(AFTER_LINK) != rb.substr(AFTER_LINK))
      return false;
  }
  return true;
}

WorkSnapshot snapshotOf(const Korva& k) {
  const Trajectory& t = k.trajectory;
  const int16_t n = taughtPointCount(k);
  WorkSnapshot s;
  if (n <= 0) return s;
  s.points.assign(t.points.begin(), t.points.begin() + n + 1);
  s.points[0].y = t.loopPoint;
  s.points[0].z = t.speedSetting;
  s.directives = directiveFileBytes(k, n);
  return s;
}

// The .TRA and .TDC bytes a save would write of the taught points.
TrajectoryCopy copyOf(const Korva& k, const WorkSnapshot& work) {
  Trajectory taught = k.trajectory;
  taught.pointCount = static_cast<int16_t>(work.points.size() - 1);
  return TrajectoryCopy{k.recovery.workingFolder, taught.pointCount, k.fileMenu.trajectoryFileName,
                        encodeTrajectoryFile(taught), work.directives};
}

std::string describeErrno(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return "disque plein";
    case EACCES:
    case EPERM:
      return "accès refusé";
    case EROFS:
      return "disque protégé en écriture";
    case ENOTDIR:
    case ENOENT:
      return "dossier des copies introuvable";
    default:
      return "erreur système " + std::to_string(error);
  }
}

void noteResult(RecoveryState& r, int error) {
  if (error == 0) {
    r.failure.clear();
    r.failureTold = false;
  } else if (r.failure.empty()) {
    r.failure = "Copie de secours impossible : " + describeErrno(error) + ".";
  }
}

std::string trajectoryName(const RecoveryState& r) {
  return trajectoryCopyName(r.workingFolder);
}

std::string faultLine(CopyFault fault, const char* what, bool setAside) {
  std::string line = what;
  switch (fault) {
    case CopyFault::NEWER_VERSION:
      line += " d'une version plus récente";
      break;
    case CopyFault::OTHER_FOLDER:
      line += " d'un autre dossier";
      break;
    default:
      line += " endommagée";
      break;
  }
  return line + (setAside ? ", mise de côté." : ", laissée sans reprise.");
}

// A copy that is not taken is renamed, never removed: it may still hold
// work someone can get back by hand.
std::string putAside(RecoveryState& r, const std::string& name, CopyFault fault, const char* what) {
  return faultLine(fault, what, r.folder->setAside(name).has_value());
}

// Reads a copy: its bytes, or none with the fault when it cannot be read.
std::optional<std::string> readCopy(RecoveryState& r, const std::string& name, CopyFault& fault) {
  std::string bytes;
  switch (r.folder->read(name, LONGEST_RECOVERY_COPY, bytes)) {
    case RecoveryFolder::Read::ABSENT:
      fault = CopyFault::NONE;
      return std::nullopt;
    case RecoveryFolder::Read::UNREADABLE:
      fault = CopyFault::DAMAGED;
      return std::nullopt;
    case RecoveryFolder::Read::READ:
      break;
  }
  return bytes;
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
  k.recovery.copied = snapshotOf(k);
}

std::string questionFor(int16_t points) {
  return "Trajectoire non sauvegardée retrouvée (" + std::to_string(points) +
         " points). La reprendre ? (O/N)";
}

}  // namespace

bool WorkSnapshot::operator==(const WorkSnapshot& other) const {
  return points == other.points && sameDirectives(directives, other.directives);
}

void enableRecovery(RecoveryState& r, const std::filesystem::path& folder,
                    const std::filesystem::path& workingFolder) {
  r.folder.emplace(folder);
  r.workingFolder = folderIdentity(workingFolder);
}

void keepWorkCopy(Korva& k) {
  RecoveryState& r = k.recovery;
  if (!r.folder || !r.offered) return;
  WorkSnapshot now = snapshotOf(k);
  if (now == r.copied) return;
  // Nothing taught, or just what the files hold: nothing to lose.
  const bool needed = !now.points.empty() && now != r.inFiles;
  const std::string name = trajectoryName(r);
  noteResult(r, needed ? r.folder->write(name, encodeTrajectoryCopy(copyOf(k, now)))
                       : r.folder->remove(name));
  r.copied = std::move(now);
  // A move that follows keeps its step timing: the disk's time is not
  // lateness to make up.
  k.dos.clock.restartSchedule();
}

void workInFiles(Korva& k) {
  RecoveryState& r = k.recovery;
  if (!r.folder) return;
  r.inFiles = snapshotOf(k);
  r.copied = r.inFiles;
  noteResult(r, r.folder->remove(trajectoryName(r)));
}

bool offerRecoveredWork(Korva& k) {
  RecoveryState& r = k.recovery;
  if (r.offered) return false;
  r.offered = true;
  if (!r.folder) return false;
  const std::string name = trajectoryName(r);
  r.folder->removeLeftovers(name);
  CopyFault fault = CopyFault::NONE;
  const std::optional<std::string> bytes = readCopy(r, name, fault);
  DecodedCopy<TrajectoryCopy> decoded;
  if (bytes) {
    decoded = decodeTrajectoryCopy(*bytes, r.workingFolder);
    fault = decoded.fault;
  }
  if (!bytes && fault == CopyFault::NONE) return false;
  std::optional<RecoveredWork> work;
  if (fault == CopyFault::NONE) work = decodeWork(decoded.copy);
  if (work) {
    if (askConfirmationText(k, questionFor(decoded.copy.pointCount)))
      restoreWork(k, *work);
    else
      noteResult(r, r.folder->remove(name));
    return true;
  }
  if (fault == CopyFault::NONE) fault = CopyFault::DAMAGED;
  showErrorText(k, putAside(r, name, fault, "Copie de secours"));
  return true;
}

bool tellCopyFailure(Korva& k) {
  RecoveryState& r = k.recovery;
  if (r.failure.empty() || r.failureTold) return false;
  r.failureTold = true;
  showErrorText(k, r.failure);
  return true;
}

KeptText findKeptText(RecoveryState& r, const std::string& textName) {
  KeptText kept;
  if (!r.folder) return kept;
  const std::string name = textCopyName(r.workingFolder, textName);
  r.folder->removeLeftovers(name);
  CopyFault fault = CopyFault::NONE;
  const std::optional<std::string> bytes = readCopy(r, name, fault);
  if (bytes) {
    DecodedCopy<TextCopy> decoded = decodeTextCopy(*bytes, r.workingFolder);
    fault = decoded.fault;
    // Another text under the same hash is as foreign as another folder.
    if (fault == CopyFault::NONE && decoded.copy.textName != textName)
      fault = CopyFault::OTHER_FOLDER;
    if (fault == CopyFault::NONE) {
      kept.found = KeptText::Found::WHOLE;
      kept.text = std::move(decoded.copy.text);
      return kept;
    }
  }
  if (fault == CopyFault::NONE) return kept;
  kept.found = KeptText::Found::SET_ASIDE;
  kept.setAsideLine = putAside(r, name, fault, "Copie du texte");
  return kept;
}

void keepText(RecoveryState& r, const std::string& textName, const std::string& text) {
  if (!r.folder) return;
  noteResult(r, r.folder->write(textCopyName(r.workingFolder, textName),
                                encodeTextCopy({r.workingFolder, textName, text})));
}

void dropText(RecoveryState& r, const std::string& textName) {
  if (!r.folder) return;
  noteResult(r, r.folder->remove(textCopyName(r.workingFolder, textName)));
}

}  // namespace korva
