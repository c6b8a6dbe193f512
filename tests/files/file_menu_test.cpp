// The file menu: the name entry, the save and the load, and what a failed
// save or load leaves on disk and in memory.
#include "files/file_menu.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/tra_file.h"
#include "ioprog/tdc_file.h"
#include "screen_runner.h"

namespace korva {
namespace {

namespace fs = std::filesystem;
using test::ScreenRunner;

// The wording is compared letter for letter with what the console shows, so a change to a message
// in the program must be made here too.
const std::string FILE_EXISTS = "Attention! Ce fichier existe déja. Veuillez confirmer (O/N) :";
const std::string ERASE_QUESTION =
    "Attention! La trajectoire en cours sera effacée. Veuillez confirmer (O/N) :";
// Error lines are recorded with their closing " !!!", so the expected texts carry it. The two
// questions above have no such ending and are looked up with showedMessage instead.
const std::string NO_SUCH_FILE = "Ce fichier n'existe pas. !!!";

// Names typed without a drive, or with C:, land in rig.scratch, which is why the tests below
// create, read and count files there.
struct FileBench : ScreenRunner {
  test::ScratchDirectory floppy;

  FileBench() : ScreenRunner() {}
  // A trajectory of two points, loop point 1, speed 20.
  void teach() {
    Trajectory& t = k.trajectory;
    // Points are numbered from 1 to pointCount. points[0] stays zero here; a successful save then
    // puts the loop point in its y and the speed in its z.
    t.pointCount = 2;
    t.loopPoint = 1;
    t.speedSetting = 20;
    t.points[1] = {{-250, 0, 0, 0, 0, 0}, 9999, 9999, 9999, 5, 30};
    t.points[2] = {{-250, 100, 0, 0, 0, 0}, 9999, 9999, 9999, 0, 40};
  }
  // Stops when the keys run out, not when the operation returns, so the test sees the screen as it
  // stands while the operation waits for more.
  void screen(void (*operation)(Korva&), const std::string& keys) {
    type(keys);
    runUntilKeysEnd(operation);
  }
  // Runs an operation that ends by itself.
  void complete(void (*operation)(Korva&), const std::string& keys) {
    // Keys the operation does not take stay in the queue: keysLeft counts them, and the next
    // operation on the same bench reads them first.
    type(keys);
    operation(k);
  }
  // Takes the key that dismissed an error line, which is left for the
  // screen that comes next.
  void dismiss() { k.dos.readChar(); }
  // Encodes the trajectory as it is at the moment of the call. Load tests must therefore take
  // these bytes before they reset the trajectory.
  std::string saved() const { return encodeTrajectoryFile(k.trajectory); }
};

// An extension is cut to three characters, so A.BCDEF gives A.BCD. A final dot counts as an
// extension already given, so "AB." gets nothing added.
TEST(FileName, TheTypedNameGetsItsExtension) {
  const struct {
    const char* typed;
    const char* name;
  } cases[] = {
      {"TEST", "TEST.TRA"},         {"TEST.X", "TEST.X"},
      {"A.BCDEF", "A.BCD"},         {"AB.TRA", "AB.TRA"},
      {"ABCDEFGH", "ABCDEFGH.TRA"}, {"A:ROBOT", "A:ROBOT.TRA"},
      {"A:\\R.TRA", "A:\\R.TRA"},   {"AB.", "AB."},
  };
  for (const auto& c : cases) EXPECT_EQ(fileNameFrom(c.typed), c.name) << c.typed;
}

TEST(FileName, EntryRestartsOnBackspaceAndOnTooLongAName) {
  // Each row holds the whole dialogue: what is refused first, then the name that ends the entry.
  // The extension counts toward the length: abcdef.tra has ten characters and starts the entry
  // over, while ab.tra has six and is taken.
  const struct {
    const char* what;
    std::string keys;
    std::string name;
  } cases[] = {
      // The entry forces Caps Lock: typed letters change case.
      {"lower case typed", "test\r", "TEST.TRA"},
      {"an empty line", "\rab\r", "AB.TRA"},
      {"Backspace mid-way", "abc\bxy\r", "XY.TRA"},
      {"nine characters", "abcdefghi\rz\r", "Z.TRA"},
      {"an extension counts", "abcdef.tra\rab.tra\r", "AB.TRA"},
      {"beyond 30 characters", std::string(40, 'q') + "\rq\r", "Q.TRA"},
      {"a line feed is not taken", "ab\ncd\r", "ABCD.TRA"},
      {"a function key is two characters", keys::f(1) + "\r", std::string("\0;.TRA", 6)},
  };
  // The function key row gives its expected name an explicit length of 6, because that name begins
  // with a zero byte, where a plain C string would end.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FileBench b;
    b.complete(enterFileName, c.keys);
    // No key left over shows that the entry ended on the last Enter and not on an earlier one.
    EXPECT_EQ(b.console.keysLeft(), 0u);
    EXPECT_EQ(b.k.fileMenu.trajectoryFileName, c.name);
    // The cursor is a block while the entry waits and is hidden again once a name is taken.
    EXPECT_TRUE(b.k.dos.screen.cursorShape().hidden());
  }
}

// A name with no base would be a drive or a host's hidden file; the entry
// says so and asks again. The key that dismisses the message is the first
// of the next name, as after any error line.
TEST(FileName, ANameWithoutABaseIsRefused) {
  // Each of these has nothing left once the drive, the folder and the extension are taken away.
  const char* typed[] = {"a:", ".x", "c:\\", ".", "a:.tra", "\\.tdc"};
  for (const char* name : typed) {
    SCOPED_TRACE(name);
    FileBench b;
    // The first Enter ends the bad name. The second dismisses the message and is then read as an
    // empty line, which the entry passes over before it takes "ok".
    b.complete(enterFileName, std::string(name) + "\r" + "\r" + "ok\r");
    EXPECT_EQ(b.console.errors, (std::vector<std::string>{"Nom de fichier invalide. !!!"}));
    EXPECT_EQ(b.k.fileMenu.trajectoryFileName, "OK.TRA");
    EXPECT_EQ(b.row(21).find("invalide"), std::string::npos);
    EXPECT_EQ(b.console.keysLeft(), 0u);
  }
}

// A full field takes no more: the row below keeps what it showed.
TEST(FileName, AFullFieldTakesNoMore) {
  FileBench b;
  // Taken before the entry runs, so that text wrapped out of the field would show as a difference.
  const std::string below = b.row(9);
  // With no Enter among the keys, the entry is still waiting when the run stops, and the full
  // field is on the screen.
  b.screen(enterFileName, std::string(40, 'q'));
  // The label takes 17 characters and the field after it 17 more, which makes the 34 compared
  // here. Index 4 + 34 = 38 is the first place past the field.
  EXPECT_EQ(b.row(8).substr(4, 34), "Nom du fichier : " + std::string(17, 'Q'));
  EXPECT_EQ(b.row(8).substr(38).find('Q'), std::string::npos);
  EXPECT_EQ(b.row(9), below);
  // Column 22 is where an empty field starts; after 17 letters the cursor stands at 39.
  EXPECT_EQ(b.k.dos.screen.cursorScreenColumn(), 22 + 17);
}

TEST(FileName, TheLabelWipesTheOldText) {
  FileBench b;
  // The name has eleven characters, so Enter refuses it and the entry starts over. The label is
  // written again with blanks behind it, which removes the refused letters.
  b.screen(enterFileName, "toolongname\r");
  EXPECT_EQ(b.row(8).substr(4, 34), "Nom du fichier :                  ");
  EXPECT_EQ(b.k.dos.screen.cursorScreenColumn(), 22);
  EXPECT_TRUE(b.k.dos.screen.cursorShape().block());
  // The second run draws over the first one's screen, so the blanks after AB show that nothing
  // older remains.
  b.screen(enterFileName, "ab");
  EXPECT_EQ(b.row(8).substr(4, 34), "Nom du fichier : AB               ");
}

TEST(SaveTrajectory, WritesTheFileAndPointZeroTakesLoopPointAndSpeed) {
  FileBench b;
  b.teach();
  b.complete(saveTrajectory, "robot\r");
  EXPECT_EQ(b.rig.file("ROBOT.TRA"), b.saved());
  EXPECT_EQ(b.k.trajectory.points[0].y, 1);
  EXPECT_EQ(b.k.trajectory.points[0].z, 20);
  // The operation itself leaves Esc as the last key: none was typed.
  EXPECT_TRUE(b.k.lastKey().isEsc());
  EXPECT_TRUE(b.console.errors.empty());
}

// DOS stored names in upper case: what the forced Caps Lock turned to
// lower case is created in upper case, and found again whatever is typed.
TEST(SaveTrajectory, FilesAreCreatedWithTheirNamesInUpperCase) {
  FileBench b;
  b.teach();
  // "c:" is refused for having no base, and the second Enter dismisses the message and counts as
  // an empty line. LECON, typed in capitals under the forced Caps Lock, then comes out as "lecon".
  b.complete(saveTrajectory, "c:\r\rLECON\r");
  EXPECT_EQ(b.k.fileMenu.trajectoryFileName, "lecon.TRA");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(b.rig.scratch.path()))
    names.push_back(e.path().filename());
  // A directory is iterated in no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  // Neither ".TRA" nor ".TDC" from the refused "C:".
  EXPECT_EQ(names, (std::vector<std::string>{"LECON.TDC", "LECON.TRA"}));
  // With no points in memory the load asks no erase question, and the 2 checked below can only
  // come from the file.
  b.k.trajectory.pointCount = 0;
  b.complete(loadTrajectory, "LECON\r");
  EXPECT_EQ(b.k.trajectory.pointCount, 2);
}

