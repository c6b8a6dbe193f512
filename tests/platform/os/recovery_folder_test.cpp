// The recovery folder on disk: private folders and files, only regular
// files read back, nothing overwritten when a copy is put aside, and a
// copy found whole (the new one or the one before) whenever a write is cut
// short, by a kill or by a power cut.
#include "platform/os/recovery_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/os/atomic_file.h"
#include "rig.h"

namespace korva {
namespace {

namespace fs = std::filesystem;
using test::ScratchDirectory;

mode_t modeOf(const fs::path& p) {
  struct stat info {};
  EXPECT_EQ(::stat(p.c_str(), &info), 0) << p;
  return info.st_mode & 0777;
}

// The bytes read, empty when the read fails with the code expected (0:
// the read succeeds).
std::string read(const RecoveryFolder& folder, const std::string& name, int expected,
                 size_t limit = 1024) {
  const Result<std::string> found = folder.read(name, limit);
  EXPECT_EQ(found.code(), expected) << name;
  return found ? found.value() : std::string();
}

TEST(RecoveryFolder, MakesItsFoldersAndFilesPrivate) {
  const mode_t umaskBefore = ::umask(022);
  ScratchDirectory scratch;
  const fs::path where = scratch.path() / "state" / "korva";
  RecoveryFolder folder(where);
  ASSERT_EQ(folder.write("copy", "bytes").code(), 0);
  EXPECT_EQ(modeOf(scratch.path() / "state"), 0700u);
  EXPECT_EQ(modeOf(where), 0700u);
  EXPECT_EQ(modeOf(where / "copy"), 0600u);
  EXPECT_EQ(read(folder, "copy", 0), "bytes");
  ASSERT_EQ(folder.write("copy", "other").code(), 0);
  EXPECT_EQ(read(folder, "copy", 0), "other");
  EXPECT_EQ(folder.remove("copy").code(), 0);
  EXPECT_EQ(folder.remove("copy").code(), 0);
  read(folder, "copy", COPY_ABSENT);
  // A file where the folder should be.
  std::ofstream(scratch.path() / "file") << "x";
  EXPECT_EQ(RecoveryFolder(scratch.path() / "file").write("copy", "x").code(), ENOTDIR);
  ::umask(umaskBefore);
}

TEST(RecoveryFolder, ReadsOnlyARegularFileWithinTheLimit) {
  ScratchDirectory scratch;
  RecoveryFolder folder(scratch.path());
  ASSERT_EQ(folder.write("copy", std::string(100, 'c')).code(), 0);
  fs::create_symlink(scratch.path() / "copy", scratch.path() / "link");
  fs::create_directory(scratch.path() / "folder");
  ASSERT_EQ(::mkfifo((scratch.path() / "fifo").c_str(), 0600), 0);
  for (const char* name : {"link", "folder", "fifo"}) read(folder, name, COPY_UNREADABLE);
  read(folder, "copy", COPY_UNREADABLE, 99);
  EXPECT_EQ(read(folder, "copy", 0, 100), std::string(100, 'c'));
}

// A folder others may write could hold a copy anyone planted: nothing in
// it is read, written, removed, renamed or cleaned up; a file there is
// only known to be there.
TEST(RecoveryFolder, AFolderOthersMayWriteIsNotUsed) {
  for (const fs::perms mode :
       {fs::perms::owner_all | fs::perms::group_all, fs::perms::all | fs::perms::sticky_bit}) {
    SCOPED_TRACE(static_cast<int>(mode));
    ScratchDirectory scratch;
    std::ofstream(scratch.path() / "planted") << "planted";
    TemporaryFile leftover;
    ASSERT_EQ(leftover.create(scratch.path() / "planted", 0600).code(), 0);
    leftover.keep();
    fs::permissions(scratch.path(), mode);
    RecoveryFolder folder(scratch.path());
    read(folder, "planted", FOLDER_OPEN_TO_OTHERS);
    read(folder, "absent", COPY_ABSENT);
    EXPECT_EQ(folder.write("copy", "bytes").code(), FOLDER_OPEN_TO_OTHERS);
    EXPECT_EQ(folder.remove("planted").code(), FOLDER_OPEN_TO_OTHERS);
    EXPECT_EQ(folder.setAside("planted"), std::nullopt);
    folder.removeLeftovers("planted");
    EXPECT_TRUE(fs::exists(scratch.path() / "planted"));
    EXPECT_TRUE(fs::exists(leftover.path()));
    EXPECT_FALSE(fs::exists(scratch.path() / "copy"));
  }
}

// Another user's folder, or another user's file in the user's folder.
TEST(RecoveryFolder, AnotherUsersFolderOrCopyIsNotTaken) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  constexpr uid_t ANOTHER_USER = 65534;
  ScratchDirectory scratch;
  const fs::path mine = scratch.path() / "mine";
  const fs::path theirs = scratch.path() / "theirs";
  for (const fs::path& folder : {mine, theirs}) {
    ASSERT_EQ(RecoveryFolder(folder).write("copy", "bytes").code(), 0);
    ASSERT_EQ(::chown((folder / "copy").c_str(), ANOTHER_USER, ANOTHER_USER), 0);
  }
  ASSERT_EQ(::chown(theirs.c_str(), ANOTHER_USER, ANOTHER_USER), 0);
  read(RecoveryFolder(mine), "copy", COPY_NOT_OWNED);
  EXPECT_EQ(RecoveryFolder(mine).setAside("copy"), "copy.mise-de-cote-1");
  const RecoveryFolder folder(theirs);
  read(folder, "copy", FOLDER_NOT_OWNED);
  EXPECT_EQ(folder.write("other", "bytes").code(), FOLDER_NOT_OWNED);
  EXPECT_EQ(folder.remove("copy").code(), FOLDER_NOT_OWNED);
  EXPECT_TRUE(fs::exists(theirs / "copy"));
  EXPECT_FALSE(fs::exists(theirs / "other"));
}

TEST(RecoveryFolder, PutsACopyAsideUnderAFreeName) {
  ScratchDirectory scratch;
  RecoveryFolder folder(scratch.path());
  ASSERT_EQ(folder.write("copy", "first").code(), 0);
  ASSERT_EQ(folder.write("copy.mise-de-cote-1", "older").code(), 0);
  EXPECT_EQ(folder.setAside("copy"), "copy.mise-de-cote-2");
  EXPECT_EQ(read(folder, "copy.mise-de-cote-1", 0), "older");
  EXPECT_EQ(read(folder, "copy.mise-de-cote-2", 0), "first");
  read(folder, "copy", COPY_ABSENT);
  EXPECT_EQ(folder.setAside("copy"), std::nullopt);
}

// What a power cut can leave of a write, given its order (the temporary
// file written and flushed, renamed, the folder flushed): the temporary
// file cut anywhere beside the old copy, whole beside it, or renamed. The
// copy read is always whole, and the leftovers of that copy alone go.
TEST(RecoveryFolder, APowerCutLeavesTheOldCopyOrTheNewOne) {
  const std::string before = "the copy before";
  const std::string after = "the copy after, longer";
  for (size_t written = 0; written <= after.size(); ++written) {
    SCOPED_TRACE(written);
    ScratchDirectory scratch;
    RecoveryFolder folder(scratch.path());
    ASSERT_EQ(folder.write("copy", before).code(), 0);
    ASSERT_EQ(folder.write("other", "another copy").code(), 0);
    TemporaryFile cut;
    ASSERT_EQ(cut.create(scratch.path() / "copy", 0600).code(), 0);
    ASSERT_EQ(cut.write(after.substr(0, written)).code(), 0);
    cut.keep();
    TemporaryFile otherCut;
    ASSERT_EQ(otherCut.create(scratch.path() / "other", 0600).code(), 0);
    otherCut.keep();
    EXPECT_EQ(read(folder, "copy", 0), before);
    folder.removeLeftovers("copy");
    EXPECT_FALSE(fs::exists(cut.path()));
    EXPECT_TRUE(fs::exists(otherCut.path()));
    // Renamed: the new one, whole.
    if (written == after.size()) {
      ASSERT_EQ(folder.write("copy", after).code(), 0);
      EXPECT_EQ(read(folder, "copy", 0), after);
    }
  }
}

// A process killed at random moments while it writes one copy after
// another: what is found is always one of them, whole.
TEST(RecoveryFolder, AKillDuringAWriteLeavesAWholeCopy) {
  const std::string copies[] = {std::string(200'000, 'a'), std::string(150'000, 'b')};
  std::mt19937 random(20);
  for (int round = 0; round < 20; ++round) {
    ScratchDirectory scratch;
    RecoveryFolder folder(scratch.path());
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(ready[0]);
      for (int n = 0;; ++n) {
        if (!folder.write("copy", copies[n % 2])) _exit(1);
        if (n == 0 && ::write(ready[1], "r", 1) != 1) _exit(1);
      }
    }
    ::close(ready[1]);
    char mark;
    ASSERT_EQ(::read(ready[0], &mark, 1), 1);
    ::close(ready[0]);
    ::usleep(std::uniform_int_distribution<useconds_t>(0, 3000)(random));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::string found = read(folder, "copy", 0, 1'000'000);
    EXPECT_TRUE(found == copies[0] || found == copies[1]) << found.size() << " bytes";
    folder.removeLeftovers("copy");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(scratch.path()))
      names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"copy"});
  }
}

}  // namespace
}  // namespace korva
