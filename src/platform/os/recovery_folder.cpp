#include "platform/os/recovery_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/os/atomic_file.h"
#include "platform/os/descriptor_io.h"

namespace korva {

namespace fs = std::filesystem;

namespace {

constexpr mode_t FOLDER_MODE = 0700;
constexpr mode_t COPY_MODE = 0600;
constexpr char ASIDE_MARK[] = ".mise-de-cote-";
constexpr int ASIDE_TRIES = 1000;

// The folder as its owner and mode leave it to others: 0 when only the
// user can change what it holds.
int folderTrust(const struct stat& info) {
  if (info.st_uid != ::geteuid()) return FOLDER_NOT_OWNED;
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return FOLDER_OPEN_TO_OTHERS;
  return 0;
}

using Read = RecoveryFolder::Read;

// A file of the trusted folder dir, whole, when it is the user's own.
Read readOwnFile(int dir, const char* name, size_t limit, std::string& bytes) {
  const int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? Read::ABSENT : Read::UNREADABLE;
  Read result = Read::UNREADABLE;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    std::string out;
    if (info.st_uid != ::geteuid()) {
      result = Read::NOT_OWNED;
    } else if (static_cast<uint64_t>(info.st_size) <= limit && readUpTo(fd, limit + 1, out) == 0 &&
               out.size() <= limit) {
      result = Read::READ;
      bytes = std::move(out);
    }
  }
  ::close(fd);
  return result;
}

// Whether dir holds anything under name, without opening it.
bool holds(int dir, const char* name) {
  struct stat info {};
  return ::fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

}  // namespace

// Each missing folder on the way is made private: the copies are the
// user's work.
int RecoveryFolder::makeFolder() const {
  fs::path made;
  for (const fs::path& part : folder_) {
    made /= part;
    // The root is always there, and the browser's file system refuses to
    // make it (EINVAL) where Linux says it exists.
    if (made == made.root_path()) continue;
    if (::mkdir(made.c_str(), FOLDER_MODE) != 0 && errno != EEXIST) return errno;
  }
  return trusted();
}

int RecoveryFolder::trusted() const {
  struct stat info {};
  if (::stat(folder_.c_str(), &info) != 0) return errno;
  return S_ISDIR(info.st_mode) ? folderTrust(info) : ENOTDIR;
}

int RecoveryFolder::write(std::string_view name, std::string_view bytes) const {
  if (const int error = makeFolder()) return error;
  return writeFileAtomically(folder_ / name, bytes, COPY_MODE);
}

RecoveryFolder::Read RecoveryFolder::read(std::string_view name, size_t limit,
                                          std::string& bytes) const {
  const std::string file(name);
  const int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // No folder, or a file where the folder should be: no copy either way.
  if (dir < 0) return errno == ENOENT || errno == ENOTDIR ? Read::ABSENT : Read::UNREADABLE;
  // The folder checked is the one read from, whatever is renamed meanwhile.
  struct stat info {};
  Read result = Read::UNREADABLE;
  if (::fstat(dir, &info) == 0) {
    const int trust = folderTrust(info);
    if (trust == 0)
      result = readOwnFile(dir, file.c_str(), limit, bytes);
    else if (!holds(dir, file.c_str()))
      result = Read::ABSENT;
    else
      result = trust == FOLDER_NOT_OWNED ? Read::FOLDER_NOT_OWNED : Read::FOLDER_OPEN_TO_OTHERS;
  }
  ::close(dir);
  return result;
}

int RecoveryFolder::remove(std::string_view name) const {
  if (const int error = trusted()) return error == ENOENT ? 0 : error;
  const fs::path path = folder_ / name;
  if (::unlink(path.c_str()) != 0) return errno == ENOENT ? 0 : errno;
  return syncFolder(folder_);
}

namespace {

// A rename that never replaces: 0, or -1 with errno (EEXIST when the name
// is taken).
int renameNoReplace(const fs::path& from, const fs::path& to) {
#ifdef __EMSCRIPTEN__
  // The page's one thread is the only writer of its folders: a look
  // before the rename is as good as the kernel's flag, which it lacks.
  struct stat taken {};
  if (::lstat(to.c_str(), &taken) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::rename(from.c_str(), to.c_str());
#else
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
#endif
}

}  // namespace

std::optional<std::string> RecoveryFolder::setAside(std::string_view name) const {
  if (trusted() != 0) return std::nullopt;
  const fs::path from = folder_ / name;
  for (int n = 1; n <= ASIDE_TRIES; ++n) {
    const std::string aside = std::string(name) + ASIDE_MARK + std::to_string(n);
    const fs::path to = folder_ / aside;
    if (renameNoReplace(from, to) == 0) {
      syncFolder(folder_);
      return aside;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

void RecoveryFolder::removeLeftovers(std::string_view name) const {
  if (trusted() != 0) return;
  const fs::path target = folder_ / name;
  std::error_code ec;
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    if (isTemporaryNameOf(it->path(), target)) ::unlink(it->path().c_str());
  }
}

std::string folderIdentity(const fs::path& folder) {
  std::error_code ec;
  const fs::path canonical = fs::canonical(folder, ec);
  return (ec ? fs::absolute(folder, ec) : canonical).string();
}

}  // namespace korva