TEST(SaveTrajectory, WithoutATrajectoryRefuses) {
  FileBench b;
  // The refusal comes before any name is asked for, so the single key only dismisses the message.
  b.complete(saveTrajectory, "x");
  EXPECT_EQ(b.console.keysLeft(), 1u);  // the key that dismissed the error is left
  EXPECT_EQ(b.console.errors,
            (std::vector<std::string>{"Il n'ya pas de trajectoire en cours. !!!"}));
  EXPECT_TRUE(b.k.lastKey().isEsc());
  EXPECT_TRUE(fs::is_empty(b.rig.scratch.path()));
}

TEST(SaveTrajectory, AnExistingFileIsReplacedOnlyOnYes) {
  FileBench b;
  b.teach();
  b.rig.writeFile("OLD.TRA", "old");
  // N asks for another name; O on the second existing name replaces it.
  b.complete(saveTrajectory,
             "old\rn"
             "old\ro");
  EXPECT_TRUE(b.console.showedMessage(FILE_EXISTS));
  EXPECT_EQ(b.rig.file("OLD.TRA"), b.saved());
  // Both answers were used, so the question was asked again for the second entry of the same name.
  EXPECT_EQ(b.console.keysLeft(), 0u);
}

TEST(SaveTrajectory, AFailedSaveKeepsTheOldFileAndTheTrajectory) {
  FileBench b;
  b.teach();
  b.k.trajectory.points[0].y = 7;  // stale: a save would set it to the loop point
  // Drive B: is not ready; a folder stands where C:ROBOT.TRA would go.
  fs::create_directory(b.rig.scratch.path() / "ROBOT.TRA");
  b.complete(saveTrajectory,
             "b:robot\r"
             "x");
  // Otherwise the x left by the first save would become the first letter of the next name, and
  // XROBOT would miss the folder that has to block the save.
  b.dismiss();
  b.complete(saveTrajectory,
             "robot\r"
             "x");
  EXPECT_EQ(b.console.errors, (std::vector<std::string>{
                                  "Fichier non sauvé : lecteur non prêt. !!!",
                                  "Fichier non sauvé : accès refusé. !!!",
                              }));
  // Point 0 takes the loop point and the speed only when the save succeeds; the loop point is 1,
  // so a 7 here shows that neither failure touched it.
  EXPECT_EQ(b.k.trajectory.points[0].y, 7);
  EXPECT_TRUE(fs::is_directory(b.rig.scratch.path() / "ROBOT.TRA"));
  // The folder made above is the single entry, so neither a .TDC nor a temporary file is left
  // behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(b.rig.scratch.path()), fs::directory_iterator()),
            1);
}

