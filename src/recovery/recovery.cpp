/*
 * Keeps, finds and drops the recovery copies of program texts, and turns what goes wrong into
 * French lines for the user. The text functions do nothing until enableRecovery has set the
 * folder. Writes and removals report to noteCopyResult, which holds one failure message until
 * tellCopyFailure shows it; a copy that is found but not taken gets its own line through putAside.
 */
#include "recovery/recovery.h"

#include <cerrno>
#include <string_view>

#include "screen/dialogs.h"

namespace korva {

namespace {

// The two folder codes share this switch with the errno values, so they must differ from each
// errno listed.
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
    case FOLDER_NOT_OWNED:
      return "dossier des copies d'un autre utilisateur";
    case FOLDER_OPEN_TO_OTHERS:
      return "dossier des copies ouvert à d'autres";
    default:
      return "erreur système " + std::to_string(error);
  }
}

// For "Copie du texte", DAMAGED and a rename that worked, this gives "Copie du texte endommagée,
// mise de côté."
std::string faultLine(CopyFault fault, const char* what, bool setAside) {
  std::string line = what;
  switch (fault) {
    case CopyFault::NEWER_VERSION:
      line += " d'une version plus récente";
      break;
    case CopyFault::OTHER_FOLDER:
      line += " d'un autre dossier";
      break;
    case CopyFault::ANOTHER_USER:
      line += " d'un autre utilisateur";
      break;
    case CopyFault::FOLDER_NOT_OWNED:
      line += " dans le dossier d'un autre";
      break;
    case CopyFault::FOLDER_OPEN_TO_OTHERS:
      line += " dans un dossier ouvert à d'autres";
      break;
    default:
      line += " endommagée";
      break;
  }
  return line + (setAside ? ", mise de côté." : ", laissée sans reprise.");
}

// Carries the fault as the failure's code, which faultOf casts back.
Failure copyFault(CopyFault fault) {
  return Failure{static_cast<int>(fault), {}};
}

// The copy's line says why the folder is not used: the writes that will
// fail for the same reason are not told again.
Failure folderRefused(RecoveryState& r, int folderFailure, CopyFault fault) {
  noteCopyResult(r, Failure{folderFailure, {}});
  r.failureTold = true;
  return copyFault(fault);
}

}  // namespace

// The first failure stays until a success: if a full disk is followed by a refused access, the
// message still says "disque plein". A success also resets failureTold, so the next failure is
// told anew.
void noteCopyResult(RecoveryState& r, const Status& written) {
  if (written) {
    r.failure.clear();
    r.failureTold = false;
  } else if (r.failure.empty()) {
    r.failure = "Copie de secours impossible : " + describeErrno(written.code()) + ".";
  }
}

std::string putAside(RecoveryState& r, const std::string& name, CopyFault fault, const char* what) {
  return faultLine(fault, what, r.folder->setAside(name).has_value());
}

// r.folder must be set. An absent copy is a failure too, with code NONE, so callers test the
// result before they read its fault.
Result<std::string> readCopy(RecoveryState& r, const std::string& name) {
  Result<std::string> read = r.folder->read(name, LONGEST_RECOVERY_COPY);
  if (read) return read;
  switch (read.code()) {
    case COPY_ABSENT:
      return copyFault(CopyFault::NONE);
    case COPY_NOT_OWNED:
      return copyFault(CopyFault::ANOTHER_USER);
    case FOLDER_NOT_OWNED:
      return folderRefused(r, FOLDER_NOT_OWNED, CopyFault::FOLDER_NOT_OWNED);
    case FOLDER_OPEN_TO_OTHERS:
      return folderRefused(r, FOLDER_OPEN_TO_OTHERS, CopyFault::FOLDER_OPEN_TO_OTHERS);
    default:  // COPY_UNREADABLE
      return copyFault(CopyFault::DAMAGED);
  }
}

void enableRecovery(RecoveryState& r, const std::filesystem::path& folder,
                    const std::filesystem::path& workingFolder) {
  r.folder.emplace(folder);
  r.workingFolder = folderIdentity(workingFolder);
}

bool tellCopyFailure(Ui& k, RecoveryState& r) {
  if (r.failure.empty() || r.failureTold) return false;
  // The message itself is kept, so noteCopyResult ignores further failures and they stay untold
  // until a write or removal succeeds.
  r.failureTold = true;
  showErrorText(k, r.failure);
  return true;
}

KeptText findKeptText(RecoveryState& r, const std::string& textName) {
  KeptText kept;
  if (!r.folder) return kept;
  const std::string name = textCopyName(r.workingFolder, textName);
  r.folder->removeLeftovers(name);
  const Result<std::string> bytes = readCopy(r, name);
  // Counts only when the read failed; after a good read the decoder's verdict replaces it.
  CopyFault fault = faultOf(bytes);
  if (bytes) {
    DecodedCopy<TextCopy> decoded = decodeTextCopy(bytes.value(), r.workingFolder);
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
  // A whole copy has already returned above, so NONE here means that there was no copy.
  if (fault == CopyFault::NONE) return kept;
  kept.found = KeptText::Found::SET_ASIDE;
  kept.setAsideLine = putAside(r, name, fault, "Copie du texte");
  return kept;
}

// The folder identity and text name go into the contents as well as the hashed file name, so that
// findKeptText can tell a copy of another text under the same name.
void keepText(RecoveryState& r, const std::string& textName, const std::string& text) {
  if (!r.folder) return;
  noteCopyResult(r, r.folder->write(textCopyName(r.workingFolder, textName),
                                    encodeTextCopy({r.workingFolder, textName, text})));
}

// A removal that succeeds also clears an earlier write failure, through noteCopyResult.
void dropText(RecoveryState& r, const std::string& textName) {
  if (!r.folder) return;
  noteCopyResult(r, r.folder->remove(textCopyName(r.workingFolder, textName)));
}

}  // namespace korva
