/*
 * Writes new content under a hidden temporary name beside the target and renames it into place,
 * and clears up what ended processes left behind. TemporaryFile goes through create, write, finish
 * and renameOver; device and inode tie it to the one file it created, which its destructor removes
 * unless it was renamed or kept. The name carries the writer's process id and boot id, so a later
 * run can tell a dead writer's file from one still being written. Building and parsing names share
 * the constants below.
 */
#include "platform/os/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/descriptor_io.h"
#include "platform/os/random_token.h"

namespace korva {

namespace fs = std::filesystem;

namespace {

constexpr char TEMPORARY_MARK[] = ".korva-";
constexpr size_t RANDOM_BYTES = 8;  // 16 hexadecimal digits
constexpr size_t BOOT_ID_DIGITS = 32;
constexpr size_t MOST_PROCESS_ID_DIGITS = 10;
constexpr char BOOT_ID_FILE[] = "/proc/sys/kernel/random/boot_id";
// The tag of a writer whose boot could not be read: never taken as gone.
const std::string UNKNOWN_BOOT(BOOT_ID_DIGITS, '0');
// The kernel's longest file name; the target's part is cut to leave room.
constexpr size_t LONGEST_NAME = 255;
constexpr size_t LONGEST_TAG = MOST_PROCESS_ID_DIGITS + 1 + BOOT_ID_DIGITS;
constexpr size_t NAME_SUFFIX = LONGEST_TAG + 1 + 2 * RANDOM_BYTES;
// 255 less 1 for the dot, 7 for the mark and 60 for the suffix (43 of tag, a dash, 16 random
// digits) leaves 187 bytes of the target's name.
constexpr size_t KEPT_TARGET_NAME = LONGEST_NAME - 1 - (sizeof TEMPORARY_MARK - 1) - NAME_SUFFIX;
// Random names make a taken one rare; a few more tries make it harmless.
constexpr int NAME_TRIES = 16;

std::string temporaryPrefix(const fs::path& target) {
  return "." + target.filename().string().substr(0, KEPT_TARGET_NAME) + TEMPORARY_MARK;
}

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool allOf(std::string_view s, bool (*test)(char)) {
  return !s.empty() && std::all_of(s.begin(), s.end(), test);
}

bool isDecimalDigit(char c) {
  return c >= '0' && c <= '9';
}

// The kernel's boot id as 32 hexadecimal digits, read once; UNKNOWN_BOOT
// when it cannot be read.
const std::string& bootId() {
  static const std::string id = [] {
    const int fd = ::open(BOOT_ID_FILE, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return UNKNOWN_BOOT;
    // The kernel writes 36 characters and a newline, so 64 bytes take it whole; without dashes and
    // newline 32 digits remain.
    const Result<std::string> read = readUpTo(fd, 2 * BOOT_ID_DIGITS);
    ::close(fd);
    std::string digits;
    if (read)
      for (char c : read.value())
        if (c != '-' && c != '\n') digits += c;
    return digits.size() == BOOT_ID_DIGITS && allOf(digits, isHexDigit) ? digits : UNKNOWN_BOOT;
  }();
  return id;
}

// The writer's tag in a temporary file's name ("<tag>-<random>" after the
// last mark), or nothing when the name is not one TemporaryFile gives.
std::optional<std::string_view> temporaryTag(std::string_view file) {
  // Searched from the end, since the target's own name may hold the mark too.
  const size_t mark = file.rfind(TEMPORARY_MARK);
  if (!file.starts_with('.') || mark == std::string_view::npos) return std::nullopt;
  const std::string_view suffix = file.substr(mark + sizeof TEMPORARY_MARK - 1);
  // The tag has a dash of its own, so the last one starts the random digits.
  const size_t dash = suffix.rfind('-');
  if (dash == std::string_view::npos || !allOf(suffix.substr(dash + 1), isHexDigit) ||
      suffix.size() - dash - 1 != 2 * RANDOM_BYTES || !isWriterTag(suffix.substr(0, dash)))
    return std::nullopt;
  return suffix.substr(0, dash);
}

}  // namespace

TemporaryFile::~TemporaryFile() {
  removeIfOurs();
}

// The source gives up descriptor and ownership, so its destructor neither closes nor removes the
// file.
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

Status TemporaryFile::create(const fs::path& target, mode_t mode) {
  removeIfOurs();
  const fs::path folder = target.parent_path();
  const std::string prefix = temporaryPrefix(target);
  for (int attempt = 0; attempt < NAME_TRIES; ++attempt) {
    std::string random;
    try {
      random = randomHexToken(RANDOM_BYTES);
    } catch (const std::exception&) {
      return errnoStatus(EIO);
    }
    const fs::path candidate = folder / (prefix + writerTag() + "-" + random);
    const int fd =
        ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return errnoStatus(errno);
    struct stat info {};
    // Device and inode are what removeIfOurs later compares; without them the file could not be
    // recognised, so it is removed here at once.
    if (::fstat(fd, &info) != 0) {
      const int error = errno;
      ::close(fd);
      ::unlink(candidate.c_str());
      return errnoStatus(error);
    }
    path_ = candidate;
    fd_ = fd;
    device_ = info.st_dev;
    inode_ = info.st_ino;
    owned_ = true;
    return {};
  }
  return errnoStatus(EEXIST);
}

Status TemporaryFile::write(std::string_view bytes) {
  if (fd_ < 0) return errnoStatus(EBADF);
  return writeAll(fd_, bytes);
}

Status TemporaryFile::finish() {
  if (fd_ < 0) return errnoStatus(EBADF);
  // Each errno is saved before the next call can overwrite it; the file is closed even after a
  // failed flush, whose error is the one reported.
  const int synced = ::fsync(fd_) == 0 ? 0 : errno;
  const int closed = ::close(std::exchange(fd_, -1)) == 0 ? 0 : errno;
  return errnoStatus(synced ? synced : closed);
}

Status TemporaryFile::renameOver(const fs::path& target) {
  if (path_.empty()) return errnoStatus(EBADF);
  if (::rename(path_.c_str(), target.c_str()) != 0) return errnoStatus(errno);
  owned_ = false;
  return {};
}

void TemporaryFile::keep() {
  owned_ = false;
}

// Another file under the name (the folder's owner may have put one there)
// is not ours to remove.
void TemporaryFile::removeIfOurs() {
  // The descriptor is closed whether or not the file was kept; owned_ decides only about the name.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!owned_) return;
  owned_ = false;
  struct stat info {};
  if (::lstat(path_.c_str(), &info) == 0 && info.st_dev == device_ && info.st_ino == inode_)
    ::unlink(path_.c_str());
}

bool isTemporaryNameOf(const fs::path& name, const fs::path& target) {
  if (name.parent_path() != target.parent_path()) return false;
  const std::string file = name.filename().string();
  const std::optional<std::string_view> tag = temporaryTag(file);
  // The tag starts right after the prefix, so the target's name is the
  // whole part before it.
  return tag && file.starts_with(temporaryPrefix(target)) &&
         file.size() == temporaryPrefix(target).size() + tag->size() + 1 + 2 * RANDOM_BYTES;
}

std::string writerTag() {
  return std::to_string(::getpid()) + "-" + bootId();
}

bool isWriterTag(std::string_view tag) {
  const size_t dash = tag.find('-');
  if (dash == std::string_view::npos) return false;
  const std::string_view process = tag.substr(0, dash);
  const std::string_view boot = tag.substr(dash + 1);
  return process.size() <= MOST_PROCESS_ID_DIGITS && allOf(process, isDecimalDigit) &&
         boot.size() == BOOT_ID_DIGITS && allOf(boot, isHexDigit);
}

bool isWriterGone(std::string_view tag) {
  if (!isWriterTag(tag)) return false;
  const size_t dash = tag.find('-');
  const std::string_view boot = tag.substr(dash + 1);
  if (boot == UNKNOWN_BOOT || bootId() == UNKNOWN_BOOT) return false;
  // No process outlives its boot, so the process id need not be asked about.
  if (boot != bootId()) return true;
  const long long process = std::stoll(std::string(tag.substr(0, dash)));
  // Ten digits can exceed pid_t, and kill with 0 would address the whole process group; neither is
  // taken as gone.
  if (process <= 0 || process > std::numeric_limits<pid_t>::max()) return false;
  // A process of another user answers EPERM: it runs.
  return ::kill(static_cast<pid_t>(process), 0) != 0 && errno == ESRCH;
}

// Names are gathered first and removed after the walk, since it is unspecified whether a walk
// still returns entries removed during it.
void removeDeadTemporaries(const fs::path& folder) {
  std::vector<fs::path> dead;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    const std::optional<std::string_view> tag = temporaryTag(file);
    if (tag && isWriterGone(*tag)) dead.push_back(it->path());
  }
  for (const fs::path& p : dead) {
    struct stat info {};
    // lstat looks at the entry itself, so a link, or another user's file, under such a name stays.
    if (::lstat(p.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid())
      ::unlink(p.c_str());
  }
  if (!dead.empty()) syncFolderBestEffort(folder);
}

Status syncFolder(const fs::path& folder) {
  // A bare file name has an empty parent path, which open would refuse; it means the working
  // directory.
  const fs::path p = folder.empty() ? fs::path(".") : folder;
  const int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errnoStatus(errno);
  // Some file systems cannot flush a folder; their entries are as durable
  // as they get.
  const int error = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
  ::close(fd);
  return errnoStatus(error);
}

void syncFolderBestEffort(const fs::path& folder) {
  (void)syncFolder(folder);
}

// Each step runs only if the one before succeeded, and leaving early lets the destructor remove
// the temporary file. The flush in finish comes before the rename, or a power cut could leave the
// target's name on content not yet on the disk.
Status writeFileAtomically(const fs::path& target, std::string_view bytes, mode_t mode) {
  TemporaryFile file;
  Status step = file.create(target, mode);
  if (step) step = file.write(bytes);
  if (step) step = file.finish();
  if (step) step = file.renameOver(target);
  if (!step) return step;
  return syncFolder(target.parent_path());
}

}  // namespace korva
