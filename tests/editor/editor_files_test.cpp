// The component's load and save on the host: results, the backup name,
// and saves that fail without losing the old file or the text.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "editor/editor.h"
#include "platform/os/atomic_file.h"
#include "rig.h"

namespace korva {
namespace {

namespace fs = std::filesystem;
using test::ScratchDirectory;

// Left, top, right, bottom: columns 2 to 79, rows 4 to 18. The first typed character therefore
// lands at row 4, column 2, where the start-command test reads it back.
constexpr Rect WORK = {2, 4, 79, 18};

// The order of the members matters: files is built from the path of scratch, and e from screen and
// files, so each has to be declared after what it is built from.
struct EditorFiles : ::testing::Test {
  ScratchDirectory scratch;
  DosFiles files{scratch.path(), DriveFolders{}};
  Screen screen;
  std::string keys;
  Editor e{screen, [this] { return nextKey(); }, files};

  // Takes one byte off the script. An empty script throws instead of waiting, so a test whose keys
  // do not end the editor fails rather than hangs.
  unsigned char nextKey() {
    if (keys.empty()) throw HeadlessKeysExhausted{};
    const unsigned char c = static_cast<unsigned char>(keys.front());
    keys.erase(0, 1);
    return c;
  }
  // When this assertion fails, GoogleTest skips the test body but still calls TearDown.
  void SetUp() override { ASSERT_EQ(editorInit(e, EDITOR_BUFFER_SIZE, WORK).code(), EDITOR_OK); }
  void TearDown() override { editorRelease(e); }

  void writeHost(const std::string& name, const std::string& bytes) const {
    std::ofstream(scratch.path() / name, std::ios::binary) << bytes;
  }
  // A file that is not there reads as an empty string, so absence is checked with exists.
  std::string host(const std::string& name) const {
    std::ifstream in(scratch.path() / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  bool exists(const std::string& name) const { return fs::exists(scratch.path() / name); }
  // Types text at the start and leaves with ^K D.
  void typeAndSave(const std::string& text) {
    // The literal is split because a hex escape swallows every hex digit after it: D would become
    // part of the escape instead of the letter after ^K.
    keys = text +
           "\x0b"
           "D";
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_EQ(editorRun(e, ""), EDIT_SAVE_AND_EXIT);
  }
  // Counts whatever lies directly in the folder, whatever its name, so a temporary file left by a
  // save shows up as one too many.
  size_t entries() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(scratch.path()), {}));
  }
};

// A dot counts only if no backslash or colon follows it: in SUB.DIR\PROG the dot belongs to the
// folder, so .BAK is appended, while P.R.TXT loses just .TXT. PROG.BAK comes out as its own backup
// name.
TEST(BackupName, ComesFromTheLastDotBackslashOrColon) {
  const struct {
    const char* name;
    const char* backup;
  } cases[] = {
      {"PROG.TXT", "PROG.BAK"},
      {"PROG", "PROG.BAK"},
      {"A:PROG", "A:PROG.BAK"},
      {"A:PROG.TXT", "A:PROG.BAK"},
      {"SUB.DIR\\PROG", "SUB.DIR\\PROG.BAK"},
      {"P.R.TXT", "P.R.BAK"},
      {"PROG.", "PROG.BAK"},
      {"PROG.BAK", "PROG.BAK"},
  };
  for (const auto& c : cases) EXPECT_EQ(backupNameOf(c.name), c.backup) << c.name;
}

// The host file stays prog.txt while the editor reports PROG.TXT: the folding applies to the
// editor's name, and the lookup still finds the host's spelling.
TEST_F(EditorFiles, LoadsByTheNameFoldedToUpperCase) {
  writeHost("prog.txt", "SI E1 ALORS 5\n\x1a");
  EXPECT_EQ(editorLoad(e, "prog.txt").code(), EDITOR_OK);
  EXPECT_EQ(editorFileName(e), "PROG.TXT");
  // The end-of-text byte is not part of the text.
  EXPECT_EQ(e.text->text(), "SI E1 ALORS 5\n");
  EXPECT_FALSE(editorModified(e));
}

TEST_F(EditorFiles, LoadResultsLeaveAnEmptyTextOnFailure) {
  fs::create_directory(scratch.path() / "SUB");
  // This file and LARGE.TXT are both one byte longer than the buffer. Here the extra byte is the
  // end-of-text mark, which takes no room in the text, so the load succeeds; there it is text, and
  // the load fails.
  writeHost("FULL.TXT", std::string(EDITOR_BUFFER_SIZE, 'a') + "\x1a");
  writeHost("LARGE.TXT", std::string(EDITOR_BUFFER_SIZE + 1, 'a'));
  const struct {
    const char* name;
    int result;
    size_t length;
  } cases[] = {
      {"FULL.TXT", EDITOR_OK, EDITOR_BUFFER_SIZE}, {"LARGE.TXT", EDITOR_TOO_LARGE, 0},
      {"NEW.TXT", EDITOR_CANNOT_OPEN, 0},          {"SUB", EDITOR_CANNOT_OPEN, 0},
      {"A:PROG.TXT", EDITOR_CANNOT_OPEN, 0},
  };
  // One editor goes through the cases in order, so the length 0 after LARGE.TXT also shows that
  // the full text loaded just before is gone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(editorLoad(e, c.name).code(), c.result);
    EXPECT_EQ(e.text->text().size(), c.length);
  }
}

