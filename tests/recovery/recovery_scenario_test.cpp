// The copies as a class meets them: unsaved work offered back at the next
// start and taken (O) or dropped (N), the copy gone once the work is in a
// file, copies that cannot be trusted put aside, the program text's copy
// in the editor, and not one screen changed when there is nothing to offer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "files/tra_file.h"
#include "files/trajectory_copy.h"
#include "ioprog/tdc_file.h"
#include "recovery_rig.h"

namespace korva {
namespace {

using test::RecoveryRig;
using test::ScratchDirectory;
using test::TO_MAIN_MENU;

const std::string THREE_POINTS =
    keys::f(1) + "1" + keys::f(3) + "2" + keys::f(3) + "3" + keys::ESC;  // teaching
const std::string COMPILE_IO = keys::f(6) + keys::f(2);
const std::string IO_TEXT = "\"Essai\"\n.1 [ TEMPO 3 ; S0 ]\n";
const std::string AFTER_COMPILE = "IO.TXT" + keys::ENTER + keys::ENTER + keys::ESC;

std::vector<std::string> screensAtKeyWaits(test::Rig& rig) {
  std::vector<std::string> screens;
  rig.atKeyWait = [&] {
    std::string all;
    for (int r = 1; r <= 25; ++r) all += rig.row(r) + "\n";
    screens.push_back(all);
  };
  rig.run();
  return screens;
}

TEST(RecoveryScenario, WithoutACopyNoScreenChanges) {
  // Teach, save, teach again, edit a text and quit without saving either.
  const std::string keys = TO_MAIN_MENU + THREE_POINTS + keys::f(4) + keys::f(2) + "robot" +
                           keys::ENTER + keys::f(1) + "O" + "4" + keys::ESC + keys::f(6) +
                           keys::f(1) + "p.txt" + keys::ENTER + keys::ENTER + "si" + "\x0bq" + "N";
  const std::string after = keys::ESC + keys::ESC + "O";
  ScratchDirectory plainWork;
  test::RigOptions plain;
  plain.workingDirectory = plainWork.path();
  test::Rig off(plain);
  off.type(keys);
  off.typeWhenAsked(after);
  ScratchDirectory work;
  ScratchDirectory state;
  RecoveryRig on(work, state);
  on.rig.type(keys);
  on.rig.typeWhenAsked(after);
  const std::vector<std::string> withoutCopies = screensAtKeyWaits(off);
  EXPECT_EQ(screensAtKeyWaits(on.rig), withoutCopies);
  EXPECT_TRUE(on.rig.typedAll());
  // What was left unsaved is there for the next start; the text thrown
  // away with N is not.
  EXPECT_EQ(test::onlyFile(state.path()).filename().string().substr(0, 12), "trajectoire-");
}

struct FirstRun {
  ScratchDirectory work;
  ScratchDirectory state;
  Trajectory taught;
  std::string directives;

