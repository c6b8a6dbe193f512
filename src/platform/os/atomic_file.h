// Files replaced in one step: the new content is written under a temporary
// name in the target's own folder and renamed over it, so a reader finds the
// old file or the new one, never a part of either. Host paths; a failure's
// code is the errno, for each caller to report in its own terms.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/os/result.h"

namespace korva {

// A file this process created under a fresh random name that also holds its
// writer's tag (O_EXCL, never through a link, a taken name retried under
// another). Removed when the
// object goes, unless it was renamed into place or kept; only the file
// created here is removed, never one put under its name since.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  ~TemporaryFile();
  TemporaryFile(TemporaryFile&& other) noexcept;
  TemporaryFile& operator=(TemporaryFile&& other) noexcept;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Creates an empty file beside target, named after it, open for writing
  // with mode as the umask allows.
  Status create(const std::filesystem::path& target, mode_t mode);
  // The whole of bytes, appended.
  Status write(std::string_view bytes);
  // Flushed to the disk and closed.
  Status finish();
  // Renamed over target, in the same folder. The file is then the
  // target's and no longer removed here.
  Status renameOver(const std::filesystem::path& target);
  // Left where it is when the object goes (a record elsewhere names it);
  // it may still be renamed.
  void keep();

  const std::filesystem::path& path() const { return path_; }
  int descriptor() const { return fd_; }

 private:
  void removeIfOurs();

  std::filesystem::path path_;
  int fd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool owned_ = false;
};

// Whether name is one TemporaryFile gives a file beside target (both in
// the same folder).
bool isTemporaryNameOf(const std::filesystem::path& name, const std::filesystem::path& target);

// "<process id>-<boot id>" of this process: put in the names of the files it
// leaves on the way (temporary files, journals), so that what a killed
// process left can be told from what a running one is writing.
std::string writerTag();
// Whether tag is one writerTag gives.
bool isWriterTag(std::string_view tag);
// Whether the writer a tag names is gone: a process of another boot, or of
// this one that no longer runs. A tag whose boot is unknown is never gone.
bool isWriterGone(std::string_view tag);

// The temporary files in folder that the user's own processes left when
// they ended midway (a kill, a power cut) are removed; another user's, or
// one a running process of this boot writes, stay.
void removeDeadTemporaries(const std::filesystem::path& folder);

// The folder's entries made durable (after a create, rename or unlink in
// it).
Status syncFolder(const std::filesystem::path& folder);
// The same where the entries' change has already succeeded and nothing is
// left to undo: a folder that cannot be flushed leaves them as durable as
// the file system makes them, so the failure is dropped.
void syncFolderBestEffort(const std::filesystem::path& folder);

// target replaced as a whole by bytes, durably (file and folder flushed).
// The name itself is replaced: a link there is not followed. A new file
// gets mode. A failure leaves the old file untouched and no temporary file
// behind.
Status writeFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                           mode_t mode);

}  // namespace korva
