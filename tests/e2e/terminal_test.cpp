// The built program in a real terminal (tmux): what it draws, the keys as a
// terminal sends them, and the normal terminal given back at the end.
#include <gtest/gtest.h>
#include <signal.h>

#include "e2e/terminal_session.h"

namespace korva {
namespace {

using test::TerminalSession;
using test::tmuxAvailable;

class TerminalTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  }
};

TEST_F(TerminalTest, StartUpToMainMenuAndEndGivesTheNormalTerminalBack) {
  TerminalSession s(80, 25);
  ASSERT_SHOWN(s, "C O M M A N D E    D U    R O B O T");
  EXPECT_SHOWN(s, "P E D A G O G I Q U E");
  EXPECT_SHOWN(s, "* Sortie sur interface Quendravolisse ($280) *");
  EXPECT_SHOWN(s, "▄▄▄");
  EXPECT_TRUE(s.alternateScreen());
  // DOS red (4) is ANSI red (1): the red and blue bits are swapped.
  std::string coloured = s.screenWithColours();
  size_t box = coloured.find("╔");
  ASSERT_NE(box, std::string::npos) << coloured;
  EXPECT_NE(coloured.rfind("\x1b[31m", box), std::string::npos) << coloured;

  s.send("Enter");
  ASSERT_SHOWN(s, "I N I T I A L I S A T I O N");
  EXPECT_SHOWN(s, " F1 │ Automatique ");
  EXPECT_SHOWN(s, " F2 │ Manuelle ");
  EXPECT_SHOWN(s, " Esc│ Fin ");

  s.send("F1");
  ASSERT_SHOWN(s, "M E N U   P R I N C I P A L");

  s.send("Escape");
  ASSERT_SHOWN(s, "Sortie du programme.");
  s.send("O");
  ASSERT_SHOWN(s, "korva-exit 0");
  EXPECT_SHOWN(s, "tty: icanon echo");
  EXPECT_FALSE(s.alternateScreen());
  std::string normal = s.screen();
  // The lines printed before the full screen are there again, the menu is gone.
  EXPECT_NE(normal.find("Chargement KORVA.EXE ..."), std::string::npos) << normal;
  EXPECT_EQ(normal.find("M E N U"), std::string::npos) << normal;
}

TEST_F(TerminalTest, TooSmallTerminalEndsWithItsSize) {
  TerminalSession s(60, 20);
  ASSERT_SHOWN(s, "korva-exit 1");
  EXPECT_SHOWN(s,
               "KORVA: le terminal doit faire au moins 80 x 24 caractères (actuellement 60 x 20).");
  EXPECT_SHOWN(s, "tty: icanon echo");
  EXPECT_FALSE(s.alternateScreen());
}

TEST_F(TerminalTest, ShrinkingShowsTheSizeUntilEnlargedThenRedraws) {
  TerminalSession s(80, 25);
  ASSERT_SHOWN(s, "C O M M A N D E    D U    R O B O T");
  s.resize(70, 20);
  ASSERT_SHOWN(s, "Terminal trop petit : 70 x 20.");
  EXPECT_EQ(s.screen().find("C O M M A N D E"), std::string::npos) << s.screen();
  s.resize(80, 24);
  ASSERT_SHOWN(s, "C O M M A N D E    D U    R O B O T");
  EXPECT_EQ(s.screen().find("trop petit"), std::string::npos) << s.screen();
}

TEST_F(TerminalTest, TerminationSignalGivesTheTerminalBack) {
  TerminalSession s(80, 25);
  ASSERT_SHOWN(s, "C O M M A N D E    D U    R O B O T");
  ASSERT_TRUE(s.alternateScreen());
  pid_t pid = s.programPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  // The shell reports the signal: 128 + SIGTERM.
  ASSERT_SHOWN(s, "korva-exit 143");
  EXPECT_SHOWN(s, "tty: icanon echo");
  EXPECT_FALSE(s.alternateScreen());
}

}  // namespace
}  // namespace korva