TEST_F(EditorFiles, SavesANewFileWithoutBackup) {
  // A missing file gives this result too, but the name is kept: the save below writes to it.
  EXPECT_EQ(editorLoad(e, "new.txt").code(), EDITOR_CANNOT_OPEN);
  typeAndSave("TEMPO 3");
  EXPECT_EQ(editorSave(e, true).code(), EDITOR_OK);
  EXPECT_EQ(host("NEW.TXT"), "TEMPO 3");
  EXPECT_FALSE(exists("NEW.BAK"));
  EXPECT_FALSE(editorModified(e));
  EXPECT_EQ(entries(), 1u);
}

TEST_F(EditorFiles, KeepsThePreviousVersionAsTheBackup) {
  const struct {
    const char* name;
    const char* backup;
  } cases[] = {{"PROG.TXT", "PROG.BAK"}, {"PROG", "PROG.BAK"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeHost(c.name, "old\n");
    writeHost(c.backup, "older\n");
    EXPECT_EQ(editorLoad(e, c.name).code(), EDITOR_OK);
    typeAndSave("new ");
    EXPECT_EQ(editorSave(e, true).code(), EDITOR_OK);
    EXPECT_EQ(host(c.name), "new old\n");
    EXPECT_EQ(host(c.backup), "old\n");
    // Both cases share PROG.BAK, so the folder is emptied before the next one.
    fs::remove(scratch.path() / c.name);
    fs::remove(scratch.path() / c.backup);
  }
}

TEST_F(EditorFiles, ABackupOfAnotherCaseIsReplaced) {
  writeHost("prog.txt", "old\n");
  writeHost("prog.bak", "older\n");
  EXPECT_EQ(editorLoad(e, "PROG.TXT").code(), EDITOR_OK);
  typeAndSave("x");
  EXPECT_EQ(editorSave(e, true).code(), EDITOR_OK);
  EXPECT_EQ(host("prog.txt"), "xold\n");
  EXPECT_EQ(host("prog.bak"), "old\n");
  // Still two entries: the save reused the lower-case names and put no upper-case pair beside
  // them.
  EXPECT_EQ(entries(), 2u);
}

// A folder nothing can be created in, root included (which ignores the
// permission bits but not the immutable flag).
class ReadOnlyFolder {
 public:
  // The permission bits go first, because the mode of an immutable folder can no longer be
  // changed. Read and search stay allowed, so the folder can still be opened and the files in it
  // reached.
  explicit ReadOnlyFolder(const fs::path& p) : path_(p) {
    fs::permissions(p, fs::perms::owner_read | fs::perms::owner_exec);
    setImmutable(true);
  }
  // Undone in the reverse order, for the same reason; without it the scratch folder could not be
  // emptied.
  ~ReadOnlyFolder() {
    setImmutable(false);
    fs::permissions(path_, fs::perms::owner_all);
  }
  // Tries to create a file, as neither step of the constructor reports failure. A probe that does
  // get created is removed again, so it does not add to the entries.
  bool works() const {
    const fs::path probe = path_ / "probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return true;
    ::close(fd);
    ::unlink(probe.c_str());
    return false;
  }

 private:
  // Reads the flags and changes one bit, leaving the others as they were. Failure is silent, for
  // instance without the privilege or on a file system without such flags; works() tells the
  // outcome.
  void setImmutable(bool on) const {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    ::close(fd);
  }
  fs::path path_;
};

TEST_F(EditorFiles, AReadOnlyFolderKeepsTheOldFileAndTheText) {
  writeHost("PROG.TXT", "old\n");
  EXPECT_EQ(editorLoad(e, "PROG.TXT").code(), EDITOR_OK);
  typeAndSave("new ");
  {
    ReadOnlyFolder folder(scratch.path());
    // The skip returns from the test, and the destructor of folder still runs on the way out.
    if (!folder.works()) GTEST_SKIP() << "cannot make a read-only folder here";
    EXPECT_EQ(editorSave(e, true).code(), EDITOR_CANNOT_OPEN);
  }
  EXPECT_EQ(host("PROG.TXT"), "old\n");
  EXPECT_FALSE(exists("PROG.BAK"));
  EXPECT_EQ(entries(), 1u);
  EXPECT_TRUE(editorModified(e));
  EXPECT_EQ(e.text->text(), "new old\n");
}

// Renaming over a file needs write access to the folder, not to the file, so the read-only mode
// alone would not stop a replacement; the save has to refuse it.
TEST_F(EditorFiles, AReadOnlyFileIsNotReplaced) {
  writeHost("PROG.TXT", "old\n");
  fs::permissions(scratch.path() / "PROG.TXT", fs::perms::owner_read);
  EXPECT_EQ(editorLoad(e, "PROG.TXT").code(), EDITOR_OK);
  typeAndSave("new ");
  // Root passes this check whatever the mode, and the refusal could not be seen then.
  if (::access((scratch.path() / "PROG.TXT").c_str(), W_OK) == 0)
    GTEST_SKIP() << "read-only files are writable here (root)";
  EXPECT_EQ(editorSave(e, true).code(), EDITOR_CANNOT_OPEN);
  EXPECT_EQ(host("PROG.TXT"), "old\n");
}

// A device with room for only a few bytes: the file size limit makes
// every longer write fail as a full disk would.
class FullDevice {
 public:
  explicit FullDevice(rlim_t room) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // By default SIGXFSZ ends the process; ignored, it lets the write fail with an error the save
    // can report.
    oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    // Only the soft limit is lowered. The hard limit stays, so the destructor may raise the soft
    // one again without privilege.
    limit.rlim_cur = room;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FullDevice() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit saved_{};
  sighandler_t oldHandler_;
};

TEST_F(EditorFiles, AFullDeviceKeepsTheOldFileAndTheText) {
  writeHost("PROG.TXT", "old\n");
  writeHost("PROG.BAK", "older\n");
  EXPECT_EQ(editorLoad(e, "PROG.TXT").code(), EDITOR_OK);
  typeAndSave(std::string(4000, 'x'));
  {
    // The text is 4004 bytes, 4000 typed and 4 loaded, so the write fails partway, past 1024.
    FullDevice full(1024);
    EXPECT_EQ(editorSave(e, true).code(), EDITOR_WRITE_FAILED);
  }
  EXPECT_EQ(host("PROG.TXT"), "old\n");
  EXPECT_EQ(host("PROG.BAK"), "older\n");
  EXPECT_EQ(entries(), 2u);  // no temporary left behind
  EXPECT_TRUE(editorModified(e));
  // Room again: the same text saves.
  EXPECT_EQ(editorSave(e, true).code(), EDITOR_OK);
  EXPECT_EQ(host("PROG.TXT"), std::string(4000, 'x') + "old\n");
  EXPECT_EQ(host("PROG.BAK"), "old\n");
}

// Written whole, the text could not be put under the file's name (its
// temporary file went missing just before): the close of the save failed.
// The old file is back under its name, the text is kept to save again.
TEST_F(EditorFiles, ATextThatCannotBePutUnderItsNameIsAFailedClose) {
  writeHost("PROG.TXT", "old\n");
  EXPECT_EQ(editorLoad(e, "PROG.TXT").code(), EDITOR_OK);
  typeAndSave("new ");
  // The hook runs inside the save. The exact temporary name is not known here, so the folder is
  // searched for one that belongs to PROG.TXT.
  files.setSaveStepHook([this] {
    for (const auto& entry : fs::directory_iterator(scratch.path()))
      if (isTemporaryNameOf(entry.path(), scratch.path() / "PROG.TXT")) fs::remove(entry.path());
  });
  EXPECT_EQ(editorSave(e, true).code(), EDITOR_CLOSE_FAILED);
  EXPECT_EQ(host("PROG.TXT"), "old\n");
  EXPECT_TRUE(editorModified(e));
  // An empty hook takes the first one out; otherwise the second save would lose its temporary file
  // too.
  files.setSaveStepHook({});
  EXPECT_EQ(editorSave(e, true).code(), EDITOR_OK);
  EXPECT_EQ(host("PROG.TXT"), "new old\n");
  EXPECT_EQ(host("PROG.BAK"), "old\n");
}

TEST_F(EditorFiles, StartCommandsRunFirstAndARefusedKeyRingsTheBell) {
  EXPECT_EQ(editorLoad(e, "NEW.TXT").code(), EDITOR_CANNOT_OPEN);
  editorBegin(e);
  // No split is needed here, as Q is not a hex digit; the C below is one. The start commands put
  // in ab before this x is read.
  keys = "x\x0bQ";
  // ^K C without a block is refused.
  EXPECT_EQ(editorRun(e,
                      "ab\x0b"
                      "C"),
            EDIT_QUIT);
  EXPECT_EQ(e.text->text(), "abx");
  EXPECT_EQ(screen.bellCount(), 1);
  EXPECT_EQ(screen.text(4, 2, 3), "abx");
}

TEST_F(EditorFiles, ALinkedFileIsSavedWhereTheLinkLeads) {
  fs::create_directory(scratch.path() / "real");
  writeHost("real/prog.txt", "old\n");
  fs::create_symlink("real/prog.txt", scratch.path() / "PROG.TXT");
  EXPECT_EQ(editorLoad(e, "PROG.TXT").code(), EDITOR_OK);
  typeAndSave("new ");
  EXPECT_EQ(editorSave(e, true).code(), EDITOR_OK);
  // A rename onto the link's own name would have replaced the link with a plain file.
  EXPECT_TRUE(fs::is_symlink(scratch.path() / "PROG.TXT"));
  EXPECT_EQ(host("real/prog.txt"), "new old\n");
  // The backup stays on the text's own file system, beside it.
  EXPECT_EQ(host("real/PROG.BAK"), "old\n");
  EXPECT_FALSE(fs::exists(scratch.path() / "PROG.BAK"));
}

// The failed load still leaves a text that can be typed into, and the failed save leaves it marked
// as modified.
TEST_F(EditorFiles, ADriveThatIsNotReadyCannotBeSavedTo) {
  EXPECT_EQ(editorLoad(e, "B:PROG.TXT").code(), EDITOR_CANNOT_OPEN);
  typeAndSave("x");
  EXPECT_EQ(editorSave(e, true).code(), EDITOR_CANNOT_OPEN);
  EXPECT_TRUE(editorModified(e));
}

TEST(EditorInit, RefusesABufferItCannotHaveAndABadWindow) {
  ScratchDirectory scratch;
  DosFiles files{scratch.path(), DriveFolders{}};
  Screen screen;
  Editor e{screen, [] { return uint8_t{0}; }, files};
  // The largest size_t, a request no allocation can meet. It is told apart from size 0 below,
  // which is a wrong argument and not a lack of memory.
  EXPECT_EQ(editorInit(e, static_cast<size_t>(-1), WORK).code(), EDITOR_NO_MEMORY);
  EXPECT_EQ(editorInit(e, 0, WORK).code(), EDITOR_INTERNAL_ERROR);
  // The right edge, 9, lies left of the left edge, 10; the next window ends at column 81, past an
  // 80-column screen.
  EXPECT_EQ(editorInit(e, EDITOR_BUFFER_SIZE, Rect{10, 4, 9, 18}).code(), EDITOR_INTERNAL_ERROR);
  EXPECT_EQ(editorInit(e, EDITOR_BUFFER_SIZE, Rect{2, 4, 81, 18}).code(), EDITOR_INTERNAL_ERROR);
}

}  // namespace
}  // namespace korva
