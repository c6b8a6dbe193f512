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

Failure readFailure(int code) {
  return Failure{code, {}};
}

// A file of the trusted folder dir, whole, when it is the user's own.
Result<std::string> readOwnFile(int dir, const char* name, size_t limit) {
  const int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return readFailure(errno == ENOENT ? COPY_ABSENT : COPY_UNREADABLE);
  Result<std::string> result = readFailure(COPY_UNREADABLE);
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    if (info.st_uid != ::geteuid()) {
      result = readFailure(COPY_NOT_OWNED);
    } else if (static_cast<uint64_t>(info.st_size) <= limit) {
      Result<std::string> read = readUpTo(fd, limit + 1);
      if (read && read.value().size() <= limit) result = std::move(read);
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
Status RecoveryFolder::makeFolder() const {
  fs::path made;
  for (const fs::path& part : folder_) {
    made /= part;
    // The root is always there, and the browser's file system refuses to
    // make it (EINVAL) where Linux says it exists.
    if (made == made.root_path()) continue;
    if (::mkdir(made.c_str(), FOLDER_MODE) != 0 && errno != EEXIST) return errnoStatus(errno);
  }
  return trusted();
}

Status RecoveryFolder::trusted() const {
  struct stat info {};
  if (::stat(folder_.c_str(), &info) != 0) return errnoStatus(errno);
  if (!S_ISDIR(info.st_mode)) return errnoStatus(ENOTDIR);
  if (const int trust = folderTrust(info)) return Failure{trust, {}};
  return {};
}

Status RecoveryFolder::write(std::string_view name, std::string_view bytes) const {
  if (Status made = makeFolder(); !made) return made;
  return writeFileAtomically(folder_ / name, bytes, COPY_MODE);
}

Result<std::string> RecoveryFolder::read(std::string_view name, size_t limit) const {
  const std::string file(name);
  const int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // No folder, or a file where the folder should be: no copy either way.
  if (dir < 0)
    return readFailure(errno == ENOENT || errno == ENOTDIR ? COPY_ABSENT : COPY_UNREADABLE);
  // The folder checked is the one read from, whatever is renamed meanwhile.
  struct stat info {};
  Result<std::string> result = readFailure(COPY_UNREADABLE);
  if (::fstat(dir, &info) == 0) {
    const int trust = folderTrust(info);
    if (trust == 0)
      result = readOwnFile(dir, file.c_str(), limit);
    else
      result = readFailure(holds(dir, file.c_str()) ? trust : COPY_ABSENT);
  }
  ::close(dir);
  return result;
}

Status RecoveryFolder::remove(std::string_view name) const {
  if (Status trust = trusted(); !trust) return trust.code() == ENOENT ? Status() : trust;
  const fs::path path = folder_ / name;
  if (::unlink(path.c_str()) != 0) return errno == ENOENT ? Status() : errnoStatus(errno);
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
  if (!trusted()) return std::nullopt;
  const fs::path from = folder_ / name;
  for (int n = 1; n <= ASIDE_TRIES; ++n) {
    const std::string aside = std::string(name) + ASIDE_MARK + std::to_string(n);
    const fs::path to = folder_ / aside;
    if (renameNoReplace(from, to) == 0) {
      syncFolderBestEffort(folder_);
      return aside;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

void RecoveryFolder::removeLeftovers(std::string_view name) const {
  if (!trusted()) return;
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
