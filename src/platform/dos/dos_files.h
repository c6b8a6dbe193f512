// DOS file names on the host: a bare name is in the working directory, C: is
// the working directory, A: and B: are configured folders (unset: not ready).
// Look-ups ignore case; new files get their name in upper case, as DOS
// stored it; backslash is the separator. Failures end the program with the
// DOS run-time error report (raiseRunTimeError).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/result.h"

namespace korva {

// One file of a save: its DOS name and its whole contents.
struct FileBytes {
  std::string dosName;
  std::string bytes;
};

// What a read returns for a file larger than its caller's limit: no DOS
// error number, as DOS had no such limit.
constexpr int FILE_TOO_LARGE = -1;
// What saveText returns when the text was written whole but the file could
// not be flushed, closed and put under its name: no DOS error number, as
// DOS reported a failed close apart.
constexpr int FILE_NOT_CLOSED = -2;
// What a save returns when its name is another user's symbolic link in a
// sticky folder that anyone may write: nothing is written. No DOS error
// number, as DOS had no links.
constexpr int FOREIGN_LINK = -3;

// DOS names are the same whatever their case.
bool sameDosName(std::string_view a, std::string_view b);

struct DriveFolders {
  std::optional<std::filesystem::path> a;
  std::optional<std::filesystem::path> b;
};

class DosFiles {
 public:
  DosFiles(std::filesystem::path workingDirectory, DriveFolders drives);

  // The host path a DOS name stands for: an existing entry found whatever
  // its case, else the name in upper case. Empty when the drive is not
  // ready.
  std::optional<std::filesystem::path> hostPath(std::string_view dosName) const;

  // Whether something is there under the name (cut to 12 characters), even
  // if it cannot be read; a folder is not a file. Never fails.
  bool fileExists(std::string_view dosName) const;

  // Whole file of at most limit bytes; missing file: error 2, unreadable or
  // not a regular file (a FIFO, a device): 5, a failed read or a larger
  // file: 100. Only what the limit allows is ever read.
  std::string readFile(std::string_view dosName, size_t limit) const;
  // The same for a caller that reports the failure itself: the bytes, or
  // the DOS error number or FILE_TOO_LARGE as the failure's code.
  Result<std::string> tryReadFile(std::string_view dosName, size_t limit) const;
  // Little-endian signed 16-bit words at the start of a typed file; fewer
  // than count words in it: error 100 (read past end). Reads only those.
  std::vector<int16_t> readWords(std::string_view dosName, size_t count) const;

  // Writes a whole file through a temporary name renamed over the old one,
  // so a failed write never destroys the previous file; error 101/5/3. A
  // symbolic link is written through and kept, unless it is another user's
  // in a sticky folder anyone may write (error 5).
  void replaceFile(std::string_view dosName, std::string_view bytes) const;
  // Writes every file under a temporary name first and renames them into
  // place only when all are written; a failure's code is the DOS error
  // number or FOREIGN_LINK, with the old files left as they were (short of a rename
  // failing after another, which the next load completes). Several files
  // are saved as one (platform/os/journalled_save.h): a save stopped among
  // the renames (a kill, a power cut) completes at the next save in its
  // folder, completeInterruptedSave or completeInterruptedSaves, so the
  // files are never found of two saves. What a stopped save left in a folder
  // (journal, temporary files) is cleared by the next save there.
  Status tryReplaceFiles(const std::vector<FileBytes>& files) const;
  // Completes a save of several files stopped midway, the first of which
  // was dosName; done before the files are read. Whether the files are now
  // all of one save (false: a journal could not be completed, as in a
  // folder the user may not write).
  bool completeInterruptedSave(std::string_view dosName) const;
  // The same for every stopped save in the drives' folders, at start, with
  // the temporary files such saves left.
  void completeInterruptedSaves() const;
  // Called after each step of a save that is on the disk (a file written,
  // the journal written, a rename): where the tests stop a save.
  void setSaveStepHook(std::function<void()> hook);
  void writeWords(std::string_view dosName, const std::vector<int16_t>& words) const;

  // The ordinary files of a drive's folder (no folders, no hidden files),
  // in name order, or the DOS error number as the failure's code when the
  // drive is not ready or cannot be read.
  Result<std::vector<std::string>> listFiles(char drive) const;

  // The editor's forms, which report their result instead of ending the
  // program. Only a regular file of at most limit bytes is read: the
  // text, or one of these as the failure's code.
  enum TextReadFailure { TEXT_CANNOT_OPEN = 1, TEXT_TOO_LARGE, TEXT_READ_FAILED };
  Result<std::string> readText(std::string_view dosName, size_t limit) const;
  // Whether a file of the name can be created: a trial file is made and
  // removed again. An entry already there is left alone and counts as no.
  bool canCreate(std::string_view dosName) const;
  // The text goes to a temporary name first; only once it is written and
  // closed does an existing file take backupName (replacing an older file
  // of that name; empty: no backup) and the new text the file's name. A
  // file reached through a link is saved, with its backup, in the folder of
  // the link's target. A failure's code is the DOS error number (101 once
  // writing has begun) or FILE_NOT_CLOSED, with the file under its name
  // with its old content, or FOREIGN_LINK, with nothing written, as
  // tryReplaceFiles.
  Status saveText(std::string_view dosName, std::string_view backupName,
                  std::string_view bytes) const;

  const std::filesystem::path& workingDirectory() const { return workingDirectory_; }

 private:
  std::filesystem::path workingDirectory_;
  std::optional<std::filesystem::path> driveFolder(char drive) const;
  void savePassed() const;

  DriveFolders drives_;
  std::function<void()> saveStep_;
};

}  // namespace korva
