// Several files saved as one through a journal, and what stopped saves
// left completed or cleared.
#include "platform/os/journalled_save.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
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

// A journal as the save writes it, renaming each temporary file over its
// target.
std::string journalBytes(const std::vector<std::pair<fs::path, fs::path>>& renames) {
  std::string bytes = std::string("korva-journal 1") + '\0';
  for (const auto& [from, to] : renames) bytes += from.string() + '\0' + to.string() + '\0';
  return bytes;
}

struct JournalledSave : ::testing::Test {
  ScratchDirectory work;
  const fs::path dir = fs::absolute(work.path());

  // The pair test.tra and TEST.TDC saved with these bytes, stepDone called
  // after the journal and each rename.
  Status savePair(const std::string& bytes, const std::function<void()>& stepDone) const {
    const std::vector<fs::path> targets = {dir / "test.tra", dir / "TEST.TDC"};
    std::vector<TemporaryFile> staged(targets.size());
    for (size_t i = 0; i < targets.size(); ++i) {
      EXPECT_TRUE(staged[i].create(targets[i], 0644));
      EXPECT_TRUE(staged[i].write(bytes));
      EXPECT_TRUE(staged[i].finish());
    }
    return renameAsOne(staged, targets, stepDone);
  }
};

// What a running save has in the folder is its own: clearing the folder
// neither completes its journal nor removes its files; a load of the pair
// completes it all the same, as its files are all written.
TEST_F(JournalledSave, ARunningSavesFilesAreLeftAlone) {
  const std::string temporary = ".TEST.TDC.korva-" + writerTag() + "-0123456789abcdef";
  const std::string journal = ".test.tra.korva-journal-" + writerTag();
  put(dir / temporary, "new table");
  put(dir / journal, journalBytes({{dir / temporary, dir / "TEST.TDC"}}));
  clearStoppedSaves(dir);
  EXPECT_EQ(contents(dir / temporary), "new table");
  EXPECT_TRUE(fs::exists(dir / journal));
  EXPECT_TRUE(completeSavesOf(dir / "test.tra"));
  EXPECT_EQ(contents(dir / "TEST.TDC"), "new table");
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"TEST.TDC"}));
}

// A journal that cannot be completed (its .TDC is now a folder) says so to
// every load, until the next save of the pair supersedes it; it never puts
// its old files over the newer ones.
TEST_F(JournalledSave, AJournalThatCannotBeCompletedStaysUntilTheNextSaveOfThePair) {
  int passed = 0;
  EXPECT_THROW((void)savePair("stopped",
                              [&] {
                                if (++passed == 2) throw std::runtime_error("after one rename");
                              }),
               std::runtime_error);
  EXPECT_EQ(contents(dir / "test.tra"), "stopped");
  fs::create_directories(dir / "TEST.TDC" / "in");
  clearStoppedSaves(dir);
  EXPECT_FALSE(completeSavesOf(dir / "test.tra"));
  EXPECT_FALSE(completeSavesOf(dir / "test.tra"));

  fs::remove_all(dir / "TEST.TDC");
  EXPECT_TRUE(savePair("newer", [] {}));
  EXPECT_TRUE(completeSavesOf(dir / "test.tra"));
  EXPECT_EQ(contents(dir / "test.tra"), "newer");
  EXPECT_EQ(contents(dir / "TEST.TDC"), "newer");
}

// A journal this program did not write moves nothing.
TEST_F(JournalledSave, AJournalNamingOtherFilesIsIgnored) {
  put(dir / "victim", "theirs");
  put(dir / "test.tra", "trajectory");
  fs::create_directory(dir / "Sub");
  const std::string planted = ".victim.korva-1-" + std::string(32, 'f') + "-0123456789abcdef";
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"not a temporary file", journalBytes({{dir / "victim", dir / "test.tra"}})},
      {"another folder", journalBytes({{dir / planted, dir / "Sub" / "victim"}})},
      {"another header", std::string("other 1") + '\0'},
      {"cut", journalBytes({{dir / planted, dir / "victim"}}).substr(1)},
  };
  // Written by a process of another boot, so gone.
  const fs::path journal = dir / (".test.tra.korva-journal-1-" + std::string(32, 'f'));
  for (const auto& c : cases) {
    put(dir / planted, "planted");
    put(journal, c.bytes);
    clearStoppedSaves(dir);
    EXPECT_EQ(contents(dir / "victim"), "theirs") << c.name;
    EXPECT_EQ(contents(dir / "test.tra"), "trajectory") << c.name;
    EXPECT_FALSE(fs::exists(journal)) << c.name;
  }
}

// A failed rename before any other undoes the save: the journal goes and
// the old files stay.
TEST_F(JournalledSave, AFirstRenameThatFailsLeavesTheOldFiles) {
  put(dir / "TEST.TDC", "old table");
  fs::create_directories(dir / "test.tra" / "in");
  int passed = 0;
  EXPECT_FALSE(savePair("new", [&] { ++passed; }));
  EXPECT_EQ(passed, 1) << "the journal only";
  EXPECT_EQ(contents(dir / "TEST.TDC"), "old table");
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"TEST.TDC", "test.tra"}));
}

}  // namespace
}  // namespace korva
