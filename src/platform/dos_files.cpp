#include "platform/dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/program_exit.h"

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

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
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
    if (sameIgnoringCase(candidate, name) && (!best || candidate < *best)) best = candidate;
  }
  return best;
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

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Opens a regular file for reading. O_NONBLOCK keeps the open of a FIFO from
// waiting for a writer; anything but a regular file is refused, as a device
// cannot be read as a data file.
FileDescriptor openRegularFile(const fs::path& p, std::string_view dosName, off_t& size) {
  FileDescriptor file{::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  if (file.fd < 0) fail(openError(errno, p), dosName);
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) fail(dos_error::DISK_READ, dosName);
  if (!S_ISREG(info.st_mode)) fail(dos_error::ACCESS_DENIED, dosName);
  size = info.st_size;
  return file;
}

// At most limit bytes from the start; fewer when the file is shorter.
std::string readUpTo(int fd, size_t limit, std::string_view dosName) {
  std::string bytes(limit, '\0');
  size_t done = 0;
  while (done < limit) {
    const ssize_t n = ::read(fd, bytes.data() + done, limit - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(dos_error::DISK_READ, dosName);
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

// Where a write to p lands: through every symbolic link on the way, so a
// link (even one whose target does not exist yet) is written through and
// kept, not replaced by a plain file.
constexpr int MOST_LINKS_FOLLOWED = 40;  // as the kernel's own limit

// The file a chain of links leads to; none for a loop or a broken link.
std::optional<fs::path> linkTarget(fs::path p) {
  for (int hops = 0;; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(p, ec))) return p;
    if (hops == MOST_LINKS_FOLLOWED) return std::nullopt;
    const fs::path target = fs::read_symlink(p, ec);
    if (ec) return std::nullopt;
    p = target.is_absolute() ? target : p.parent_path() / target;
  }
}

fs::path throughLinks(const fs::path& p, std::string_view dosName) {
  const auto target = linkTarget(p);
  if (!target) fail(dos_error::ACCESS_DENIED, dosName);
  return *target;
}

fs::path temporaryNameFor(const fs::path& p) {
  static unsigned counter = 0;
  return p.parent_path() / ("." + p.filename().string() + ".korva-" + std::to_string(::getpid()) +
                            "-" + std::to_string(++counter));
}

// The new content of p, written and closed under a temporary name beside
// it, with the old file's permissions when there is one.
struct Temporary {
  fs::path path;
  DosFiles::TextWrite status = DosFiles::TextWrite::WRITTEN;
  int openErrno = 0;  // why the temporary could not be created
};

Temporary writeTemporary(const fs::path& p, std::string_view bytes, const struct stat* old) {
  Temporary t{temporaryNameFor(p)};
  FileDescriptor file{::open(t.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)};
  if (file.fd < 0) {
    t.openErrno = errno;
    t.status = DosFiles::TextWrite::CANNOT_CREATE;
    return t;
  }
  if (old != nullptr) ::fchmod(file.fd, old->st_mode & 07777);
  const bool written = writeAll(file.fd, bytes) && ::fsync(file.fd) == 0;
  const bool closed = ::close(file.release()) == 0;
  if (!written || !closed) {
    ::unlink(t.path.c_str());
    t.status = written ? DosFiles::TextWrite::CLOSE_FAILED : DosFiles::TextWrite::WRITE_FAILED;
  }
  return t;
}

// DOS refuses to rewrite a directory or a read-only file; a FIFO or a
// device is not a file to replace either.
bool mayReplace(const fs::path& p, const struct stat& old) {
  return S_ISREG(old.st_mode) && ::access(p.c_str(), W_OK) == 0;
}

}  // namespace

DosFiles::DosFiles(fs::path workingDirectory, DriveFolders drives)
    : workingDirectory_(std::move(workingDirectory)), drives_(std::move(drives)) {}

