/*
 * Replaces a file as a whole by filling a temporary file beside it and renaming that over the
 * target. The calls go create, write, finish, renameOver, and the object carries the descriptor,
 * the path and the device and inode numbers by which cleanup recognises its own file. Ownership
 * begins with a successful create and ends with a rename or keep; until then destruction, another
 * create or a move assignment removes the file.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <string>
#include <utility>

#include "platform/descriptor_io.h"
#include "platform/random_token.h"

namespace korva {

namespace fs = std::filesystem;

namespace {

constexpr char TEMPORARY_MARK[] = ".korva-";
constexpr size_t RANDOM_BYTES = 8;  // 16 hexadecimal digits
// The kernel's longest file name; the target's part is cut to leave room.
constexpr size_t LONGEST_NAME = 255;
// 255 less the leading dot, the 7 characters of the mark and 16 digits leaves 231 bytes.
constexpr size_t KEPT_TARGET_NAME =
    LONGEST_NAME - 1 - (sizeof TEMPORARY_MARK - 1) - 2 * RANDOM_BYTES;
// Random names make a taken one rare; a few more tries make it harmless.
constexpr int NAME_TRIES = 16;

// Targets in one folder whose names agree in their first 231 bytes share a prefix, and
// isTemporaryNameOf cannot tell their files apart.
std::string temporaryPrefix(const fs::path& target) {
  return "." + target.filename().string().substr(0, KEPT_TARGET_NAME) + TEMPORARY_MARK;
}

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

}  // namespace

TemporaryFile::~TemporaryFile() {
  removeIfOurs();
}

// The source gives up both descriptor and ownership, so its destructor neither closes nor removes
// the file now held here.
TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      device_(other.device_),
      inode_(other.inode_),
      owned_(std::exchange(other.owned_, false)) {}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept {
  if (this != &other) {
    removeIfOurs();
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    device_ = other.device_;
    inode_ = other.inode_;
    owned_ = std::exchange(other.owned_, false);
  }
  return *this;
}

int TemporaryFile::create(const fs::path& target, mode_t mode) {
  removeIfOurs();
  const fs::path folder = target.parent_path();
  const std::string prefix = temporaryPrefix(target);
  for (int attempt = 0; attempt < NAME_TRIES; ++attempt) {
    std::string random;
    try {
      random = randomHexToken(RANDOM_BYTES);
    } catch (const std::exception&) {
      // The exception becomes an errno value, so this failure reaches callers in the same form as
      // the others.
      return EIO;
    }
    const fs::path candidate = folder / (prefix + random);
    const int fd =
        ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return errno;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
      // Saved first, because close and unlink may change errno.
      const int error = errno;
      ::close(fd);
      ::unlink(candidate.c_str());
      return error;
    }
    // Members are set only once everything has succeeded, so a failed create leaves the object
    // owning nothing.
    path_ = candidate;
    fd_ = fd;
    device_ = info.st_dev;
    inode_ = info.st_ino;
    owned_ = true;
    return 0;
  }
  return EEXIST;
}

int TemporaryFile::write(std::string_view bytes) {
  if (fd_ < 0) return EBADF;
  return writeAll(fd_, bytes);
}

int TemporaryFile::finish() {
  if (fd_ < 0) return EBADF;
  const int synced = ::fsync(fd_) == 0 ? 0 : errno;
  // The descriptor is closed even after a failed flush, and the flush error is the one returned.
  // fd_ is already -1 when close runs, so cleanup does not close it again.
  const int closed = ::close(std::exchange(fd_, -1)) == 0 ? 0 : errno;
  return synced ? synced : closed;
}

int TemporaryFile::renameOver(const fs::path& target) {
  // The path is tested and not the descriptor, which finish has normally closed by now.
  if (path_.empty()) return EBADF;
  if (::rename(path_.c_str(), target.c_str()) != 0) return errno;
  owned_ = false;
  return 0;
}

void TemporaryFile::keep() {
  owned_ = false;
}

// Another file under the name (the folder's owner may have put one there)
// is not ours to remove.
void TemporaryFile::removeIfOurs() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!owned_) return;
  owned_ = false;
  // lstat examines the name itself, so a link found there is compared as a link and not as the
  // file it points to.
  struct stat info {};
  if (::lstat(path_.c_str(), &info) == 0 && info.st_dev == device_ && info.st_ino == inode_)
    ::unlink(path_.c_str());
}

bool isTemporaryNameOf(const fs::path& name, const fs::path& target) {
  if (name.parent_path() != target.parent_path()) return false;
  const std::string prefix = temporaryPrefix(target);
  const std::string file = name.filename().string();
  // For a target a.txt the prefix .a.txt.korva- has 13 characters, so only names of 29 can match.
  if (file.size() != prefix.size() + 2 * RANDOM_BYTES || !file.starts_with(prefix)) return false;
  for (size_t i = prefix.size(); i < file.size(); ++i)
    if (!isHexDigit(file[i])) return false;
  return true;
}

int syncFolder(const fs::path& folder) {
  // A target given without a folder has an empty parent path, which stands for the current folder.
  const fs::path p = folder.empty() ? fs::path(".") : folder;
  const int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  // Some file systems cannot flush a folder; their entries are as durable
  // as they get.
  const int error = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
  ::close(fd);
  return error;
}

// The content is flushed before the rename, so the target's name does not lead to data still
// missing from the disk. The folder comes last because the rename changes its entries. On an early
// return the destructor of file does the cleanup.
int writeFileAtomically(const fs::path& target, std::string_view bytes, mode_t mode) {
  TemporaryFile file;
  if (const int error = file.create(target, mode)) return error;
  if (const int error = file.write(bytes)) return error;
  if (const int error = file.finish()) return error;
  if (const int error = file.renameOver(target)) return error;
  return syncFolder(target.parent_path());
}

}  // namespace korva
