#include "platform/dos/dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/dos/dos_names.h"
#include "platform/os/atomic_file.h"
#include "platform/os/descriptor_io.h"
#include "platform/os/journalled_save.h"
#include "platform/os/program_exit.h"

namespace korva {

namespace fs = std::filesystem;

namespace {

// DOS keeps names shorter than this; fileExists cuts the name as DOS did.
constexpr size_t EXISTENCE_NAME_LENGTH = 12;

struct DosName {
  char drive = 0;  // upper-case letter, 0 when the name has none
  std::vector<std::string> components;
};

bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

// "." and ".." are resolved here, and ".." at the root stays at the root
// as on DOS, so a name never leads outside its drive's folder.
DosName parseDosName(std::string_view name) {
  DosName out;
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
    out.drive = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    name.remove_prefix(2);
  }
  std::string part;
  auto endPart = [&] {
    if (part == "..") {
      if (!out.components.empty()) out.components.pop_back();
    } else if (!part.empty() && part != ".") {
      out.components.push_back(part);
    }
    part.clear();
  };
  for (char c : name) {
    if (isSeparator(c)) {
      endPart();
    } else {
      part += c;
    }
  }
  endPart();
  return out;
}

// The entry of dir whose name matches whatever its case: the exact name
// first, else the first match in name order, so the choice is repeatable.
std::optional<std::string> findEntry(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  // A link counts as an entry even when it leads nowhere.
  if (fs::exists(fs::symlink_status(dir / name, ec))) return name;
  std::optional<std::string> best;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string candidate = it->path().filename().string();
    if (sameDosName(candidate, name) && (!best || candidate < *best)) best = candidate;
  }
  return best;
}

// A failure the caller words itself, from its number.
Failure dosFailure(int dosError) {
  return Failure{dosError, {}};
}

[[noreturn]] void fail(int dosError, std::string_view dosName) {
  raiseRunTimeError(dosError, std::string(dosName));
}

