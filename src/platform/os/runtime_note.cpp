#include "platform/os/runtime_note.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/os/descriptor_io.h"
#include "platform/os/ending_signals.h"
#include "platform/os/program_exit.h"

namespace korva {

namespace {

constexpr const char* NOTE_FOLDER = "korva";
constexpr mode_t FOLDER_MODE = 0700;
constexpr mode_t NOTE_MODE = 0600;
// An address with its tokens; a note longer than this is not one.
constexpr size_t LARGEST_NOTE = 4096;
// The name the program runs under, as /proc/<pid>/comm gives it.
constexpr std::string_view PROGRAM_NAME = "korva\n";

// The notes a signal removes (the view's and the pendant's): their paths,
// kept where the handler may read them.
struct SignalledNote {
  std::atomic<bool> taken{false};
  std::atomic<bool> written{false};
  char path[4096];
};
constexpr size_t MOST_NOTES = 4;  // at once; a note beyond is not written
SignalledNote signalled[MOST_NOTES];

void removeOnSignal() {
  for (const SignalledNote& note : signalled)
    if (note.written.load()) unlink(note.path);
}

SignalledNote* takeSignalledNote() {
  for (SignalledNote& note : signalled) {
    bool free = false;
    if (note.taken.compare_exchange_strong(free, true)) return &note;
  }
  return nullptr;
}

void releaseSignalledNote(const std::string& path) {
  for (SignalledNote& note : signalled) {
    if (!note.written.load() || path != note.path) continue;
    note.written.store(false);
    note.taken.store(false);
  }
}

bool isPrivate(const struct stat& s) {
  return S_ISDIR(s.st_mode) && s.st_uid == geteuid() && (s.st_mode & 077) == 0;
}

// A folder of the user's alone: a real directory (no link), owned by them,
// that nobody else may enter.
bool isPrivateFolder(const std::string& path) {
  struct stat s {};
  return lstat(path.c_str(), &s) == 0 && isPrivate(s);
}

// The folder itself, opened without following a link, when it is private.
int openPrivateFolder(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat s {};
  if (fd >= 0 && fstat(fd, &s) == 0 && isPrivate(s)) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

std::string runtimeFolder(const std::function<const char*(const char*)>& getenv) {
  const char* given = getenv("XDG_RUNTIME_DIR");
  if (given != nullptr && given[0] == '/') return given;
  // Under sudo the variable is gone; the session's folder is still there.
  const std::string session = "/run/user/" + std::to_string(geteuid());
  return isPrivateFolder(session) ? session : "";
}

}  // namespace

RuntimeNote::RuntimeNote(const std::string& prefix, const std::string& text,
                         const std::function<const char*(const char*)>& getenv) {
  const std::string name = prefix + std::to_string(getpid());
  const std::string root = runtimeFolder(getenv);
  if (root.empty()) return;
  const std::string folder = root + "/" + NOTE_FOLDER;
  mkdir(folder.c_str(), FOLDER_MODE);
  const std::string path = folder + "/" + name;
  SignalledNote* slot = path.size() < sizeof signalled[0].path ? takeSignalledNote() : nullptr;
  if (slot == nullptr) return;
  const int dir = openPrivateFolder(folder);
  if (dir < 0) {
    slot->taken.store(false);
    return;
  }
  // A note left by a program that was killed under the same number is stale.
  unlinkat(dir, name.c_str(), 0);
  const int fd =
      openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, NOTE_MODE);
  bool written = fd >= 0 && writeAll(fd, text).ok();
  if (fd >= 0) {
    written = close(fd) == 0 && written;
    if (!written) unlinkat(dir, name.c_str(), 0);
  }
  close(dir);
  if (!written) {
    slot->taken.store(false);
    return;
  }
  path_ = path;
  std::memcpy(slot->path, path.c_str(), path.size() + 1);
  slot->written.store(true);
  addSignalFlush(&removeOnSignal);
}

RuntimeNote::~RuntimeNote() {
  if (path_.empty()) return;
  releaseSignalledNote(path_);
  unlink(path_.c_str());
}

namespace {

std::optional<pid_t> pidOfNote(const std::string& name, const std::string& prefix) {
  if (!name.starts_with(prefix) || name.size() == prefix.size() || name.size() > prefix.size() + 9)
    return std::nullopt;
  pid_t pid = 0;
  for (char c : name.substr(prefix.size())) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + (c - '0');
  }
  return pid > 0 ? std::optional<pid_t>(pid) : std::nullopt;
}

// A process that runs now, under the program's name: a note of a process
// that has gone, or of another program, is nobody's.
bool isLivingProgram(pid_t pid) {
  if (kill(pid, 0) != 0 && errno != EPERM) return false;
  const std::string comm = "/proc/" + std::to_string(pid) + "/comm";
  const int fd = open(comm.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const Result<std::string> name = readUpTo(fd, PROGRAM_NAME.size() + 1);
  close(fd);
  return name && name.value() == PROGRAM_NAME;
}

struct OpenedNote {
  std::string text;
  std::string error;
  timespec changed{};
};

// The note, when it is the user's alone: checked on the file opened, so no
// link or swap in between can pass.
OpenedNote openNote(int dir, const std::string& name) {
  const int fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return {"", errno == ELOOP ? name + " : lien symbolique, refusé"
                               : name + " : " + std::strerror(errno)};
  OpenedNote note;
  struct stat s {};
  if (fstat(fd, &s) != 0)
    note.error = name + " : " + std::strerror(errno);
  else if (!S_ISREG(s.st_mode))
    note.error = name + " : pas un fichier ordinaire, refusé";
  else if (s.st_uid != geteuid())
    note.error = name + " : n'appartient pas à l'utilisateur, refusé";
  else if ((s.st_mode & 07777) != NOTE_MODE)
    note.error = name + " : lisible par d'autres (droits " + std::to_string((s.st_mode >> 6) & 7) +
                 std::to_string((s.st_mode >> 3) & 7) + std::to_string(s.st_mode & 7) +
                 ", attendu 600), refusé";
  else if (Result<std::string> read = readUpTo(fd, LARGEST_NOTE + 1);
           !read || read.value().size() > LARGEST_NOTE)
    note.error = name + " : illisible, refusé";
  else
    note.text = std::move(read.value());
  note.changed = s.st_mtim;
  if (!note.error.empty()) note.text.clear();
  close(fd);
  return note;
}

bool newer(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

}  // namespace

FoundNote findRuntimeNote(const std::string& prefix, pid_t pid,
                          const std::function<const char*(const char*)>& getenv) {
  const std::string root = runtimeFolder(getenv);
  if (root.empty()) return {"", "pas de dossier d'exécution de l'utilisateur ($XDG_RUNTIME_DIR)"};
  const std::string folder = root + "/" + NOTE_FOLDER;
  const int dir = openPrivateFolder(folder);
  if (dir < 0) return {"", folder + " : absent, ou pas à l'utilisateur seul"};
  std::vector<pid_t> pids;
  if (pid > 0) {
    pids.push_back(pid);
  } else if (DIR* listing = fdopendir(dup(dir))) {
    while (const dirent* entry = readdir(listing))
      if (auto found = pidOfNote(entry->d_name, prefix)) pids.push_back(*found);
    closedir(listing);
  }
  FoundNote best;
  timespec bestChanged{};
  std::string refusal;
  for (pid_t candidate : pids) {
    if (!isLivingProgram(candidate)) {
      if (pid > 0) refusal = "aucun korva en cours sous le numéro " + std::to_string(pid);
      continue;
    }
    OpenedNote note = openNote(dir, prefix + std::to_string(candidate));
    if (!note.error.empty()) {
      refusal = note.error;
      continue;
    }
    if (best.text.empty() || newer(note.changed, bestChanged)) {
      best.text = std::move(note.text);
      bestChanged = note.changed;
    }
  }
  close(dir);
  if (best.text.empty())
    best.error = refusal.empty() ? "aucun korva en cours avec le pupitre" : refusal;
  return best;
}

}  // namespace korva