  // Three points and a compiled program, and a quit that confirms it.
  FirstRun() {
    RecoveryRig first(work, state);
    first.rig.writeFile("IO.TXT", IO_TEXT);
    first.rig.type(TO_MAIN_MENU + THREE_POINTS + COMPILE_IO);
    first.rig.typeWhenAsked(AFTER_COMPILE + test::QUIT);
    EXPECT_EQ(first.rig.run(), 0);
    EXPECT_TRUE(first.rig.korva.ioProgram.programLoaded);
    taught = first.rig.korva.trajectory;
    directives = encodeDirectiveFile(first.rig.korva.directives, taught.pointCount);
  }
};

TEST(RecoveryScenario, OTakesBackTheTrajectoryAndItsProgramAsALoadWould) {
  FirstRun first;
  RecoveryRig next(first.work, first.state);
  size_t tracedAtTheOffer = 0;
  std::string barAfterTheAnswer;
  next.rig.atKeyWait = [&] {
    if (next.rig.row(MESSAGE_ROW).find("retrouvée") != std::string::npos)
      tracedAtTheOffer = next.rig.trace.size();
    else if (tracedAtTheOffer != 0 && barAfterTheAnswer.empty())
      barAfterTheAnswer = next.rig.row(MESSAGE_ROW - 1);
  };
  next.rig.type(TO_MAIN_MENU + "O" + test::QUIT);
  EXPECT_EQ(next.rig.run(), 0);
  EXPECT_TRUE(next.rig.console.showedMessage(test::offerLine(3)));
  const Korva& k = next.rig.korva;
  EXPECT_EQ(encodeTrajectoryFile(k.trajectory), encodeTrajectoryFile(first.taught));
  EXPECT_TRUE(k.ioProgram.programLoaded);
  EXPECT_EQ(encodeDirectiveFile(k.directives, 3), first.directives);
  // The arm stays on the reference: nothing reached the ports after the offer.
  EXPECT_EQ(next.rig.trace.size(), tracedAtTheOffer);
  // The main menu is back once answered.
  EXPECT_NE(barAfterTheAnswer.find("Apprentissage"), std::string::npos);
  // Still in no file, the copy stays; a save clears it.
  EXPECT_EQ(test::filesIn(first.state.path()), 1u);

  RecoveryRig saving(first.work, first.state);
  saving.rig.type(TO_MAIN_MENU + "O" + keys::f(4) + keys::f(2) + "robot" + keys::ENTER +
                  test::QUIT);
  EXPECT_EQ(saving.rig.run(), 0);
  EXPECT_EQ(saving.rig.file("ROBOT.TRA"), encodeTrajectoryFile(first.taught));
  EXPECT_EQ(saving.rig.file("ROBOT.TDC"), first.directives);
  EXPECT_EQ(test::filesIn(first.state.path()), 0u);
}

TEST(RecoveryScenario, TheStatusRowSaysTheWorkWasTakenBackAndIsStillUnsaved) {
  FirstRun first;
  RecoveryRig next(first.work, first.state);
  next.rig.console.setRows(SCREEN_ROWS);
  std::vector<std::string> rows;
  next.rig.atKeyWait = [&] { rows.push_back(test::trimmed(next.rig.row(STATUS_ROW_NUMBER))); };
  next.rig.type(TO_MAIN_MENU + "O" + test::QUIT);
  EXPECT_EQ(next.rig.run(), 0);
  EXPECT_NE(std::find(rows.begin(), rows.end(), "Repris : sans nom, 3 points, modifiée  │  simulé"),
            rows.end());
}

TEST(RecoveryScenario, NRemovesTheCopyAndTheNextStartAsksNothing) {
  FirstRun first;
  RecoveryRig next(first.work, first.state);
  next.rig.type(TO_MAIN_MENU + "N" + test::QUIT);
  EXPECT_EQ(next.rig.run(), 0);
  EXPECT_TRUE(next.rig.console.showedMessage(test::offerLine(3)));
  EXPECT_FALSE(next.rig.korva.trajectory.hasTrajectory());
  EXPECT_EQ(test::filesIn(first.state.path()), 0u);

  RecoveryRig third(first.work, first.state);
  // An Esc typed ahead would stop the homing.
  third.rig.type(TO_MAIN_MENU);
  third.rig.typeWhenAsked(test::QUIT);
  EXPECT_EQ(third.rig.run(), 0);
  for (const auto& shown : third.rig.console.shown)
    EXPECT_EQ(shown.message.find("retrouvée"), std::string::npos) << shown.message;
}

TEST(RecoveryScenario, ALoadOrASaveLeavesNoCopyUntilTheNextChange) {
  ScratchDirectory work;
  ScratchDirectory state;
  RecoveryRig run(work, state);
  Trajectory saved;
  saved.pointCount = 1;
  saved.points[1].steps = {40, 0, 0, 0, 0, 0};
  run.rig.writeFile("ROBOT.TRA", encodeTrajectoryFile(saved));
  std::vector<size_t> copies;
  run.rig.atKeyWait = [&] { copies.push_back(test::filesIn(state.path())); };
  // Teach (a copy), then load the file over it (none).
  run.rig.type(TO_MAIN_MENU + THREE_POINTS + keys::f(4) + keys::f(3) + "O" + "robot" + keys::ENTER);
  EXPECT_EQ(run.rig.run(), -1);
  EXPECT_EQ(copies.back(), 0u);
  EXPECT_EQ(run.rig.korva.trajectory.pointCount, 1);
  EXPECT_NE(std::find(copies.begin(), copies.end(), 1u), copies.end());
}

TEST(RecoveryScenario, ACopyThatCannotBeTrustedIsPutAsideWithOneLine) {
  const std::string other = encodeTrajectoryCopy({"/another/folder", 0, "", "0\r\n", ""});
  const struct {
    const char* what;
    std::string bytes;
    const char* line;
  } cases[] = {
      {"newer", "KORVA-RECOVERY 2 trajectory\nfolder 3\n...",
       "Copie de secours d'une version plus récente, mise de côté. !!!"},
      {"truncated", other.substr(0, other.size() / 2),
       "Copie de secours endommagée, mise de côté. !!!"},
      {"another folder", other, "Copie de secours d'un autre dossier, mise de côté. !!!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory work;
    ScratchDirectory state;
    const std::string name = trajectoryCopyName(folderIdentity(work.path()));
    std::ofstream(state.path() / name, std::ios::binary) << c.bytes;
    // An older copy put aside keeps its name.
    std::ofstream(state.path() / (name + ".mise-de-cote-1")) << "older";
    RecoveryRig next(work, state);
    next.rig.type(TO_MAIN_MENU + keys::ENTER + test::QUIT);
    EXPECT_EQ(next.rig.run(), 0);
    EXPECT_EQ(next.rig.console.errors, std::vector<std::string>{c.line});
    EXPECT_FALSE(next.rig.korva.trajectory.hasTrajectory());
    EXPECT_FALSE(std::filesystem::exists(state.path() / name));
    std::ifstream aside(state.path() / (name + ".mise-de-cote-2"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), c.bytes);
  }
}

// The editor's text: typed, left without saving, offered when the text is
// opened again.
struct TextRun {
  ScratchDirectory work;
  ScratchDirectory state;
  std::string textQuestionRow;
  std::string editorFirstLine;

  // Runs the keys after the trajectory's offer (taken) and an open of
  // P.TXT, noting the status line's question and the editor's first line
  // when the session ends.
  int openText(const std::string& keys, const std::string& after) {
    RecoveryRig run(work, state);
    run.rig.atKeyWait = [&] {
      const std::string status = run.rig.screen.text(22, 2, 78);
      if (status.find("retrouvé") != std::string::npos) textQuestionRow = test::trimmed(status);
      editorFirstLine = test::trimmed(run.rig.screen.text(4, 2, 78));
    };
    run.rig.type(TO_MAIN_MENU + "O" + keys::f(6) + keys::f(1) + "p.txt" + keys::ENTER +
                 keys::ENTER + keys);
    run.rig.typeWhenAsked(after);
    return run.rig.run();
  }
};

constexpr char TEXT_QUESTION[] = "Texte non sauvegardé retrouvé. Le reprendre ? (O/N)";

// A point taught, then "tempo 5" typed into P.TXT and the editor left
// with leave; the keys running out there are a kill.
int typeText(TextRun& text, const std::string& leave, const std::string& after) {
  RecoveryRig first(text.work, text.state);
  first.rig.type(TO_MAIN_MENU + keys::f(1) + "1" + keys::ESC + keys::f(6) + keys::f(1) + "p.txt" +
                 keys::ENTER + keys::ENTER + "tempo 5" + leave);
  first.rig.typeWhenAsked(after);
  return first.rig.run();
}

TEST(RecoveryScenario, AnUnsavedTextIsOfferedWhenItIsOpenedAgain) {
  for (const bool takeIt : {true, false}) {
    SCOPED_TRACE(takeIt ? "O" : "N");
    TextRun text;
    EXPECT_EQ(typeText(text, "", ""), -1);
    EXPECT_FALSE(std::filesystem::exists(text.work.path() / "P.TXT"));
    EXPECT_EQ(test::filesIn(text.state.path()), 2u);
    // O: the text comes back to be saved; N: the file's text, and the copy goes.
    EXPECT_EQ(text.openText(takeIt ? "O" : "N", ""), -1);
    EXPECT_EQ(text.textQuestionRow, TEXT_QUESTION);
    EXPECT_EQ(text.editorFirstLine, takeIt ? "TEMPO 5" : "");
    EXPECT_EQ(test::filesIn(text.state.path()), takeIt ? 2u : 1u);
  }
}

// N to the save question throws the changes away for good; a kill before
// the answer keeps them, as a kill while typing does.
TEST(RecoveryScenario, OnlyAKillLeavesTheTextToOfferAgain) {
  const struct {
    const char* what;
    std::string leave;
    std::string after;
    int exit;
    bool offered;
  } cases[] = {
      {"killed while typing", "", "", -1, true},
      {"killed at the save question", "\x0bq", "", -1, true},
      {"N to the save question", "\x0bqN", keys::ESC + test::QUIT, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TextRun text;
    EXPECT_EQ(typeText(text, c.leave, c.after), c.exit);
    EXPECT_EQ(test::filesIn(text.state.path()), c.offered ? 2u : 1u);
    EXPECT_EQ(text.openText(c.offered ? "O" : "", ""), -1);
    EXPECT_EQ(text.textQuestionRow, c.offered ? TEXT_QUESTION : "");
    EXPECT_EQ(text.editorFirstLine, c.offered ? "TEMPO 5" : "");
  }
}

TEST(RecoveryScenario, ASavedTextLeavesNoCopy) {
  TextRun text;
  {
    RecoveryRig first(text.work, text.state);
    first.rig.type(TO_MAIN_MENU + keys::f(1) + "1" + keys::ESC + keys::f(6) + keys::f(1) + "p.txt" +
                   keys::ENTER + keys::ENTER + "tempo 5");
    // The keys run out while the editor waits: the change is copied once
    // its interval has passed, without another key.
    EXPECT_EQ(first.rig.run(), -1);
  }
  EXPECT_EQ(text.openText("O" + std::string("\x0b") + "d", keys::ESC + test::QUIT), 0);
  EXPECT_EQ(text.textQuestionRow, TEXT_QUESTION);
  std::ifstream saved(text.work.path() / "P.TXT", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), "TEMPO 5");
  // Only the trajectory's copy is left.
  EXPECT_EQ(test::onlyFile(text.state.path()).filename().string().substr(0, 12), "trajectoire-");
}

}  // namespace
}  // namespace korva

namespace korva {
namespace {

// The copy left in the state folder, decoded: its .TRA bytes, or "" when
// there is none.
std::string copiedTrajectory(const ScratchDirectory& work, const ScratchDirectory& state) {
  const std::string folder = folderIdentity(work.path());
  std::ifstream in(state.path() / trajectoryCopyName(folder), std::ios::binary);
  if (!in) return "";
  const auto decoded =
      decodeTrajectoryCopy(std::string(std::istreambuf_iterator<char>(in), {}), folder);
  EXPECT_EQ(decoded.fault, CopyFault::NONE);
  return decoded.copy.traBytes;
}

// Each change the test mode makes to a loaded trajectory leaves a copy of
// what it made; walking along it with its program (which notes where each
// step came from) changes nothing taught and leaves none.
TEST(RecoveryScenario, EveryChangeInTheTestModeIsCopied) {
  const std::string toPoint2 = keys::f(2) + keys::f(2) + keys::f(2);  // without the I/O, two steps
  const struct {
    const char* what;
    std::string keys;
    bool copied;
  } cases[] = {
      {"walked forward and back", toPoint2 + keys::f(2) + keys::f(1), false},
      {"point 2 deleted", toPoint2 + keys::f(4) + keys::f(2) + "O", true},
      {"a point inserted after 2", toPoint2 + keys::f(4) + keys::f(3) + "a" + keys::ESC, true},
      {"the trajectory speed", toPoint2 + keys::f(4) + keys::f(1) + "20" + keys::ENTER, true},
      {"the loop-back point", toPoint2 + keys::f(3) + "2" + keys::ENTER, true},
  };
  Trajectory file;
  file.pointCount = 3;
  for (int16_t p = 1; p <= 3; ++p)
    file.points[p].steps = {static_cast<int16_t>(20 * p), 0, 0, 0, 0, 0};
  DirectiveTable program{};
  program[1].defined = true;
  program[1].tempo = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory work;
    ScratchDirectory state;
    RecoveryRig run(work, state);
    run.rig.writeFile("ROBOT.TRA", encodeTrajectoryFile(file));
    run.rig.writeFile("ROBOT.TDC", encodeDirectiveFile(program, 3));
    run.rig.type(TO_MAIN_MENU + keys::f(4) + keys::f(3) + "robot" + keys::ENTER);
    run.rig.typeEachWhenAsked(c.keys);
    EXPECT_EQ(run.rig.run(), -1);  // at a key wait, the keys used up
    EXPECT_TRUE(run.rig.korva.ioProgram.programLoaded);
    EXPECT_EQ(copiedTrajectory(work, state),
              c.copied ? encodeTrajectoryFile(run.rig.korva.trajectory) : "");
  }
}

}  // namespace
}  // namespace korva

