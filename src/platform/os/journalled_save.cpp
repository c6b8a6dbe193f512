#include "platform/os/journalled_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/os/descriptor_io.h"

namespace korva {

namespace fs = std::filesystem;

namespace {

constexpr char JOURNAL_MARK[] = ".korva-journal-";
constexpr char JOURNAL_HEADER[] = "korva-journal 1";
constexpr mode_t JOURNAL_MODE = 0600;
constexpr size_t MOST_JOURNAL_BYTES = 64 * 1024;  // far more than a save names

std::string journalPrefix(const fs::path& firstTarget) {
  return "." + firstTarget.filename().string() + JOURNAL_MARK;
}

fs::path journalOf(const fs::path& firstTarget) {
  return firstTarget.parent_path() / (journalPrefix(firstTarget) + writerTag());
}

// The writer's tag of a journal's name, or nothing when it is no journal.
std::optional<std::string> journalTag(const std::string& name) {
  const size_t mark = name.rfind(JOURNAL_MARK);
  if (!name.starts_with('.') || mark == std::string::npos) return std::nullopt;
  std::string tag = name.substr(mark + sizeof JOURNAL_MARK - 1);
  if (!isWriterTag(tag)) return std::nullopt;
  return tag;
}

struct Rename {
  fs::path temporary;
  fs::path target;
};

// Header, then each temporary file and its target, every field ended by a
// NUL, which no path holds.
std::string journalBytes(const std::vector<TemporaryFile>& staged,
                         const std::vector<fs::path>& targets) {
  std::string bytes = std::string(JOURNAL_HEADER) + '\0';
  for (size_t i = 0; i < staged.size(); ++i)
    bytes += staged[i].path().string() + '\0' + targets[i].string() + '\0';
  return bytes;
}

// The renames a journal asks for; none when it is not one this program
// wrote, or names anything but temporary files beside their targets.
std::vector<Rename> journalRenames(std::string_view bytes) {
  std::vector<std::string> fields;
  while (!bytes.empty()) {
    const size_t end = bytes.find('\0');
    if (end == std::string_view::npos) return {};
    fields.emplace_back(bytes.substr(0, end));
    bytes.remove_prefix(end + 1);
  }
  if (fields.empty() || fields[0] != JOURNAL_HEADER || fields.size() % 2 == 0) return {};
  std::vector<Rename> renames;
  for (size_t i = 1; i < fields.size(); i += 2) {
    const Rename r{fields[i], fields[i + 1]};
    if (!r.temporary.is_absolute() || !isTemporaryNameOf(r.temporary, r.target)) return {};
    renames.push_back(r);
  }
  return renames;
}

// The journal's bytes, when it is a regular file within the limit; else
// the errno as the failure's code (ENOENT: there is none).
Result<std::string> readJournal(const fs::path& journal) {
  const int fd = ::open(journal.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Failure{errno, {}};
  struct stat info {};
  Result<std::string> bytes = Failure{EINVAL, {}};  // not a regular file
  if (::fstat(fd, &info) != 0)
    bytes = Failure{errno, {}};
  else if (S_ISREG(info.st_mode))
    bytes = readUpTo(fd, MOST_JOURNAL_BYTES + 1);
  ::close(fd);
  if (bytes && bytes.value().size() > MOST_JOURNAL_BYTES) return Failure{EFBIG, {}};
  return bytes;
}

// The renames still to do are done (a temporary file already renamed is no
// longer there), then the journal goes: whether every file it named is now
// under its name. A journal that could not be completed stays.
bool completeJournal(const fs::path& journal) {
  const Result<std::string> bytes = readJournal(journal);
  if (!bytes) return bytes.code() == ENOENT;
  bool renamed = true;
  for (const Rename& r : journalRenames(bytes.value())) {
    struct stat temporary {};
    if (::lstat(r.temporary.c_str(), &temporary) != 0) continue;
    if (S_ISREG(temporary.st_mode) && ::rename(r.temporary.c_str(), r.target.c_str()) == 0)
      syncFolderBestEffort(r.target.parent_path());
    else
      renamed = false;
  }
  if (!renamed) return false;
  const bool removed = ::unlink(journal.c_str()) == 0;
  syncFolderBestEffort(journal.parent_path());
  return removed;
}

// The journals in folder, with the writer's tag of each.
std::vector<std::pair<fs::path, std::string>> journalsIn(const fs::path& folder) {
  std::vector<std::pair<fs::path, std::string>> journals;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (auto tag = journalTag(it->path().filename().string()))
      journals.emplace_back(fs::absolute(it->path()), std::move(*tag));
  return journals;
}

// The journals of saves whose first file was target, with their writer's
// tag.
std::vector<std::pair<fs::path, std::string>> journalsOf(const fs::path& target) {
  std::vector<std::pair<fs::path, std::string>> journals = journalsIn(target.parent_path());
  const std::string prefix = journalPrefix(target);
  std::erase_if(journals, [&](const auto& j) { return j.first.filename() != prefix + j.second; });
  return journals;
}

}  // namespace

Status renameAsOne(std::vector<TemporaryFile>& staged, const std::vector<fs::path>& targets,
                   const std::function<void()>& stepDone) {
  if (targets.empty()) return {};
  const fs::path journal = journalOf(targets[0]);
  const bool journaled = staged.size() > 1;
  if (journaled) {
    if (Status written = writeFileAtomically(journal, journalBytes(staged, targets), JOURNAL_MODE);
        !written)
      return written;
    stepDone();
  }
  for (size_t i = 0; i < staged.size(); ++i) {
    if (Status renamed = staged[i].renameOver(targets[i]); !renamed) {
      // Before the first rename the save is undone; after it the journal
      // and the files it names complete the save at the next load.
      if (journaled && i == 0) ::unlink(journal.c_str());
      return renamed;
    }
    if (journaled)
      for (TemporaryFile& f : staged) f.keep();
    stepDone();
  }
  for (const fs::path& target : targets) syncFolderBestEffort(target.parent_path());
  if (journaled) {
    ::unlink(journal.c_str());
    // This save of the files supersedes what an ended one could not
    // complete.
    for (const auto& [old, tag] : journalsOf(targets[0]))
      if (isWriterGone(tag)) ::unlink(old.c_str());
    syncFolderBestEffort(journal.parent_path());
  }
  return {};
}

bool completeSavesOf(const fs::path& firstTarget) {
  bool complete = true;
  for (const auto& journal : journalsOf(firstTarget))
    complete = completeJournal(journal.first) && complete;
  return complete;
}

void clearStoppedSaves(const fs::path& folder) {
  // One that cannot be completed stays, for the load of its files to tell.
  for (const auto& [journal, tag] : journalsIn(folder))
    if (isWriterGone(tag)) completeJournal(journal);
  removeDeadTemporaries(folder);
}

}  // namespace korva