// In a class folder (sticky, anyone may write), another user's LECON.TRA
// leading to the user's private file: the save answered O writes nothing.
TEST(SaveTrajectory, AnotherUsersLinkInASharedFolderIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  FileBench b;
  b.teach();
  test::ScratchDirectory home;
  const fs::path secret = home.path() / "private.txt";
  std::ofstream(secret) << "private";
  const fs::path folder = b.rig.scratch.path();
  // Kept so that the folder gets its own mode back after the save, before the checks run.
  const fs::perms mode = fs::status(folder).permissions();
  // 01777 is the sticky bit plus full access for everyone, the mode of a shared temporary folder.
  ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
  fs::create_symlink(secret, folder / "LECON.TRA");
  // lchown changes the owner of the link itself; chown would follow the link and give away
  // private.txt instead.
  ASSERT_EQ(::lchown((folder / "LECON.TRA").c_str(), 65534, 65534), 0);
  // The link counts as an existing file, so the save first asks its question; the refusal comes
  // although the answer is yes.
  b.complete(saveTrajectory,
             "lecon\ro"
             "x");
  fs::permissions(folder, mode);
  EXPECT_EQ(b.console.errors,
            (std::vector<std::string>{"Fichier non sauvé : lien d'un autre utilisateur. !!!"}));
  std::ifstream in(secret);
  std::string kept;
  std::getline(in, kept);
  EXPECT_EQ(kept, "private");
  // The link remains the only entry: no LECON.TDC was written beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST(LoadTrajectory, ReplacesTheTrajectoryAndTheSpeed) {
  FileBench b;
  b.teach();
  const std::string bytes = b.saved();
  // The host file has a lower-case extension and the entry makes "robot.TRA" of the typed name, so
  // the load has to find it whatever the case.
  b.rig.writeFile("robot.tra", bytes);
  // An empty trajectory also keeps the load from asking the erase question, for which no answer is
  // typed here.
  b.k.trajectory = Trajectory{};
  // A leftover position that the load must put back to 0.
  b.k.trajectory.currentPoint = 1;
  b.complete(loadTrajectory, "ROBOT\r");
  const Trajectory& t = b.k.trajectory;
  EXPECT_EQ(t.pointCount, 2);
  EXPECT_EQ(t.currentPoint, 0);
  EXPECT_EQ(t.loopPoint, 1);
  EXPECT_EQ(t.speedSetting, 20);
  EXPECT_EQ(t.points[2].steps, (AxisSteps{-250, 100, 0, 0, 0, 0}));
  EXPECT_EQ(b.k.driver.speedDelay(), 20u);  // no calibration: one iteration per unit
  EXPECT_TRUE(b.console.errors.empty());
  EXPECT_TRUE(b.k.lastKey().isEsc());
  // Saved again, the same bytes.
  b.complete(saveTrajectory, "again\r");
  EXPECT_EQ(b.rig.file("AGAIN.TRA"), bytes);
}

