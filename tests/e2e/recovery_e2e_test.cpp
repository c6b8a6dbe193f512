// The built program killed with SIGKILL in the middle of a teaching, in a
// real terminal, and started again in the same folder: the points taught
// are offered back. A copy planted in a folder others may write is not.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <iterator>

#include "e2e/terminal_session.h"
#include "files/tra_file.h"
#include "files/trajectory_copy.h"
#include "ioprog/tdc_file.h"
#include "platform/os/recovery_folder.h"

namespace korva {
namespace {

using test::Launch;
using test::ScratchDirectory;
using test::TerminalSession;

// The program in the working folder given, its copies in state.
Launch inFolder(const ScratchDirectory& work, const ScratchDirectory& state) {
  std::filesystem::permissions(state.path(), std::filesystem::perms::owner_all);
  Launch launch;
  launch.variables = "KORVA_RECOVERY=" + test::shellQuoted(state.path().string());
  launch.environment = "cd " + test::shellQuoted(work.path().string()) + " || exit 1\n";
  return launch;
}

// Gives -1 on any fault the decoder reports, so a poll for a count simply tries again.
int16_t pointsCopied(const ScratchDirectory& work, const ScratchDirectory& state) {
  const std::string folder = folderIdentity(work.path());
  std::ifstream in(state.path() / trajectoryCopyName(folder), std::ios::binary);
  const auto decoded =
      decodeTrajectoryCopy(std::string(std::istreambuf_iterator<char>(in), {}), folder);
  return decoded.fault == CopyFault::NONE ? decoded.copy.pointCount : -1;
}

TEST(RecoveryEndToEnd, ThePointsTaughtBeforeAKillAreOfferedAtTheNextStart) {
  if (!test::tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  ScratchDirectory work;
  ScratchDirectory state;
  {
    TerminalSession s(80, 25, inFolder(work, state));
    ASSERT_SHOWN(s, "C O M M A N D E    D U    R O B O T");
    s.send("Enter");
    ASSERT_SHOWN(s, "I N I T I A L I S A T I O N");
    s.send("F1");
    ASSERT_SHOWN(s, "M E N U   P R I N C I P A L");
    s.send("F1");
    for (int point = 1; point <= 2; ++point) {
      s.send("1");
      s.send("F3");
    }
    // The keys were sent without waiting for the screen, and SIGKILL lets the program write
    // nothing more, so both points must be in the copy first.
    ASSERT_TRUE(test::eventually([&] { return pointsCopied(work, state) == 2; }));
    pid_t pid = 0;
    // Read from work because programPid() looks in the session's own scratch directory. The
    // launching shell execs the program, so this pid is the program's own.
    std::ifstream(work.path() / "korva.pid") >> pid;
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    // 128 + 9, SIGKILL's number, as the shell reports it.
    ASSERT_SHOWN(s, "korva-exit 137");
  }
  // The first session's tmux server is gone by now; only work and state carry over.
  TerminalSession s(80, 25, inFolder(work, state));
  ASSERT_SHOWN(s, "C O M M A N D E    D U    R O B O T");
  s.send("Enter");
  ASSERT_SHOWN(s, "I N I T I A L I S A T I O N");
  s.send("F1");
  ASSERT_SHOWN(s, "Trajectoire non sauvegardée retrouvée (2 points). La reprendre ? (O/N)");
  s.send("O");
  ASSERT_SHOWN(s, " F1 │ Apprentissage ");
  s.send("Escape");
  ASSERT_SHOWN(s, "Sortie du programme.");
  s.send("O");
  ASSERT_SHOWN(s, "korva-exit 0");
}

// What anyone who may write a shared KORVA_RECOVERY could do: a whole copy
// of this folder's work, five points, left for the next start.
TEST(RecoveryEndToEnd, ACopyPlantedInAFolderOthersMayWriteIsNotOffered) {
  if (!test::tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  ScratchDirectory work;
  ScratchDirectory state;
  const std::string folder = folderIdentity(work.path());
  Trajectory planted;
  planted.pointCount = 5;
  const std::string bytes = encodeTrajectoryCopy(
      {folder, 5, "ROBOT", encodeTrajectoryFile(planted), encodeDirectiveFile({}, 5)});
  std::ofstream(state.path() / trajectoryCopyName(folder), std::ios::binary) << bytes;
  Launch launch = inFolder(work, state);
  std::filesystem::permissions(state.path(), std::filesystem::perms::group_write,
                               std::filesystem::perm_options::add);
  TerminalSession s(80, 25, launch);
  ASSERT_SHOWN(s, "C O M M A N D E    D U    R O B O T");
  s.send("Enter");
  ASSERT_SHOWN(s, "I N I T I A L I S A T I O N");
  s.send("F1");
  ASSERT_SHOWN(s, "Copie de secours dans un dossier ouvert à d'autres, laissée sans reprise.");
  s.send("Enter");
  s.send("Escape");
  ASSERT_SHOWN(s, "Sortie du programme.");
  s.send("O");
  ASSERT_SHOWN(s, "korva-exit 0");
  EXPECT_EQ(pointsCopied(work, state), 5);
}

}  // namespace
}  // namespace korva
