// DOS names on the host folders, and the DOS error numbers of failures.
#include "platform/dos/dos_files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "case_table.h"
#include "platform/os/program_exit.h"
#include "rig.h"

namespace korva {
namespace {

namespace fs = std::filesystem;
using test::ScratchDirectory;
using test::wordBytes;

// Used as the byte cap of each plain read, so that a read failing in these tests fails for the
// reason under test and not for its size.
constexpr size_t LIMIT = 1024;  // more than any file here holds

// Builds a fresh pair of folders for each test: drive C is the work folder, drive A the floppy
// folder, and B has no folder, so B stands for a drive that is not ready. The folders are declared
// before the DosFiles object because its initializer takes their paths, and members are built in
// the order of their declaration.
struct DosFilesTest : ::testing::Test {
  ScratchDirectory work;
  ScratchDirectory floppy;
  DosFiles files{work.path(), DriveFolders{floppy.path(), std::nullopt}};

  // The host names are lower or mixed case on purpose, so that a DOS name in upper case is found
  // only if case is ignored. Listings of the work folder therefore start from "Sub" and
  // "test.tra".
  void SetUp() override {
    put(work.path() / "test.tra", "trajectory");
    fs::create_directory(work.path() / "Sub");
    put(work.path() / "Sub" / "Inner.TDC", "table");
    put(floppy.path() / "disk.tra", "on the floppy");
  }
  // Creates the file or empties an existing one first. The stream is a temporary, closed at the
  // end of the statement, so the bytes are in the file before the next call looks at it.
  static void put(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }
  static std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Directory order is unspecified, hence the sort, which goes by byte value: upper case comes
  // before lower case. Names starting with a dot are included, so a leftover temporary file shows
  // up in the comparisons.
  std::vector<std::string> entries(const fs::path& dir) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// The DOS error number and the report of an operation that must fail.
template <typename Operation>
ProgramExit failureOf(Operation operation) {
  // Only a ProgramExit counts as the expected failure; another exception passes through and fails
  // the test by itself.
  try {
    operation();
  } catch (const ProgramExit& end) {
    return end;
  }
  // This marks the test as failed without leaving it. The empty ProgramExit returned next lets the
  // caller's remaining checks run.
  ADD_FAILURE() << "the operation succeeded";
  return {};
}

TEST_F(DosFilesTest, NamesMapToHostPathsWhateverTheirCase) {
  const struct {
    const char* dosName;
    // An empty value means that the drive has no folder and the name maps to no path.
    std::optional<fs::path> host;  // relative to the working directory, or "A:/..."
  } cases[] = {
      {"TEST.TRA", "test.tra"},
      {"test.tra", "test.tra"},
      {"C:TEST.TRA", "test.tra"},
      {"c:\\SUB\\INNER.TDC", "Sub/Inner.TDC"},
      {"\\sub\\inner.tdc", "Sub/Inner.TDC"},
      {"SUB\\NEW.TRA", "Sub/NEW.TRA"},
      // A new name is in upper case, as DOS stored it, whatever was typed.
      {"sub\\lecon.Tra", "Sub/LECON.TRA"},
      {"new\\x.tra", "NEW/X.TRA"},
      {"a:robot.tdc", "A:/ROBOT.TDC"},
      {"C:\\..\\..\\TEST.TRA", "test.tra"},  // no way above the drive's folder
      {"A:DISK.TRA", "A:/disk.tra"},
      {"a:\\Disk.Tra", "A:/disk.tra"},
      {"B:DISK.TRA", std::nullopt},
      {"D:TEST.TRA", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dosName);
    std::optional<fs::path> expected;
    if (c.host) {
      const std::string h = c.host->string();
      // The prefix "A:/" is a mark of this table alone: "A:/ROBOT.TDC" loses its first three
      // characters and becomes ROBOT.TDC in the floppy folder. Other rows are joined to the work
      // folder.
      expected = h.rfind("A:/", 0) == 0 ? floppy.path() / h.substr(3) : work.path() / h;
    }
    // The comparison is exact, so it also checks the spelling: parts that exist keep the host's,
    // as "Sub" does, and only the new parts are put in upper case. An unknown drive must give an
    // empty result, not a throw.
    EXPECT_EQ(files.hostPath(c.dosName), expected);
  }
}

// Existence is what is there, not what can be opened: a file that cannot be
// read exists (reading it says why), a link to nothing does not.
TEST_F(DosFilesTest, ExistenceIsWhatIsThereAndNeverFails) {
  // Eight letters, a dot and three letters make exactly 12 characters, so the 13 of
  // "ABCDEFGH.TRAX" find this file once cut. The cut belongs to fileExists: hostPath in the test
  // above maps the 13 characters of an inner name whole.
  put(work.path() / "ABCDEFGH.TRA", "");
  ASSERT_EQ(::mkfifo((work.path() / "PIPE.INI").c_str(), 0600), 0);
  fs::create_symlink("nowhere.ini", work.path() / "GONE.INI");
  // A link to itself fails to resolve with a loop error, not with "no such file", and so counts as
  // existing, unlike the dangling link above.
  fs::create_symlink("LOOP.INI", work.path() / "LOOP.INI");
  const struct {
    const char* dosName;
    bool exists;
  } cases[] = {
      {"TEST.TRA", true},
      {"Test.Tra", true},
      {"ABCDEFGH.TRAX", true},    // cut to 12
                                  // characters
      {"SUB\\INNER.TDC", false},  // cut to "SUB\INNER.TD"
      {"NOPE.TRA", false},
      {"SUB", false},
      {"NODIR\\X.TRA", false},
      {"A:DISK.TRA", true},
      {"B:DISK.TRA", false},
      {"PIPE.INI", true},
      {"GONE.INI", false},
      {"LOOP.INI", true},
  };
  ::alarm(10);  // opening the FIFO would wait for a writer
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dosName);
    EXPECT_EQ(files.fileExists(c.dosName), c.exists);
  }
  ::alarm(0);
}

TEST_F(DosFilesTest, FailuresEndWithTheirDosNumberInAOneLineReport) {
  // One byte is half a word, so asking for one word fails with 100 although the file opens.
  put(work.path() / "ONE.INI", "\x01");
  const struct {
    const char* name;
    std::function<void()> operation;
    int dosError;
    // The report must carry the name as the caller gave it, with its drive and backslashes, not
    // the host path.
    const char* fileName;
  } cases[] = {
      {"missing file", [&] { files.readFile("NOPE.TRA", LIMIT); }, 2, "NOPE.TRA"},
      {"missing folder", [&] { files.readFile("NODIR\\X.TRA", LIMIT); }, 3, "NODIR\\X.TRA"},
      {"a folder read as a file", [&] { files.readFile("SUB", LIMIT); }, 5, "SUB"},
      {"drive not ready", [&] { files.readFile("B:X.TRA", LIMIT); }, 152, "B:X.TRA"},
      {"fewer words than asked", [&] { files.readWords("ONE.INI", 1); }, 100, "ONE.INI"},
      {"write into a missing folder", [&] { files.replaceFile("NODIR\\X.TRA", "x"); }, 3,
       "NODIR\\X.TRA"},
      {"write over a folder", [&] { files.replaceFile("SUB", "x"); }, 5, "SUB"},
      {"write on a drive not ready", [&] { files.replaceFile("B:X.TRA", "x"); }, 152, "B:X.TRA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramExit end = failureOf(c.operation);
    EXPECT_EQ(end.code, c.dosError);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. The first row expects a report starting "Runtime error 2 at NOPE.TRA: "; the text
    // after the colon is left free.
    EXPECT_EQ(end.report.rfind(
                  "Runtime error " + std::to_string(c.dosError) + " at " + c.fileName + ": ", 0),
              0u)
        << end.report;
    EXPECT_EQ(end.report.find('\n'), std::string::npos);
  }
}

TEST_F(DosFilesTest, AFileWithoutReadPermissionIsAccessDenied) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  // The owner loses the read permission too, so opening the file fails while its directory entry
  // stays visible. That is why fileExists must still answer true below.
  fs::permissions(work.path() / "test.tra", fs::perms::none);
  EXPECT_EQ(failureOf([&] { files.readFile("TEST.TRA", LIMIT); }).code, 5);
  EXPECT_TRUE(files.fileExists("TEST.TRA"));
}

// A FIFO would block the read and a device never end it: only regular files
// are read, and the rest is access denied, at once. The alarm ends a test
// that would hang.
TEST_F(DosFilesTest, OnlyRegularFilesAreRead) {
  ASSERT_EQ(::mkfifo((work.path() / "PIPE.INI").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", work.path() / "ZERO.INI");
  fs::create_symlink("/dev/null", work.path() / "NULL.INI");
  ::alarm(10);
  for (const char* name : {"PIPE.INI", "ZERO.INI", "NULL.INI"}) {
    SCOPED_TRACE(name);
    // Words and whole files are read by separate calls, so each is checked for the refusal, and
    // the replacement of the same name as well.
    EXPECT_EQ(failureOf([&] { files.readWords(name, 6); }).code, 5);
    EXPECT_EQ(failureOf([&] { files.readFile(name, LIMIT); }).code, 5);
    EXPECT_EQ(failureOf([&] { files.replaceFile(name, "x"); }).code, 5);
  }
  ::alarm(0);
  // The refused replacement must also leave the node as it was: a rename over the FIFO would have
  // turned it into a regular file.
  EXPECT_TRUE(fs::is_fifo(work.path() / "PIPE.INI"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// Words are read from the start of a file whatever its size; a file of
// 256 MiB is not read whole to use 12 bytes of it.
TEST_F(DosFilesTest, ReadingWordsReadsOnlyTheirBytes) {
  // The cast comes before the shift so that it is done in off_t: 256 << 20 is 268,435,456 bytes.
  constexpr off_t BIG = off_t{256} << 20;
  put(work.path() / "POSITION.INI", wordBytes({1, -2, 3, -4, 5, -6}));
  // Lengthens the 12-byte file to the full size. The added part is a hole that reads as zeros and
  // takes next to no disk space.
  ASSERT_EQ(::truncate((work.path() / "POSITION.INI").c_str(), BIG), 0);  // sparse
  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  EXPECT_EQ(files.readWords("POSITION.INI", 6), (std::vector<int16_t>{1, -2, 3, -4, 5, -6}));
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
  // ru_maxrss is the peak memory of the process, in KiB on Linux, so the difference is how far the
  // call raised that peak. The bound is 32 MiB, far below the 256 MiB that reading the file whole
  // would take.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 32 * 1024) << "KiB of memory taken";
}

// A link is written through, whether or not its target exists yet, and
// stays a link.
TEST_F(DosFilesTest, AWriteGoesThroughASymbolicLinkAndKeepsIt) {
  fs::create_directory(work.path() / "real");
  put(work.path() / "real" / "old.ini", "old");
  const struct {
    const char* name;
    // A relative target is resolved from the folder that holds the link, not from the current
    // directory of the process.
    fs::path target;  // as the link holds it
    fs::path written;
  } cases[] = {
      {"dangling, relative", "real/new.ini", work.path() / "real" / "new.ini"},
      {"to an existing file", "real/old.ini", work.path() / "real" / "old.ini"},
      {"absolute", work.path() / "real" / "abs.ini", work.path() / "real" / "abs.ini"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path link = work.path() / "PORT.INI";
    // Removes the link of the row before and not its target. In the first row nothing is there,
    // and remove just returns false.
    fs::remove(link);
    fs::create_symlink(c.target, link);

    files.writeWords("PORT.INI", {640});

    // Renaming a new file onto the link's own name would put a regular file in its place, so the
    // link and its text are both checked before the bytes at the target.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), c.target);
    EXPECT_EQ(contents(c.written), wordBytes({640}));
    EXPECT_EQ(files.readWords("PORT.INI", 1), (std::vector<int16_t>{640}));
  }
  fs::remove(work.path() / "PORT.INI");
  // Here the folder of the target is missing, not just the file. A write creates a missing target
  // file but no folder, and reports 3 as it does for a plain name in a missing folder.
  fs::create_symlink("missing/port.ini", work.path() / "PORT.INI");
  EXPECT_EQ(failureOf([&] { files.writeWords("PORT.INI", {640}); }).code, 3);
}

TEST_F(DosFilesTest, WordsAreLittleEndianAndSigned) {
  files.writeWords("PORT.INI", {640, -2});
  // 640 is 0x0280, stored as 80 02, and -2 is 0xFFFE, stored as FE FF.
  EXPECT_EQ(contents(work.path() / "PORT.INI"), std::string("\x80\x02\xFE\xFF", 4));
  EXPECT_EQ(files.readWords("port.ini", 2), (std::vector<int16_t>{640, -2}));
  // The file holds two words; asking for one takes the first and is no error. Only asking for more
  // than there are fails.
  EXPECT_EQ(files.readWords("PORT.INI", 1), (std::vector<int16_t>{640}));
}

TEST_F(DosFilesTest, ReplacingKeepsTheExistingNameAndLeavesNoTemporaryFile) {
  put(work.path() / "port.ini", "old");
  // Mode 0640 differs from what a new file usually gets, so the check below notices if the
  // replacement does not carry over the old permissions.
  fs::permissions(work.path() / "port.ini",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  files.replaceFile("PORT.INI", "new");
  files.replaceFile("new.Tra", "made");
  EXPECT_EQ(contents(work.path() / "port.ini"), "new");
  EXPECT_EQ(contents(work.path() / "NEW.TRA"), "made");
  EXPECT_EQ(fs::status(work.path() / "port.ini").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The replaced file keeps its lower-case name, while "new.Tra" did not exist and is created in
  // upper case. A temporary file left behind would be one entry more.
  EXPECT_EQ(entries(work.path()),
            (std::vector<std::string>{"NEW.TRA", "Sub", "port.ini", "test.tra"}));
}

TEST_F(DosFilesTest, AFailedWriteKeepsThePreviousFile) {
  // A file size limit makes the write fail part way, even for root.
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  // By default SIGXFSZ ends the process when a write passes the limit. With the signal ignored,
  // the write fails with an error that the code under test can report.
  auto* previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  // Only the soft limit is lowered, so it can be raised again without privileges. At 16 bytes, the
  // 4096 of the new content cannot be written in full.
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The limit holds for the whole process, so it covers this single call and is lifted before the
  // checks, whose output may itself go to a file.
  const ProgramExit end = failureOf([&] { files.replaceFile("TEST.TRA", std::string(4096, 'x')); });
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_EQ(end.code, 101);
  EXPECT_EQ(contents(work.path() / "test.tra"), "trajectory");
  // Neither a part-written file nor a temporary one may remain after the failure.
  EXPECT_EQ(entries(work.path()), (std::vector<std::string>{"Sub", "test.tra"}));
}

TEST_F(DosFilesTest, FilesSavedTogetherReplaceNothingUnlessAllAreWritten) {
  put(work.path() / "ROBOT.TDC", "old table");
  // The bad entry comes second, so the first file is already acceptable when the failure is found.
  // Its old content, checked below, shows that it was not replaced early.
  EXPECT_EQ(files.tryReplaceFiles({{"TEST.TRA", "new points"}, {"SUB", "x"}}).code(), 5);
  EXPECT_EQ(files.tryReplaceFiles({{"TEST.TRA", "new points"}, {"B:ROBOT.TDC", "x"}}).code(), 152);
  EXPECT_EQ(contents(work.path() / "test.tra"), "trajectory");
  EXPECT_EQ(entries(work.path()), (std::vector<std::string>{"ROBOT.TDC", "Sub", "test.tra"}));

  EXPECT_EQ(files.tryReplaceFiles({{"TEST.TRA", "new points"}, {"robot.tdc", "new table"}}).code(),
            0);
  EXPECT_EQ(contents(work.path() / "test.tra"), "new points");
  EXPECT_EQ(contents(work.path() / "ROBOT.TDC"), "new table");
  EXPECT_EQ(entries(work.path()), (std::vector<std::string>{"ROBOT.TDC", "Sub", "test.tra"}));
}

// A save of a pair stopped by kill -9 after each of its steps on the disk
// (the new files written, the journal, each rename): the next start, or the
// next save in the folder, finds the old pair or the new one, never one
// file of each, and clears what the killed save left.
TEST_F(DosFilesTest, APairSavedTogetherIsNeverFoundMixedAfterAKill) {
  // The first name already exists as "test.tra" and must keep that spelling; the second exists as
  // given.
  const std::vector<FileBytes> pair = {{"TEST.TRA", "new points"}, {"TEST.TDC", "new table"}};
  constexpr int STEPS = 5;  // two files, the journal, two renames
  const struct {
    const char* name;
    std::function<void(const DosFiles&)> next;
  } afters[] = {
      {"a start", [](const DosFiles& next) { next.completeInterruptedSaves(); }},
      {"a save beside",
       [](const DosFiles& next) {
         EXPECT_EQ(next.tryReplaceFiles({{"OTHER.TRA", "x"}}).code(), 0);
       }},
  };
  test::forEachRow(afters, [&](const auto& after) {
    // The extra round, 6, sets a stop that the five steps do not reach, so that child completes
    // its save and exits normally.
    for (int stop = 1; stop <= STEPS + 1; ++stop) {
      SCOPED_TRACE(std::string(after.name) + ", stopped after step " + std::to_string(stop));
      put(work.path() / "test.tra", "old points");
      put(work.path() / "TEST.TDC", "old table");
      // The save runs in a child so that the kill ends only that process. The hook is set on the
      // child's copy of the object and the parent's stays without one.
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      // The child leaves through _exit, so neither the fixture's destructors nor the test
      // framework's exit work runs in it on folders the parent still uses.
      if (child == 0) {
        int passed = 0;
        files.setSaveStepHook([&] {
          // SIGKILL cannot be caught, so no cleanup code runs and the disk stays as the counted
          // step left it.
          if (++passed == stop) ::kill(::getpid(), SIGKILL);
        });
        ::_exit(files.tryReplaceFiles(pair) ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      EXPECT_EQ(WIFSIGNALED(status), stop <= STEPS);
      const std::vector<std::string> killed = entries(work.path());
      if (stop <= STEPS) {
        // Three entries are the normal content: Sub and the two files of the pair. Even after the
        // last rename, step 5, something more must remain, which the next start or save has to
        // clear.
        EXPECT_GT(killed.size(), 3u) << "the kill left nothing to clear";
      }

      // In a new process.
      after.next(DosFiles{work.path(), DriveFolders{floppy.path(), std::nullopt}});
      // The journal, step 3, decides the outcome. Stopped after step 1 or 2, the save is dropped
      // and the old pair stays; stopped from step 3 on, it is carried through to the new pair.
      const bool journaled = stop > 2;
      EXPECT_EQ(contents(work.path() / "test.tra"), journaled ? "new points" : "old points");
      EXPECT_EQ(contents(work.path() / "TEST.TDC"), journaled ? "new table" : "old table");
      for (const std::string& name : entries(work.path()))
        EXPECT_FALSE(name.starts_with('.')) << name;
      // Only the second way of going on creates this file. It is removed so that the next round's
      // count of entries starts from three again.
      fs::remove(work.path() / "OTHER.TRA");
    }
  });
}

// Loading the trajectory completes its stopped save first, as a start does.
TEST_F(DosFilesTest, ALoadCompletesTheStoppedSaveOfItsPair) {
  int passed = 0;
  files.setSaveStepHook([&] {
    // The steps are two files written, the journal, then two renames, so the fourth is the first
    // rename. Throwing from the hook leaves the disk half done without ending the test process.
    if (++passed == 4) throw std::runtime_error("stopped after one rename");
  });
  EXPECT_THROW((void)files.tryReplaceFiles({{"TEST.TRA", "new points"}, {"TEST.TDC", "new table"}}),
               std::runtime_error);
  EXPECT_EQ(contents(work.path() / "test.tra"), "new points");
  // The second file did not exist before the save, so at this point it is missing, not old.
  EXPECT_FALSE(fs::exists(work.path() / "TEST.TDC"));
  // The name of one file of the pair is enough: the call finishes the rename of the other and
  // returns true.
  EXPECT_TRUE(files.completeInterruptedSave("test.tra"));
  EXPECT_EQ(contents(work.path() / "TEST.TDC"), "new table");
  EXPECT_EQ(entries(work.path()), (std::vector<std::string>{"Sub", "TEST.TDC", "test.tra"}));
}

// Another user's link in a shared folder (sticky, anyone may write, as a
// class folder) is followed only as the kernel's protected_symlinks would:
// when it is the user's or the folder owner's. Otherwise no save writes
// anything, the link's target least of all.
TEST_F(DosFilesTest, AnotherUsersLinkInASharedFolderIsNeverWrittenThrough) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  // Neither number is the running user's, which is 0 here, so the owner of a link can be told
  // apart from the user and from the folder's owner.
  constexpr uid_t NOBODY = 65534;
  constexpr uid_t TEACHER = 65533;
  const fs::path shared = floppy.path() / "shared";
  const fs::path mine = work.path() / "private.txt";
  const fs::path link = shared / "LECON.TRA";
  const struct {
    const char* name;
    mode_t folderMode;
    uid_t folderOwner;
    uid_t linkOwner;
    // In the first row the folder is sticky, open to all and owned by 0, and the link belongs to
    // neither the user nor that owner, so it is refused. Without the sticky bit, or without write
    // access for others, the link's owner does not matter.
    bool followed;
  } cases[] = {
      {"another user's", 01777, 0, NOBODY, false},
      {"the folder owner's", 01777, TEACHER, TEACHER, true},
      {"the user's own", 01777, TEACHER, 0, true},
      {"in a folder not sticky", 0777, 0, NOBODY, true},
      {"in a sticky folder only its owner writes", 01755, 0, NOBODY, true},
  };
  const DosFiles drive{work.path(), DriveFolders{shared, std::nullopt}};
  test::forEachRow(cases, [&](const auto& c) {
    SCOPED_TRACE(c.name);
    fs::remove_all(shared);
    fs::create_directory(shared);
    // Set explicitly because the mode of a newly created folder is reduced by the process's umask.
    ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);
    ASSERT_EQ(::chown(shared.c_str(), c.folderOwner, 0), 0);
    fs::create_symlink(mine, link);
    // lchown changes the owner of the link itself; chown would follow it to the target.
    ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, 0), 0);
    const struct {
      const char* writer;
      std::function<int()> save;
    } writers[] = {
        {"trajectory",
         [&] {
           return drive.tryReplaceFiles({{"a:lecon.tra", "points"}}).code();
         }},
        {"text with its backup",
         [&] { return drive.saveText("a:lecon.tra", "a:lecon.bak", "points").code(); }},
        {"words",
         [&] {
           // writeWords reports failure by throwing, so its number is turned into a return value
           // to match the other two writers.
           try {
             drive.writeWords("a:lecon.tra", {1});
             return 0;
           } catch (const ProgramExit& end) {
             return end.code;
           }
         }},
    };
    for (const auto& w : writers) {
      put(mine, "private");
      // Writing words gives the DOS number for access denied, while the calls that return a result
      // give the distinct FOREIGN_LINK.
      const int refused = std::string_view(w.writer) == "words" ? 5 : FOREIGN_LINK;
      EXPECT_EQ(w.save(), c.followed ? 0 : refused) << w.writer;
      // Both sides are booleans: the target must be unchanged exactly when the link is not
      // followed. It is rewritten before each writer, so an earlier save cannot hide the effect of
      // this one.
      EXPECT_EQ(contents(mine) == "private", !c.followed) << w.writer;
      // Holds for followed links too: no temporary file and no backup may appear in the shared
      // folder.
      EXPECT_EQ(entries(shared), std::vector<std::string>{"LECON.TRA"}) << w.writer;
      EXPECT_TRUE(fs::is_symlink(link)) << w.writer;
      fs::remove(work.path() / "LECON.BAK");
    }
  });
  fs::remove_all(shared);
  fs::remove(mine);
}

// Memory follows the bytes read, not the size a file claims.
TEST_F(DosFilesTest, AReadStopsAtItsLimit) {
  const struct {
    // Exactly 1024 bytes must be read whole, and 1025 is already too large. The last size, 100
    // GiB, could not be held in memory if the read relied on it.
    uintmax_t size;
    int result;
  } cases[] = {
      {LIMIT, 0},
      {LIMIT + 1, FILE_TOO_LARGE},
      {uintmax_t{100} << 30, FILE_TOO_LARGE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    put(work.path() / "big.tra", "");
    // Sets the length without writing data, so even the largest row costs hardly any disk space.
    fs::resize_file(work.path() / "big.tra", c.size);
    const Result<std::string> read = files.tryReadFile("BIG.TRA", LIMIT);
    EXPECT_EQ(read.code(), c.result);
    if (read) {
      EXPECT_EQ(read.value().size(), LIMIT);
    }
  }
  // The file still has the size of the last row. The throwing read reports the excess as 100,
  // where the other call returns FILE_TOO_LARGE.
  EXPECT_EQ(failureOf([&] { files.readFile("BIG.TRA", LIMIT); }).code, 100);
}

TEST_F(DosFilesTest, AFailedReadReportsItsNumberAndLeavesTheBytes) {
  EXPECT_EQ(files.tryReadFile("NOPE.TRA", LIMIT).code(), 2);
  EXPECT_EQ(files.tryReadFile("B:X.TRA", LIMIT).code(), 152);
  EXPECT_EQ(files.tryReadFile("SUB", LIMIT).code(), 5);
  const Result<std::string> read = files.tryReadFile("A:DISK.TRA", LIMIT);
  EXPECT_EQ(read.code(), 0);
  EXPECT_EQ(read.value(), "on the floppy");
}

TEST_F(DosFilesTest, ADriveListsItsOrdinaryFilesInNameOrder) {
  put(work.path() / ".hidden.tra", "");
  put(work.path() / "B.TRA", "");
  const Result<std::vector<std::string>> c = files.listFiles('c');
  EXPECT_EQ(c.code(), 0);
  // The hidden file and the folder Sub are left out. The drive letter is taken in either case, as
  // 'c' here and 'A' below show.
  EXPECT_EQ(c.value(), (std::vector<std::string>{"B.TRA", "test.tra"}));
  const Result<std::vector<std::string>> a = files.listFiles('A');
  EXPECT_EQ(a.code(), 0);
  EXPECT_EQ(a.value(), (std::vector<std::string>{"disk.tra"}));
  EXPECT_EQ(files.listFiles('B').code(), 152);
}

TEST_F(DosFilesTest, AConfiguredFolderThatIsMissingIsADriveNotReady) {
  DosFiles gone{work.path(), DriveFolders{work.path() / "no-such-folder", std::nullopt}};
  // The existence check answers false without throwing, while reading the same name gives 152, the
  // number of a drive with no folder, and not 3 for a missing folder.
  EXPECT_FALSE(gone.fileExists("A:X.TRA"));
  EXPECT_EQ(failureOf([&] { gone.readFile("A:X.TRA", LIMIT); }).code, 152);
}

}  // namespace
}  // namespace korva