TEST(LoadTrajectory, OverATrajectoryAsksFirst) {
  FileBench b;
  b.teach();
  const Trajectory before = b.k.trajectory;
  b.rig.writeFile("ROBOT.TRA", "");
  // A no ends the load at once: no name is asked for, although the file exists.
  b.complete(loadTrajectory, "n");
  EXPECT_TRUE(b.console.showedMessage(ERASE_QUESTION));
  EXPECT_EQ(b.k.trajectory.points, before.points);
  EXPECT_TRUE(b.k.lastKey().isEsc());

  // The empty file: only point 0, all zero.
  b.complete(loadTrajectory,
             "o"
             "robot\r");
  // An empty file is a valid trajectory without points, not an error, so it does replace the two
  // taught points.
  EXPECT_EQ(b.k.trajectory.pointCount, 0);
  EXPECT_EQ(b.k.trajectory.loopPoint, 0);
  EXPECT_EQ(b.k.trajectory.speedSetting, 0);
  EXPECT_EQ(b.k.trajectory.points[0], TrajectoryPoint{});
}

TEST(LoadTrajectory, AMissingFileOpensTheFileMenuAgain) {
  FileBench b;
  b.teach();
  const Trajectory before = b.k.trajectory;
  // The single Esc does two jobs: it dismisses the error, stays in the queue, and then closes the
  // file menu that opens again.
  b.complete(loadTrajectory,
             "o"
             "nope\r" +
                 keys::ESC);
  EXPECT_EQ(b.console.errors, (std::vector<std::string>{NO_SUCH_FILE}));
  // The yes to the erase question costs nothing by itself; the trajectory is replaced only once a
  // file has been read.
  EXPECT_EQ(b.k.trajectory.points, before.points);
  EXPECT_EQ(b.k.trajectory.pointCount, 2);
  EXPECT_TRUE(b.k.lastKey().isEsc());
}

