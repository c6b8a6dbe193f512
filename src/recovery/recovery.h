// Recovery copies of the work in progress: the taught trajectory with its
// compiled program (files/work_copy.h), and each program text while the
// editor holds unsaved changes. A copy is written after every change,
// outside moves, removed once the work is in a file again, and offered
// back at the next start. Here: the copies' folder and what both kinds
// share, and the text copies.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/os/recovery_folder.h"
#include "recovery/recovery_copy.h"

namespace korva {

struct Ui;

struct RecoveryState {
  std::optional<RecoveryFolder> folder;  // none: no copies
  std::string workingFolder;             // the identity the copies carry
  // A failed write, told once at the main menu; empty when all is well.
  std::string failure;
  bool failureTold = false;
};

// Copies on in folder for the program's working folder.
void enableRecovery(RecoveryState& r, const std::filesystem::path& folder,
                    const std::filesystem::path& workingFolder);

// What a write or a removal of a copy gave: a failure is kept to be told,
// a success forgets it.
void noteCopyResult(RecoveryState& r, const Status& written);
// Reads a copy: its bytes, or the CopyFault as the failure's code when it
// cannot be read (NONE: there is no copy). A folder that cannot be trusted
// counts as its writes' failure, told by the copy's line.
Result<std::string> readCopy(RecoveryState& r, const std::string& name);
inline CopyFault faultOf(const Result<std::string>& copy) {
  return static_cast<CopyFault>(copy.code());
}
// A copy that is not taken is renamed, never removed: it may still hold
// work someone can get back by hand; in a folder that cannot be trusted it
// is left as it is. The line that says so, what naming the copy.
std::string putAside(RecoveryState& r, const std::string& name, CopyFault fault, const char* what);

// A write failure not yet told, on the message line (true: it was told).
bool tellCopyFailure(Ui& k, RecoveryState& r);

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
