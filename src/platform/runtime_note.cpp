#include "platform/runtime_note.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/descriptor_io.h"
#include "platform/ending_signals.h"
#include "platform/program_exit.h"

namespace korva {

namespace {

constexpr const char* NOTE_FOLDER = "korva";
constexpr mode_t FOLDER_MODE = 0700;
constexpr mode_t NOTE_MODE = 0600;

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
  bool written = fd >= 0 && writeAll(fd, text) == 0;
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

}  // namespace korva