bool isDirectory(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// DOS tells a missing file (2) from a missing folder on the way to it (3).
int missingEntryError(const fs::path& p) {
  return isDirectory(p.parent_path()) ? dos_error::FILE_NOT_FOUND : dos_error::PATH_NOT_FOUND;
}

int openError(int error, const fs::path& p) {
  switch (error) {
    case ENOENT:
      return missingEntryError(p);
    case ENOTDIR:
      return dos_error::PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return dos_error::ACCESS_DENIED;
    default:
      return dos_error::DISK_READ;
  }
}

// Closes the descriptor whatever way the scope is left.
struct FileDescriptor {
  int fd;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

// Opens a regular file for reading: 0, or the DOS error. O_NONBLOCK keeps
// the open of a FIFO from waiting for a writer; anything but a regular file
// is refused, as a device cannot be read as a data file.
int openRegularFile(const fs::path& p, FileDescriptor& file, off_t& size) {
  file.fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (file.fd < 0) return openError(errno, p);
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return dos_error::DISK_READ;
  if (!S_ISREG(info.st_mode)) return dos_error::ACCESS_DENIED;
  size = info.st_size;
  return 0;
}

// Up to limit bytes, and one more to tell a file too large for them: the
// bytes, or DISK_READ or FILE_TOO_LARGE as the failure's code.
Result<std::string> readBounded(int fd, size_t limit) {
  Result<std::string> read = readUpTo(fd, limit + 1);
  if (!read) return dosFailure(dos_error::DISK_READ);
  if (read.value().size() > limit) return dosFailure(FILE_TOO_LARGE);
  return read;
}

// Where a write to p lands: through every symbolic link on the way, so a
// link (even one whose target does not exist yet) is written through and
// kept, not replaced by a plain file. A link in a sticky folder that anyone
// may write is followed only when it is the user's or the folder owner's,
// as the kernel's protected_symlinks does, since it is resolved here. 0,
// FOREIGN_LINK, or the DOS error.
constexpr int MOST_LINKS_FOLLOWED = 40;  // as the kernel's own limit

bool mayFollow(const fs::path& link, const struct stat& linkInfo) {
  struct stat folder {};
  const fs::path parent = link.has_parent_path() ? link.parent_path() : fs::path(".");
  if (::stat(parent.c_str(), &folder) != 0) return false;
  const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
  return !shared || linkInfo.st_uid == ::geteuid() || linkInfo.st_uid == folder.st_uid;
}

int throughLinks(fs::path& p) {
  for (int hops = 0;; ++hops) {
    struct stat info {};
    if (::lstat(p.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return 0;
    if (hops == MOST_LINKS_FOLLOWED) return dos_error::ACCESS_DENIED;
    if (!mayFollow(p, info)) return FOREIGN_LINK;
    std::error_code ec;
    const fs::path target = fs::read_symlink(p, ec);
    if (ec) return dos_error::ACCESS_DENIED;
    p = target.is_absolute() ? target : p.parent_path() / target;
  }
}

constexpr mode_t NEW_FILE_MODE = 0666;  // as the umask allows

int writeError(int error, const fs::path& target) {
  const int dosError = openError(error, target);
  return dosError == dos_error::DISK_READ ? dos_error::DISK_WRITE : dosError;
}

// The new content written beside target, on the disk, waiting to be
// renamed over it: 0, the DOS error number, or FILE_NOT_CLOSED when every
// byte was written but the file could not be flushed and closed.
int stageFile(const fs::path& target, std::string_view bytes, TemporaryFile& file) {
  struct stat old {};
  const bool hadOld = ::stat(target.c_str(), &old) == 0;
  // DOS refuses to rewrite a directory or a read-only file; a FIFO or a
  // device is not a file to replace either.
  if (hadOld && (!S_ISREG(old.st_mode) || ::access(target.c_str(), W_OK) != 0))
    return dos_error::ACCESS_DENIED;
  if (const Status created = file.create(target, NEW_FILE_MODE); !created)
    return writeError(created.code(), target);
  if (hadOld) ::fchmod(file.descriptor(), old.st_mode & 07777);
  if (!file.write(bytes)) return dos_error::DISK_WRITE;
  if (!file.finish()) return FILE_NOT_CLOSED;
  return 0;
}

// The file of name's last part in the folder of file (a link's target's
// folder, where a rename stays on one file system), found whatever its case.
std::optional<fs::path> besideFile(const fs::path& file, std::string_view name) {
  const DosName parsed = parseDosName(name);
  if (parsed.components.empty()) return std::nullopt;
  const fs::path folder = file.parent_path();
  const std::string& last = parsed.components.back();
  return folder / findEntry(folder, last).value_or(dosUpperCase(last));
}

}  // namespace

bool sameDosName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

DosFiles::DosFiles(fs::path workingDirectory, DriveFolders drives)
    : workingDirectory_(std::move(workingDirectory)), drives_(std::move(drives)) {}

std::optional<fs::path> DosFiles::driveFolder(char drive) const {
  std::optional<fs::path> root;
  switch (drive) {
    case 0:
    case 'C':
      root = workingDirectory_;
      break;
    case 'A':
      root = drives_.a;
      break;
    case 'B':
      root = drives_.b;
      break;
  }
  // A configured folder that is not there is a drive without its disk.
  if (!root || !isDirectory(*root)) return std::nullopt;
  return root;
}

std::optional<fs::path> DosFiles::hostPath(std::string_view dosName) const {
  const DosName name = parseDosName(dosName);
  const std::optional<fs::path> root = driveFolder(name.drive);
  if (!root) return std::nullopt;
  fs::path p = *root;
  bool existing = true;
  for (const std::string& component : name.components) {
    std::optional<std::string> entry;
    if (existing) entry = findEntry(p, component);
    existing = entry.has_value();
    // DOS stored every name in upper case.
    p /= entry.value_or(dosUpperCase(component));
  }
  return p;
}

bool DosFiles::fileExists(std::string_view dosName) const {
  const auto p = hostPath(dosName.substr(0, EXISTENCE_NAME_LENGTH));
  if (!p) return false;
  // A file that is there but cannot be read still exists: reading it then
  // reports why, where taking it as absent would have it overwritten. A
  // link to nothing is absent, and a write goes through it.
  struct stat info {};
  if (::stat(p->c_str(), &info) != 0) return errno != ENOENT && errno != ENOTDIR;
  return !S_ISDIR(info.st_mode);
}

std::string DosFiles::readFile(std::string_view dosName, size_t limit) const {
  Result<std::string> read = tryReadFile(dosName, limit);
  if (read.code() == FILE_TOO_LARGE) fail(dos_error::DISK_READ, dosName);
  if (!read) fail(read.code(), dosName);
  return std::move(read.value());
}

Result<std::string> DosFiles::tryReadFile(std::string_view dosName, size_t limit) const {
  const auto p = hostPath(dosName);
  if (!p) return dosFailure(dos_error::DRIVE_NOT_READY);
  FileDescriptor file{-1};
  off_t size = 0;
  if (const int error = openRegularFile(*p, file, size)) return dosFailure(error);
  return readBounded(file.fd, limit);
}

std::vector<int16_t> DosFiles::readWords(std::string_view dosName, size_t count) const {
  const auto p = hostPath(dosName);
  if (!p) fail(dos_error::DRIVE_NOT_READY, dosName);
  FileDescriptor file{-1};
  off_t size = 0;
  if (const int error = openRegularFile(*p, file, size)) fail(error, dosName);
  const Result<std::string> read = readUpTo(file.fd, 2 * count);
  if (!read || read.value().size() < 2 * count) fail(dos_error::DISK_READ, dosName);
  const std::string& bytes = read.value();
  std::vector<int16_t> words(count);
  for (size_t i = 0; i < count; ++i) {
    const auto low = static_cast<uint8_t>(bytes[2 * i]);
    const auto high = static_cast<uint8_t>(bytes[2 * i + 1]);
    words[i] = static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
  }
  return words;
}

void DosFiles::replaceFile(std::string_view dosName, std::string_view bytes) const {
  const Status saved = tryReplaceFiles({{std::string(dosName), std::string(bytes)}});
  if (!saved) fail(saved.code() == FOREIGN_LINK ? dos_error::ACCESS_DENIED : saved.code(), dosName);
}

Status DosFiles::tryReplaceFiles(const std::vector<FileBytes>& files) const {
  std::vector<fs::path> targets;
  for (const FileBytes& f : files) {
    auto p = hostPath(f.dosName);
    if (!p) return dosFailure(dos_error::DRIVE_NOT_READY);
    if (const int error = throughLinks(*p)) return dosFailure(error);
    targets.push_back(fs::absolute(*p));
  }
  for (const fs::path& target : targets) clearStoppedSaves(target.parent_path());
  // A temporary file not renamed is removed whatever way this ends.
  std::vector<TemporaryFile> staged(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    // A save of several files knows no closing apart from writing.
    if (const int error = stageFile(targets[i], files[i].bytes, staged[i]))
      return dosFailure(error == FILE_NOT_CLOSED ? dos_error::DISK_WRITE : error);
    savePassed();
  }
  if (!renameAsOne(staged, targets, [this] { savePassed(); }))
    return dosFailure(dos_error::DISK_WRITE);
  return {};
}

bool DosFiles::completeInterruptedSave(std::string_view dosName) const {
  auto p = hostPath(dosName);
  if (!p || throughLinks(*p) != 0) return true;
  return completeSavesOf(fs::absolute(*p));
}

void DosFiles::completeInterruptedSaves() const {
  for (const char drive : {'C', 'A', 'B'})
    if (const std::optional<fs::path> root = driveFolder(drive)) clearStoppedSaves(*root);
}

void DosFiles::setSaveStepHook(std::function<void()> hook) {
  saveStep_ = std::move(hook);
}

void DosFiles::savePassed() const {
  if (saveStep_) saveStep_();
}

Result<std::vector<std::string>> DosFiles::listFiles(char drive) const {
  const std::optional<fs::path> root =
      driveFolder(static_cast<char>(std::toupper(static_cast<unsigned char>(drive))));
  if (!root) return dosFailure(dos_error::DRIVE_NOT_READY);
  std::vector<std::string> found;
  std::error_code ec;
  for (fs::directory_iterator it(*root, ec), end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    // Dot files are the host's hidden files, our temporary names among them.
    if (!name.starts_with('.') && it->is_regular_file(ec)) found.push_back(name);
  }
  if (ec) return dosFailure(dos_error::DISK_READ);
  std::sort(found.begin(), found.end());
  return found;
}

void DosFiles::writeWords(std::string_view dosName, const std::vector<int16_t>& words) const {
  std::string bytes;
  for (int16_t w : words) {
    const auto u = static_cast<uint16_t>(w);
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  replaceFile(dosName, bytes);
}

Result<std::string> DosFiles::readText(std::string_view dosName, size_t limit) const {
  const auto p = hostPath(dosName);
  FileDescriptor file{-1};
  off_t size = 0;
  if (!p || openRegularFile(*p, file, size) != 0) return Failure{TEXT_CANNOT_OPEN, {}};
  if (static_cast<uintmax_t>(size) > limit) return Failure{TEXT_TOO_LARGE, {}};
  // One byte more than the limit tells a file that grew since it was opened.
  Result<std::string> read = readUpTo(file.fd, limit + 1);
  if (!read) return Failure{TEXT_READ_FAILED, {}};
  if (read.value().size() > limit) return Failure{TEXT_TOO_LARGE, {}};
  return read;
}

bool DosFiles::canCreate(std::string_view dosName) const {
  const auto p = hostPath(dosName);
  if (!p) return false;
  FileDescriptor file{::open(p->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)};
  if (file.fd < 0) return false;
  ::close(file.release());
  ::unlink(p->c_str());
  return true;
}

Status DosFiles::saveText(std::string_view dosName, std::string_view backupName,
                          std::string_view bytes) const {
  auto p = hostPath(dosName);
  if (!p) return dosFailure(dos_error::DRIVE_NOT_READY);
  if (const int error = throughLinks(*p)) return dosFailure(error);
  clearStoppedSaves(p->parent_path());
  struct stat old {};
  const bool hadOld = ::stat(p->c_str(), &old) == 0;
  TemporaryFile file;
  if (const int error = stageFile(*p, bytes, file)) return dosFailure(error);
  savePassed();
  std::optional<fs::path> backup;
  if (hadOld && !backupName.empty()) {
    backup = besideFile(*p, backupName);
    // Renaming over the older backup replaces it in one step.
    if (!backup || ::rename(p->c_str(), backup->c_str()) != 0)
      return dosFailure(dos_error::DISK_WRITE);
    savePassed();
  }
  // Putting the text under its name closes the save, as DOS's close wrote
  // the file's entry.
  if (!file.renameOver(*p)) {
    if (backup) ::rename(backup->c_str(), p->c_str());
    return dosFailure(FILE_NOT_CLOSED);
  }
  syncFolderBestEffort(p->parent_path());
  return {};
}

}  // namespace korva
