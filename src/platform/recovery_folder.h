// The folder of the recovery copies: whole files written atomically and
// durably, read back only as regular files of bounded size, removed, or put
// aside under a name of their own. Names are plain file names inside the
// folder; failures are errno values.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korva {

class RecoveryFolder {
 public:
  explicit RecoveryFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // Replaces the file as a whole (temporary file, fsync, rename, fsync of
  // the folder), creating the folder first (mode 0700) when it is not
  // there: 0 or errno.
  int write(std::string_view name, std::string_view bytes) const;

  enum class Read { ABSENT, READ, UNREADABLE };
  // The whole file when it is a regular file of at most limit bytes; a
  // link, a folder, a device or a longer file is UNREADABLE.
  Read read(std::string_view name, size_t limit, std::string& bytes) const;
  // Gone, or was never there: 0; else errno.
  int remove(std::string_view name) const;
  // Renamed to "<name>.mise-de-cote-N" with the first N not taken; the new
  // name, or none when it could not be renamed (it then stays where it is).
  std::optional<std::string> setAside(std::string_view name) const;
  // Temporary files a write of name left behind when it was killed.
  void removeLeftovers(std::string_view name) const;

  const std::filesystem::path& path() const { return folder_; }

 private:
  int makeFolder() const;
  std::filesystem::path folder_;
};

// What identifies a working folder across runs: its canonical path, or the
// path as given when it cannot be resolved.
std::string folderIdentity(const std::filesystem::path& folder);

}  // namespace korva
