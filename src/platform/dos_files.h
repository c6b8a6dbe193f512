// DOS file names on the host: a bare name is in the working directory, C: is
// the working directory, A: and B: are configured folders (unset: not ready).
// Look-ups ignore case; new files get their name in upper case, as DOS
// stored it; backslash is the separator. Failures end the program with the
// DOS run-time error report (raiseRunTimeError).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korva {

// One file of a save: its DOS name and its whole contents.
struct FileBytes {
  std::string dosName;
  std::string bytes;
};

// What saveText returns when the text was written whole but the file could
// not be flushed, closed and put under its name: no DOS error number, as
// DOS reported a failed close apart.
constexpr int FILE_NOT_CLOSED = -2;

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

  // Whole file as bytes; missing file: error 2, unreadable or not a regular
  // file (a FIFO, a device): 5, a failed read: 100.
  std::string readFile(std::string_view dosName) const;
  // The same for a caller that reports the failure itself: 0 or the DOS
  // error number; bytes are set only on success.
  int tryReadFile(std::string_view dosName, std::string& bytes) const;
  // The bytes, or none, for a caller that needs no error number.
  std::optional<std::string> tryReadFile(std::string_view dosName) const;
  // Little-endian signed 16-bit words at the start of a typed file; fewer
  // than count words in it: error 100 (read past end). Reads only those.
  std::vector<int16_t> readWords(std::string_view dosName, size_t count) const;

  // Writes a whole file through a temporary name renamed over the old one,
  // so a failed write never destroys the previous file; error 101/5/3. A
  // symbolic link is written through and kept.
  void replaceFile(std::string_view dosName, std::string_view bytes) const;
  // Writes every file under a temporary name first and renames them into
  // place only when all are written: 0, or the DOS error number with the
  // old files left as they were (short of a rename failing after another
  // has been done).
  int tryReplaceFiles(const std::vector<FileBytes>& files) const;
  void writeWords(std::string_view dosName, const std::vector<int16_t>& words) const;

  // The ordinary files of a drive's folder (no folders, no hidden files),
  // in name order: 0, or the DOS error number when the drive is not ready
  // or cannot be read.
  int listFiles(char drive, std::vector<std::string>& names) const;

  // The editor's forms, which report their result instead of ending the
  // program. Only a regular file of at most limit bytes is read.
  enum class TextRead { READ, CANNOT_OPEN, TOO_LARGE, READ_FAILED };
  TextRead readText(std::string_view dosName, size_t limit, std::string& bytes) const;
  // Whether a file of the name can be created: a trial file is made and
  // removed again. An entry already there is left alone and counts as no.
  bool canCreate(std::string_view dosName) const;
  // The text goes to a temporary name first; only once it is written and
  // closed does an existing file take backupName (replacing an older file
  // of that name; empty: no backup) and the new text the file's name. 0, or
  // the DOS error number (101 once writing has begun) or FILE_NOT_CLOSED,
  // with the file under its name with its old content.
  int saveText(std::string_view dosName, std::string_view backupName, std::string_view bytes) const;

  const std::filesystem::path& workingDirectory() const { return workingDirectory_; }

 private:
  std::filesystem::path workingDirectory_;
  std::optional<std::filesystem::path> driveFolder(char drive) const;

  DriveFolders drives_;
};

}  // namespace korva
