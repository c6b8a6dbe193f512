// Files replaced in one step, and temporary files that clean up only after
// themselves.
#include "platform/os/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "rig.h"

namespace korva {
namespace {

namespace fs = std::filesystem;
using test::ScratchDirectory;

using test::contents;
using test::entries;
using test::put;

// The second write goes over an existing file, so this covers both creating and replacing; the
// folder listing then shows that neither write left its temporary file.
TEST(AtomicFile, ReplacesTheNameAndLeavesNothingElse) {
  ScratchDirectory dir;
  const fs::path target = dir.path() / "state.json";
  ASSERT_EQ(writeFileAtomically(target, "first", 0600).code(), 0);
  ASSERT_EQ(writeFileAtomically(target, "second", 0600).code(), 0);
  EXPECT_EQ(contents(target), "second");
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"state.json"});
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  // Masks the group and other bits: 0600 leaves 0, while 0644 would leave 044.
  EXPECT_EQ(info.st_mode & 077, 0u);
}

// A link planted at the name is replaced, and what it led to is untouched.
TEST(AtomicFile, NeverWritesThroughALinkAtTheName) {
  ScratchDirectory dir;
  const fs::path victim = dir.path() / "victim";
  put(victim, "theirs");
  const fs::path target = dir.path() / "state.json";
  fs::create_symlink(victim, target);
  ASSERT_EQ(writeFileAtomically(target, "secret", 0600).code(), 0);
  EXPECT_EQ(contents(victim), "theirs");
  // is_symlink looks at the name itself without following it, so this tells a replaced link from
  // one that was written through.
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(contents(target), "secret");
}

TEST(AtomicFile, AFailureKeepsTheOldFileAndLeavesNoTemporary) {
  ScratchDirectory dir;
  EXPECT_EQ(writeFileAtomically(dir.path() / "no" / "such", "x", 0644).code(), ENOENT);
  // Root bypasses the permission bits, so the EACCES below could not occur; the missing folder
  // above has been checked by then.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes in a read-only folder";
  const fs::path target = dir.path() / "kept.txt";
  put(target, "old");
  // Without write permission on the folder no new file can be created in it, while the execute bit
  // still lets kept.txt be reached.
  fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(writeFileAtomically(target, "new", 0644).code(), EACCES);
  // Given back before the checks, so that a failed one cannot leave a folder whose entries the
  // user is unable to remove.
  fs::permissions(dir.path(), fs::perms::owner_all);
  EXPECT_EQ(contents(target), "old");
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"kept.txt"});
}

// Goes through the three ends a temporary file can have: removed with its object, kept under its
// own name, or renamed over the target.
TEST(TemporaryFile, IsRemovedUnlessRenamedOrKept) {
  ScratchDirectory dir;
  const fs::path target = dir.path() / "T.TRA";
  {
    TemporaryFile dropped;
    ASSERT_EQ(dropped.create(target, 0644).code(), 0);
    EXPECT_TRUE(isTemporaryNameOf(dropped.path(), target));
    EXPECT_EQ(dropped.write("abc").code(), 0);
  }
  EXPECT_TRUE(entries(dir.path()).empty());
  fs::path kept;
  {
    TemporaryFile file;
    ASSERT_EQ(file.create(target, 0644).code(), 0);
    ASSERT_EQ(file.write("abc").code(), 0);
    ASSERT_EQ(file.finish().code(), 0);
    // The path is copied out because the object is gone by the time the file is read.
    kept = file.path();
    file.keep();
  }
  EXPECT_EQ(contents(kept), "abc");
  TemporaryFile moved;
  ASSERT_EQ(moved.create(target, 0644).code(), 0);
  // The move hands the file over: from here only owner writes, finishes and renames it, in that
  // order.
  TemporaryFile owner = std::move(moved);
  ASSERT_EQ(owner.write("new").code(), 0);
  ASSERT_EQ(owner.finish().code(), 0);
  ASSERT_EQ(owner.renameOver(target).code(), 0);
  EXPECT_EQ(contents(target), "new");
}

// Whoever put another file under the temporary name keeps it.
TEST(TemporaryFile, RemovesOnlyTheFileItCreated) {
  ScratchDirectory dir;
  fs::path name;
  {
    TemporaryFile file;
    ASSERT_EQ(file.create(dir.path() / "T.TRA", 0644).code(), 0);
    name = file.path();
    // Swaps the file while the object still lives, so its destructor meets the same name with a
    // different file behind it.
    fs::remove(name);
    put(name, "someone else's");
  }
  EXPECT_EQ(contents(name), "someone else's");
}

