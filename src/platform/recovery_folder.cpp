/*
 * Stores, reads, removes and renames recovery copies in one folder. Writing creates the folder
 * first, then leaves the replacement to writeFileAtomically; the other operations don't create it.
 * Removing and setting aside call syncFolder once the name has changed. The object holds only the
 * path, so each call looks at the disk afresh.
 */
#include "platform/recovery_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/atomic_file.h"
#include "platform/descriptor_io.h"

namespace korva {

namespace fs = std::filesystem;

namespace {

constexpr mode_t FOLDER_MODE = 0700;
constexpr mode_t COPY_MODE = 0600;
constexpr char ASIDE_MARK[] = ".mise-de-cote-";
constexpr int ASIDE_TRIES = 1000;

}  // namespace

// Each missing folder on the way is made private: the copies are the
// user's work.
int RecoveryFolder::makeFolder() const {
  fs::path made;
  for (const fs::path& part : folder_) {
    made /= part;
    if (::mkdir(made.c_str(), FOLDER_MODE) != 0 && errno != EEXIST) return errno;
  }
  struct stat info {};
  // mkdir gives EEXIST for a plain file too, so the whole path still has to prove to be a folder.
  if (::stat(folder_.c_str(), &info) != 0) return errno;
  return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

int RecoveryFolder::write(std::string_view name, std::string_view bytes) const {
  if (const int error = makeFolder()) return error;
  return writeFileAtomically(folder_ / name, bytes, COPY_MODE);
}

RecoveryFolder::Read RecoveryFolder::read(std::string_view name, size_t limit,
                                          std::string& bytes) const {
  const fs::path path = folder_ / name;
  // O_NOFOLLOW refuses a link as the last part of the path, and O_NONBLOCK keeps open from waiting
  // on a FIFO with no writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  // No folder, or a file where the folder should be: no copy either way.
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? Read::ABSENT : Read::UNREADABLE;
  Read result = Read::UNREADABLE;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<uint64_t>(info.st_size) <= limit) {
    std::string out;
    // Asking for one byte past the limit shows a file that grew after fstat: with a limit of 10,
    // 11 bytes read means refused. The caller's bytes change only on success.
    if (readUpTo(fd, limit + 1, out) == 0 && out.size() <= limit) {
      result = Read::READ;
      bytes = std::move(out);
    }
  }
  ::close(fd);
  return result;
}

int RecoveryFolder::remove(std::string_view name) const {
  const fs::path path = folder_ / name;
  if (::unlink(path.c_str()) != 0) return errno == ENOENT ? 0 : errno;
  return syncFolder(folder_);
}

std::optional<std::string> RecoveryFolder::setAside(std::string_view name) const {
  const fs::path from = folder_ / name;
  for (int n = 1; n <= ASIDE_TRIES; ++n) {
    const std::string aside = std::string(name) + ASIDE_MARK + std::to_string(n);
    const fs::path to = folder_ / aside;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
      syncFolder(folder_);
      return aside;
    }
    // Only a taken name leads to the next number; any other error ends the search.
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

void RecoveryFolder::removeLeftovers(std::string_view name) const {
  const fs::path target = folder_ / name;
  std::error_code ec;
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    if (isTemporaryNameOf(it->path(), target)) ::unlink(it->path().c_str());
  }
}

std::string folderIdentity(const fs::path& folder) {
  std::error_code ec;
  // canonical needs a path that exists; failing that, the absolute path is used.
  const fs::path canonical = fs::canonical(folder, ec);
  return (ec ? fs::absolute(folder, ec) : canonical).string();
}

}  // namespace korva