std::optional<fs::path> DosFiles::hostPath(std::string_view dosName) const {
  const DosName name = parseDosName(dosName);
  std::optional<fs::path> root;
  switch (name.drive) {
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
  fs::path p = *root;
  bool existing = true;
  for (const std::string& component : name.components) {
    std::optional<std::string> entry;
    if (existing) entry = findEntry(p, component);
    existing = entry.has_value();
    p /= entry.value_or(component);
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

std::string DosFiles::readFile(std::string_view dosName) const {
  const auto p = hostPath(dosName);
  if (!p) fail(dos_error::DRIVE_NOT_READY, dosName);
  off_t size = 0;
  const FileDescriptor file = openRegularFile(*p, dosName, size);
  return readUpTo(file.fd, static_cast<size_t>(size), dosName);
}

std::vector<int16_t> DosFiles::readWords(std::string_view dosName, size_t count) const {
  const auto p = hostPath(dosName);
  if (!p) fail(dos_error::DRIVE_NOT_READY, dosName);
  off_t size = 0;
  const FileDescriptor file = openRegularFile(*p, dosName, size);
  const std::string bytes = readUpTo(file.fd, 2 * count, dosName);
  if (bytes.size() < 2 * count) fail(dos_error::DISK_READ, dosName);
  std::vector<int16_t> words(count);
  for (size_t i = 0; i < count; ++i) {
    const auto low = static_cast<uint8_t>(bytes[2 * i]);
    const auto high = static_cast<uint8_t>(bytes[2 * i + 1]);
    words[i] = static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
  }
  return words;
}

void DosFiles::replaceFile(std::string_view dosName, std::string_view bytes) const {
  const auto host = hostPath(dosName);
  if (!host) fail(dos_error::DRIVE_NOT_READY, dosName);
  const fs::path p = throughLinks(*host, dosName);
  struct stat old {};
  const bool hadOld = ::stat(p.c_str(), &old) == 0;
  if (hadOld && !mayReplace(p, old)) fail(dos_error::ACCESS_DENIED, dosName);

  const Temporary temporary = writeTemporary(p, bytes, hadOld ? &old : nullptr);
  if (temporary.status == TextWrite::CANNOT_CREATE) {
    const int error = openError(temporary.openErrno, p);
    fail(error == dos_error::DISK_READ ? dos_error::DISK_WRITE : error, dosName);
  }
  if (temporary.status != TextWrite::WRITTEN) fail(dos_error::DISK_WRITE, dosName);
  if (::rename(temporary.path.c_str(), p.c_str()) != 0) {
    ::unlink(temporary.path.c_str());
    fail(dos_error::DISK_WRITE, dosName);
  }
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

DosFiles::TextRead DosFiles::readText(std::string_view dosName, size_t limit,
                                      std::string& bytes) const {
  bytes.clear();
  const auto p = hostPath(dosName);
  if (!p) return TextRead::CANNOT_OPEN;
  FileDescriptor file{::open(p->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  struct stat info {};
  if (file.fd < 0 || ::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode))
    return TextRead::CANNOT_OPEN;
  if (static_cast<uintmax_t>(info.st_size) > limit) return TextRead::TOO_LARGE;
  // One byte more than the limit tells a file that grew since fstat.
  bytes.resize(limit + 1);
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(file.fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      bytes.clear();
      return TextRead::READ_FAILED;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  if (got > limit) {
    bytes.clear();
    return TextRead::TOO_LARGE;
  }
  return TextRead::READ;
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

DosFiles::TextWrite DosFiles::saveText(std::string_view dosName, std::string_view backupName,
                                       std::string_view bytes) const {
  const auto host = hostPath(dosName);
  // A linked file is written where the link leads, as replaceFile does.
  const auto p = host ? linkTarget(*host) : std::nullopt;
  if (!p) return TextWrite::CANNOT_CREATE;
  struct stat old {};
  const bool hadOld = ::stat(p->c_str(), &old) == 0;
  if (hadOld && !mayReplace(*p, old)) return TextWrite::CANNOT_CREATE;

  const Temporary temporary = writeTemporary(*p, bytes, hadOld ? &old : nullptr);
  if (temporary.status != TextWrite::WRITTEN) return temporary.status;
  const auto giveUp = [&] {
    ::unlink(temporary.path.c_str());
    return TextWrite::WRITE_FAILED;
  };
  std::optional<fs::path> backup;
  if (hadOld && !backupName.empty()) {
    backup = hostPath(backupName);
    // Renaming over the older backup replaces it in one step.
    if (!backup || ::rename(p->c_str(), backup->c_str()) != 0) return giveUp();
  }
  if (::rename(temporary.path.c_str(), p->c_str()) != 0) {
    if (backup) ::rename(backup->c_str(), p->c_str());
    return giveUp();
  }
  return TextWrite::WRITTEN;
}

}  // namespace korva