TEST(TemporaryFile, NamesAreRecognisedOnlyBesideTheirTarget) {
  ScratchDirectory dir;
  const fs::path target = dir.path() / "A.TRA";
  TemporaryFile file;
  ASSERT_EQ(file.create(target, 0644).code(), 0);
  const std::string name = file.path().filename();
  // Each refused name differs in one way: the plain target, another folder, one character too
  // many, a last character that is not a hex digit, or another target. The last row swaps the
  // first six characters, .A.TRA, for .B.TRA.
  const struct {
    fs::path candidate;
    bool recognised;
  } cases[] = {
      {file.path(), true},
      {dir.path() / "A.TRA", false},
      {dir.path() / "sub" / name, false},
      {dir.path() / (name + "0"), false},
      {dir.path() / (name.substr(0, name.size() - 1) + "Z"), false},
      {dir.path() / (".B.TRA" + name.substr(6)), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(isTemporaryNameOf(c.candidate, target), c.recognised) << c.candidate;
}

// The tag of a process that ran on this boot and has ended.
std::string tagOfAnEndedProcess() {
  const pid_t child = ::fork();
  // _exit skips the exit handlers and buffered output the child inherited from the test program.
  if (child == 0) ::_exit(0);
  // Until it is waited for, an ended child stays as a zombie and its process number still exists,
  // so the writer would not count as gone.
  int status = 0;
  ::waitpid(child, &status, 0);
  const std::string own = writerTag();
  // Puts the child's number before the dash and keeps the rest of this process's tag, which names
  // the same boot: 500-abc becomes 501-abc for child 501.
  return std::to_string(child) + own.substr(own.find('-'));
}

// The writer's tag in a temporary file's name tells a running writer's file
// from what an ended one left; only the user's own ended ones go.
TEST(TemporaryFile, OnlyTheUsersOwnFilesOfEndedWritersAreRemoved) {
  ScratchDirectory dir;
  const std::string otherBoot = "4194304-" + std::string(32, 'f');
  const std::string random = "-0123456789abcdef";
  const bool root = ::geteuid() == 0;
  // A file goes only when its name has the temporary form, its tag tells that the writer has
  // ended, and it belongs to the user. The rows that stay each break one of these.
  const struct {
    const char* name;
    std::string file;
    bool otherUser;
    bool removed;
  } cases[] = {
      {"another boot", ".A.TRA.korva-" + otherBoot + random, false, true},
      {"ended on this boot", ".A.TDC.korva-" + tagOfAnEndedProcess() + random, false, true},
      {"this process", ".B.TRA.korva-" + writerTag() + random, false, false},
      {"an unknown boot", ".C.TRA.korva-1-" + std::string(32, '0') + random, false, false},
      {"another user's", ".D.TRA.korva-" + otherBoot + random, true, false},
      {"no writer's tag", ".E.TRA.korva-0123456789abcdef", false, false},
      {"no temporary name", "F.TRA.korva-" + otherBoot + random, false, false},
  };
  for (const auto& c : cases) {
    put(dir.path() / c.file, "left");
    if (c.otherUser && root) {
      ASSERT_EQ(::chown((dir.path() / c.file).c_str(), 65534, 65534), 0);
    }
  }
  // One call over the whole folder, so the files to remove and the files to keep lie side by side
  // when it runs.
  removeDeadTemporaries(dir.path());
  for (const auto& c : cases) {
    // Without root the chown above was left out, so this file is still the user's own and is
    // rightly removed, against what its row expects.
    if (c.otherUser && !root) continue;  // only root gives a file to another user
    EXPECT_EQ(!fs::exists(dir.path() / c.file), c.removed) << c.name;
  }
  // Comes last, so the other rows have been checked even when the test is reported as skipped.
  if (!root) GTEST_SKIP() << "another user's file needs root to make";
}

TEST(TemporaryFile, ItsNameHoldsItsWritersTag) {
  ScratchDirectory dir;
  TemporaryFile file;
  ASSERT_EQ(file.create(dir.path() / "A.TRA", 0644).code(), 0);
  const std::string name = file.path().filename();
  EXPECT_TRUE(name.starts_with(".A.TRA.korva-" + writerTag() + "-")) << name;
  EXPECT_TRUE(isWriterTag(writerTag()));
  EXPECT_FALSE(isWriterGone(writerTag()));
  EXPECT_TRUE(isWriterGone(tagOfAnEndedProcess()));
  // The longest name there is still leaves room for the tag.
  TemporaryFile longest;
  // The target's name already fills the usual 255-byte limit, so adding the dot, tag and random
  // part to all of it would fail with ENAMETOOLONG; success means the name part was shortened.
  EXPECT_EQ(longest.create(dir.path() / std::string(255, 'x'), 0644).code(), 0);
}

}  // namespace
}  // namespace korva