namespace korva {
namespace {

// A copy that cannot be written is said once at the main menu; the work
// goes on, and nothing is written where it could be read by others.
TEST(RecoveryScenario, ACopyThatCannotBeWrittenIsSaidOnce) {
  ScratchDirectory work;
  ScratchDirectory scratch;
  test::RigOptions options;
  options.workingDirectory = work.path();
  test::Rig rig(options);
  std::ofstream(scratch.path() / "not-a-folder") << "x";
  enableRecovery(rig.korva.recovery, scratch.path() / "not-a-folder", work.path());
  rig.type(TO_MAIN_MENU + THREE_POINTS + keys::ENTER + keys::f(1) + "O" + "1" + keys::ESC +
           test::QUIT);
  EXPECT_EQ(rig.run(), 0);
  EXPECT_EQ(rig.console.errors,
            std::vector<std::string>{
                "Copie de secours impossible : dossier des copies introuvable. !!!"});
  EXPECT_EQ(rig.korva.trajectory.pointCount, 1);
}

// How a copy got where the user's copies are read, and what the next
// start says of it.
struct Planting {
  const char* what;
  // What the folder becomes, its copy (when there is one) already there.
  std::function<void(const std::filesystem::path& state, const std::filesystem::path& copy)> plant;
  const char* line;
  bool setAside;  // else left untouched
};

// With a whole copy of this folder's work planted (or none), a start that
// teaches one point and quits: the copy is never offered nor loaded, one
// line says why, and nothing new is written where others could read it.
void startWithPlanted(const Planting& c, bool withCopy) {
  SCOPED_TRACE(std::string(c.what) + (withCopy ? "" : ", no copy"));
  ScratchDirectory work;
  ScratchDirectory state;
  const std::string folder = folderIdentity(work.path());
  const std::filesystem::path copy = state.path() / trajectoryCopyName(folder);
  Trajectory planted;
  planted.pointCount = 5;
  const std::string bytes = encodeTrajectoryCopy(
      {folder, 5, "ROBOT", encodeTrajectoryFile(planted), encodeDirectiveFile({}, 5)});
  ASSERT_EQ(decodeTrajectoryCopy(bytes, folder).fault, CopyFault::NONE);
  if (withCopy) std::ofstream(copy, std::ios::binary) << bytes;
  RecoveryRig next(work, state);
  c.plant(state.path(), copy);
  // A point taught after it: the folder is not used, and said so once.
  next.rig.type(TO_MAIN_MENU + (withCopy ? keys::ENTER : "") + keys::f(1) + "1" + keys::ESC +
                keys::ENTER + test::QUIT);
  EXPECT_EQ(next.rig.run(), 0);
  EXPECT_EQ(next.rig.console.errors, std::vector<std::string>{c.line});
  EXPECT_EQ(next.rig.korva.trajectory.pointCount, 1);
  EXPECT_EQ(next.rig.korva.fileMenu.trajectoryFileName, "");
  if (!withCopy) {
    EXPECT_EQ(test::filesIn(state.path()), 0u);
    return;
  }
  const std::string left = c.setAside ? copy.string() + ".mise-de-cote-1" : copy.string();
  std::ifstream in(left, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
}

constexpr char OPEN_FOLDER_LINE[] =
    "Copie de secours dans un dossier ouvert à d'autres, laissée sans reprise. !!!";
constexpr char OPEN_FOLDER_WRITE[] =
    "Copie de secours impossible : dossier des copies ouvert à d'autres. !!!";

TEST(RecoveryScenario, NothingIsTakenFromOrWrittenToAFolderOthersMayWrite) {
  const Planting cases[] = {
      {"a folder its group may write",
       [](const auto& state, const auto&) {
         std::filesystem::permissions(state, std::filesystem::perms::group_write,
                                      std::filesystem::perm_options::add);
       },
       OPEN_FOLDER_LINE, false},
      {"a folder anyone may write",
       [](const auto& state, const auto&) {
         std::filesystem::permissions(
             state, std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
       },
       OPEN_FOLDER_LINE, false},
  };
  for (const Planting& c : cases) {
    startWithPlanted(c, true);
    startWithPlanted({c.what, c.plant, OPEN_FOLDER_WRITE, false}, false);
  }
}

// The editor's copy planted beside them: offered only in the user's own
// folder.
TEST(RecoveryScenario, APlantedTextIsOfferedOnlyFromAPrivateFolder) {
  const struct {
    const char* what;
    std::filesystem::perms added;
    std::string afterTeaching;  // the key that ends the write's line
    const char* status;
  } cases[] = {
      {"private", std::filesystem::perms::none, "", TEXT_QUESTION},
      {"its group may write", std::filesystem::perms::group_write, keys::ENTER,
       "Copie du texte dans un dossier ouvert à d'autres, laissée sans reprise."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory work;
    ScratchDirectory state;
    const std::string folder = folderIdentity(work.path());
    const std::filesystem::path copy = state.path() / textCopyName(folder, "P.TXT");
    const std::string bytes = encodeTextCopy({folder, "P.TXT", "TEMPO 9"});
    std::ofstream(copy, std::ios::binary) << bytes;
    RecoveryRig run(work, state);
    std::filesystem::permissions(state.path(), c.added, std::filesystem::perm_options::add);
    std::vector<std::string> statuses;
    run.rig.atKeyWait = [&] { statuses.push_back(test::trimmed(run.rig.screen.text(22, 2, 78))); };
    // N to the question, or the key that ends the line.
    run.rig.type(TO_MAIN_MENU + keys::f(1) + "1" + keys::ESC + c.afterTeaching + keys::f(6) +
                 keys::f(1) + "p.txt" + keys::ENTER + keys::ENTER + "N");
    EXPECT_EQ(run.rig.run(), -1);
    // The line, its prompt cut at the screen's edge.
    EXPECT_TRUE(std::any_of(statuses.begin(), statuses.end(), [&](const std::string& line) {
      return line.starts_with(c.status);
    })) << testing::PrintToString(statuses);
    EXPECT_EQ(test::trimmed(run.rig.screen.text(4, 2, 78)), "");
    EXPECT_EQ(std::filesystem::exists(copy), c.added != std::filesystem::perms::none);
  }
}

TEST(RecoveryScenario, AnotherUsersCopyOrFolderIsNeverTaken) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  const auto giveAway = [](const std::filesystem::path& p) {
    EXPECT_EQ(::chown(p.c_str(), test::ANOTHER_USER, test::ANOTHER_USER), 0) << p;
  };
  startWithPlanted(
      {"a copy of another user's", [&](const auto&, const auto& copy) { giveAway(copy); },
       "Copie de secours d'un autre utilisateur, mise de côté. !!!", true},
      true);
  const Planting theirs{
      "another user's folder", [&](const auto& state, const auto&) { giveAway(state); },
      "Copie de secours dans le dossier d'un autre, laissée sans reprise. !!!", false};
  startWithPlanted(theirs, true);
  startWithPlanted(
      {theirs.what, theirs.plant,
       "Copie de secours impossible : dossier des copies d'un autre utilisateur. !!!", false},
      false);
}

}  // namespace
}  // namespace korva