TEST(LoadTrajectory, AFileThatCannotBeTakenLeavesTheTrajectory) {
  std::string tooLong;
  // One value more than 1001 full points of 11 values: 11 * 1001 + 1 = 11012 lines.
  for (int i = 0; i < VALUES_PER_POINT * MAX_FILE_POINTS + 1; ++i) tooLong += "1\r\n";
  FileBench b;
  b.teach();
  const Trajectory before = b.k.trajectory;
  b.rig.writeFile("LONG.TRA", tooLong);
  b.complete(loadTrajectory,
             "o"
             "long\r"
             "x");
  EXPECT_EQ(b.console.errors,
            (std::vector<std::string>{"Fichier refusé : plus de 1001 points. !!!"}));
  EXPECT_EQ(b.k.trajectory.points, before.points);
  EXPECT_EQ(b.k.trajectory.pointCount, before.pointCount);
  EXPECT_EQ(b.k.trajectory.speedSetting, before.speedSetting);
}

// A file the program cannot have written, however large it claims to be, is
// refused without being read whole.
void growSparse(const fs::path& p, uintmax_t size) {
  // resize_file works only on an existing file, so a missing one is created first; the temporary
  // stream closes it at once.
  if (!fs::exists(p)) std::ofstream{p};
  // The added part reads as zeros and, where the file system supports holes, takes almost no room
  // on disk.
  fs::resize_file(p, size);
}

// 100 GiB. The shift is done in uintmax_t because 100 << 30 does not fit in a 32-bit int.
constexpr uintmax_t HUGE_FILE = uintmax_t{100} << 30;

