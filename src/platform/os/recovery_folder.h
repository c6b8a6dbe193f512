// The folder of the recovery copies: whole files written atomically and
// durably, read back only as regular files of bounded size, removed, or put
// aside under a name of their own. Names are plain file names inside the
// folder; a failure's code is an errno or one of the codes below. Only a folder
// of the user's that no one else can write is used, and only the user's
// own files in it are read: anyone who can write the folder could plant a
// copy that the next start would offer.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/result.h"

namespace korva {

// The folder belongs to another user, or its group or others may write it.
constexpr int FOLDER_NOT_OWNED = -1;
constexpr int FOLDER_OPEN_TO_OTHERS = -2;
// What a read finds instead of a copy: nothing under the name; a link, a
// folder, a device, a longer file or a failed read; another user's file.
constexpr int COPY_ABSENT = -3;
constexpr int COPY_UNREADABLE = -4;
constexpr int COPY_NOT_OWNED = -5;

class RecoveryFolder {
 public:
  explicit RecoveryFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // Replaces the file as a whole (temporary file, fsync, rename, fsync of
  // the folder), creating the folder first (mode 0700) when it is not
  // there.
  Status write(std::string_view name, std::string_view bytes) const;

  // The whole file when it is a regular file of the user's of at most
  // limit bytes, else COPY_ABSENT, COPY_UNREADABLE or COPY_NOT_OWNED as the
  // failure's code. In a folder that cannot be trusted a file there is
  // never opened: the folder's fault (FOLDER_NOT_OWNED or
  // FOLDER_OPEN_TO_OTHERS) is the answer, COPY_ABSENT when nothing is
  // under the name.
  Result<std::string> read(std::string_view name, size_t limit) const;
  // Done when the file is gone, or was never there.
  Status remove(std::string_view name) const;
  // Renamed to "<name>.mise-de-cote-N" with the first N not taken; the new
  // name, or none when it could not be renamed (it then stays where it is,
  // as it does in a folder that cannot be trusted).
  std::optional<std::string> setAside(std::string_view name) const;
  // Temporary files a write of name left behind when it was killed.
  void removeLeftovers(std::string_view name) const;

  const std::filesystem::path& path() const { return folder_; }

 private:
  Status makeFolder() const;
  // Done when the folder is there and can be trusted.
  Status trusted() const;
  std::filesystem::path folder_;
};

// What identifies a working folder across runs: its canonical path, or the
// path as given when it cannot be resolved.
std::string folderIdentity(const std::filesystem::path& folder);

}  // namespace korva