TEST(LoadTrajectory, AFileLargerThanItsFormatHoldsIsRefusedUnread) {
  const std::string tooLarge =
      "Fichier refusé : plus de " + std::to_string(MOST_TRAJECTORY_FILE_BYTES) + " octets. !!!";
  // The message tells which check refused the file. At exactly the limit the content is read and
  // has too many points; one byte more and the size alone decides.
  const struct {
    uintmax_t size;
    std::vector<std::string> errors;
  } cases[] = {
      {MOST_TRAJECTORY_FILE_BYTES, {"Fichier refusé : plus de 1001 points. !!!"}},
      {MOST_TRAJECTORY_FILE_BYTES + 1, {tooLarge}},
      {HUGE_FILE, {tooLarge}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    FileBench b;
    b.teach();
    const Trajectory before = b.k.trajectory;
    // Blank lines of the first points, then zeros.
    b.rig.writeFile("HUGE.TRA", std::string(VALUES_PER_POINT * MAX_FILE_POINTS + 1, '\n'));
    // The part already written holds 11012 line feeds, each an empty value, which is one value too
    // many for 1001 points.
    growSparse(b.rig.scratch.path() / "HUGE.TRA", c.size);
    b.complete(loadTrajectory,
               "o"
               "huge\r"
               "x");
    EXPECT_EQ(b.console.errors, c.errors);
    EXPECT_EQ(b.k.trajectory.points, before.points);
    EXPECT_EQ(b.k.trajectory.pointCount, before.pointCount);
  }
}

// A damaged directive file does not stop the load: the points are taken and only the program is
// left out.
TEST(DirectiveFile, LargerThanAnyTableLoadsAsDamaged) {
  FileBench b;
  b.teach();
  b.rig.writeFile("BIG.TRA", b.saved());
  growSparse(b.rig.scratch.path() / "BIG.TDC", HUGE_FILE);
  b.k.trajectory = Trajectory{};
  b.complete(loadTrajectory,
             "big\r"
             "x");
  EXPECT_EQ(b.console.errors,
            (std::vector<std::string>{"Fichier BIG.TDC illisible : pas d'E/S. !!!"}));
  EXPECT_EQ(b.k.trajectory.pointCount, 2);
  EXPECT_FALSE(b.k.ioProgram.programLoaded);
}

TEST(LoadTrajectory, AMalformedValueLoadsAsZeroAndIsReported) {
  FileBench b;
  b.teach();
  std::string bytes = b.saved();
  const size_t line12 = bytes.find("-250");
  // The last character is the letter O, not a zero. The length stays the same, so no other line
  // moves.
  bytes.replace(line12, 4, "-25O");
  b.rig.writeFile("BAD.TRA", bytes);
  b.k.trajectory = Trajectory{};
  b.complete(loadTrajectory,
             "bad\r"
             "x");
  EXPECT_EQ(b.console.errors,
            (std::vector<std::string>{"Ligne 12 illisible : valeur lue comme 0. !!!"}));
  EXPECT_EQ(b.k.trajectory.pointCount, 2);
  // The whole value becomes 0; the readable start, -25, is not kept.
  EXPECT_EQ(b.k.trajectory.points[1].steps[0], 0);
}

// Point 1 sets output 0 and waits 0.3 s.
void compileSmallProgram(Korva& k) {
  PointDirective& d = k.directives[1];
  d.defined = true;
  // tempo counts tenths of a second.
  d.tempo = 3;
  d.mainBlock = std::make_unique<ConditionBlock>();
  // Bit 0 of the mask stands for output 0.
  d.mainBlock->thenOrMask = 1;
  k.ioProgram.programLoaded = true;
}

TEST(DirectiveFile, IsSavedBesideTheTrajectory) {
  FileBench b;
  b.teach();
  b.complete(saveTrajectory, "plain\r");
  EXPECT_EQ(b.rig.file("PLAIN.TDC"), "");  // no program: an empty file
  compileSmallProgram(b.k);
  // The typed extension is kept for the points, while the directives replace it with .TDC: ROBOT.X
  // goes with ROBOT.TDC.
  b.complete(saveTrajectory, "robot.x\r");
  EXPECT_EQ(b.rig.file("ROBOT.X"), b.saved());
  EXPECT_EQ(b.rig.file("ROBOT.TDC"), encodeDirectiveFile(b.k.directives, 2));
  // One record, although the encoder was given points up to 2: only point 1 has a directive.
  EXPECT_EQ(b.rig.file("ROBOT.TDC").size(), DIRECTIVE_RECORD_SIZE);
  EXPECT_TRUE(b.console.errors.empty());
}

TEST(DirectiveFile, AFailedSaveOfEitherFileKeepsBoth) {
  FileBench b;
  b.teach();
  compileSmallProgram(b.k);
  b.rig.writeFile("ROBOT.TRA", "old points");
  // The points alone could be written, but this folder blocks the directives. The old .TRA must
  // survive, so that points and directives of different saves never form a pair.
  std::filesystem::create_directory(b.rig.scratch.path() / "ROBOT.TDC");
  b.complete(saveTrajectory,
             "robot\ro"
             "x");
  EXPECT_EQ(b.console.errors, (std::vector<std::string>{"Fichier non sauvé : accès refusé. !!!"}));
  EXPECT_EQ(b.rig.file("ROBOT.TRA"), "old points");
}

TEST(DirectiveFile, ATrajectoryIsNotSavedUnderItsDirectivesName) {
  FileBench b;
  b.teach();
  // The directives of AB.TDC would go to AB.TDC as well, and one file would overwrite the other,
  // so the name is refused before anything is written.
  b.complete(saveTrajectory,
             "ab.tdc\r"
             "x");
  EXPECT_EQ(b.console.errors,
            (std::vector<std::string>{"Ce nom est celui du fichier des E/S. !!!"}));
  EXPECT_TRUE(fs::is_empty(b.rig.scratch.path()));
}

TEST(DirectiveFile, IsLoadedWithTheTrajectory) {
  // A separate bench makes the bytes, so the loading benches below start without this program in
  // memory.
  FileBench source;
  source.teach();
  compileSmallProgram(source.k);
  const std::string points = source.saved();
  const std::string program = encodeDirectiveFile(source.k.directives, 2);

  // A missing file and an empty one differ: the empty file clears the table in memory, the missing
  // one leaves it in place, but both end with no program loaded.
  const struct {
    const char* what;
    std::optional<std::string> tdc;  // none: no .TDC file
    bool programLoaded;
    bool tableKept;  // the table in memory before the load stays
    std::vector<std::string> errors;
  } cases[] = {
      {"a compiled program", program, true, false, {}},
      {"an empty file: no program", "", false, false, {}},
      {"no file: the table is kept, unused", std::nullopt, false, true, {}},
      {"bytes the program cannot have written",
       program.substr(1),
       false,
       true,
       {"Fichier ROBOT.TDC illisible : pas d'E/S. !!!"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FileBench b;
    b.rig.writeFile("ROBOT.TRA", points);
    if (c.tdc) b.rig.writeFile("robot.tdc", *c.tdc);
    // Directive 5 lies beyond the two points of the file, so it tells whether the old table was
    // replaced or kept.
    b.k.directives[5].defined = true;  // the table of the trajectory before
    b.k.ioProgram.programLoaded = true;
    // The x is there for the damaged file, whose message waits for a key.
    b.complete(loadTrajectory,
               "robot\r"
               "x");
    EXPECT_EQ(b.k.trajectory.pointCount, 2);
    EXPECT_EQ(b.k.ioProgram.programLoaded, c.programLoaded);
    EXPECT_EQ(b.k.directives[5].defined, c.tableKept);
    EXPECT_EQ(b.k.directives[1].defined, c.programLoaded);
    if (c.programLoaded) {
      EXPECT_EQ(encodeDirectiveFile(b.k.directives, 2), program);
    }
    EXPECT_EQ(b.console.errors, c.errors);
  }
}

TEST(DirectiveFile, BothMessagesOfADamagedPairAreShown) {
  FileBench b;
  b.rig.writeFile("BAD.TRA", "x\r\n");
  b.rig.writeFile("BAD.TDC", "?");
  b.complete(loadTrajectory,
             "bad\r"
             "xy");
  EXPECT_EQ(b.console.errors, (std::vector<std::string>{
                                  "Ligne 1 illisible : valeur lue comme 0. !!!",
                                  "Fichier BAD.TDC illisible : pas d'E/S. !!!",
                              }));
  // The x is used up by the first message; the y dismisses the second and is left, as after any
  // error line.
  EXPECT_EQ(b.console.keysLeft(), 1u);
}

}  // namespace
}  // namespace korva
