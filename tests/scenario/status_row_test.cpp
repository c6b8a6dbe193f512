// The status row on row 25: what it says through a lesson (start, a point
// taught, a save, a load), and that an 80 x 24 terminal gets none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rig.h"

namespace korva {
namespace {

using test::Rig;
using test::ScratchDirectory;

const std::string TO_MAIN_MENU = keys::ENTER + keys::f(1);  // keep the card, automatic reference
// The parallel port has no sensors: the reference is by hand, ended at once.
const std::string BY_HAND_ON_THE_PARALLEL_PORT = keys::shiftF(1) + keys::f(3);
const std::string TEACH_TWO_POINTS = keys::f(1) + "1" + keys::f(3) + "2" + keys::f(3) + keys::ESC;
const std::string SAVE_TO_A = keys::f(4) + keys::f(2) + "a:lecon" + keys::ENTER;
const std::string END = keys::ESC + keys::ESC + "O";

test::RigOptions withFloppy(const ScratchDirectory& floppy) {
  test::RigOptions o;
  o.drives.a = floppy.path();
  return o;
}

// Row 25 at each key wait, trailing blanks taken off, in order.
std::vector<std::string> rowsAtKeyWaits(Rig& rig, int terminalRows, const std::string& keys) {
  rig.console.setRows(terminalRows);
  std::vector<std::string> rows;
  rig.atKeyWait = [&] { rows.push_back(test::trimmed(rig.row(STATUS_ROW_NUMBER))); };
  rig.type(keys);
  EXPECT_EQ(rig.run(), 0);
  return rows;
}

bool holds(const std::vector<std::string>& rows, const std::string& text) {
  for (const std::string& row : rows)
    if (row == text) return true;
  return false;
}

TEST(StatusRow, FollowsTheWorkThroughALesson) {
  ScratchDirectory floppy;
  Rig rig(withFloppy(floppy));
  const std::vector<std::string> rows =
      rowsAtKeyWaits(rig, SCREEN_ROWS, TO_MAIN_MENU + TEACH_TWO_POINTS + SAVE_TO_A + END);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front(), "sans nom  │  simulé");
  EXPECT_TRUE(holds(rows, "sans nom, modifiée  │  simulé"));
  EXPECT_EQ(rows.back(), "Sauvé : A:LECON.TRA, 3 points  │  simulé");
  // In the bars' colours, over the whole width.
  EXPECT_EQ(rig.screen.at(1, STATUS_ROW_NUMBER).attr, 0x70);
  EXPECT_EQ(rig.screen.at(SCREEN_COLUMNS, STATUS_ROW_NUMBER).attr, 0x70);
}

TEST(StatusRow, ALoadIsConfirmedUntilTheWorkChanges) {
  ScratchDirectory floppy;
  {
    Rig first(withFloppy(floppy));
    rowsAtKeyWaits(first, SCREEN_ROWS, TO_MAIN_MENU + TEACH_TWO_POINTS + SAVE_TO_A + END);
  }
  Rig rig(withFloppy(floppy));
  const std::vector<std::string> rows =
      rowsAtKeyWaits(rig, SCREEN_ROWS,
                     TO_MAIN_MENU + keys::f(4) + keys::f(3) + "a:lecon" + keys::ENTER +  // loaded
                         keys::f(1) + "O" + "3" + keys::f(3) + keys::ESC +  // taught anew
                         END);
  EXPECT_TRUE(holds(rows, "Chargé : A:LECON.TRA, 3 points  │  simulé"));
  EXPECT_EQ(rows.back(), "A:LECON.TRA, modifiée  │  simulé");
}

TEST(StatusRow, ShowsTheViewsAddressAndNothingAtTwentyFourRows) {
  ScratchDirectory floppy;
  const std::string viewUrl = "http://192.168.1.20:8080/?t=0123456789abcdef0123456789abcdef";
  {
    Rig rig(withFloppy(floppy));
    rig.korva.statusRow.viewAddress = viewUrl;
    const std::vector<std::string> rows = rowsAtKeyWaits(rig, SCREEN_ROWS, TO_MAIN_MENU + END);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), "sans nom  │  " + viewUrl) << "the arm makes room for the address";
  }
  Rig rig(withFloppy(floppy));
  rig.korva.statusRow.viewAddress = viewUrl;
  const std::string dosRow = test::trimmed(rig.row(STATUS_ROW_NUMBER));
  for (const std::string& row :
       rowsAtKeyWaits(rig, MIN_TERMINAL_ROWS, TO_MAIN_MENU + TEACH_TWO_POINTS + SAVE_TO_A + END))
    EXPECT_EQ(row, dosRow);
  EXPECT_EQ(rig.screen.at(1, STATUS_ROW_NUMBER).attr, 0x07);
}

// The card and the parallel port behind the port device are told apart by
// the port the splash chose; the other backends name themselves.
TEST(StatusRow, NamesTheArmByItsBackend) {
  const struct {
    const char* name;
    PortBackend backend;
    std::string toMainMenu;
    const char* arm;
  } cases[] = {
      {"simulated", PortBackend::Sim, TO_MAIN_MENU, "simulé"},
      {"card", PortBackend::Raw, TO_MAIN_MENU, "carte $280"},
      {"parallel port", PortBackend::Raw, BY_HAND_ON_THE_PARALLEL_PORT, "port parallèle"},
      {"ppdev", PortBackend::Ppdev, BY_HAND_ON_THE_PARALLEL_PORT, "port parallèle"},
      {"bridge board", PortBackend::Bridge, TO_MAIN_MENU, "pont USB"},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.korva.statusRow.motorBackend = c.backend;
    const std::vector<std::string> rows = rowsAtKeyWaits(rig, SCREEN_ROWS, c.toMainMenu + END);
    ASSERT_FALSE(rows.empty()) << c.name;
    EXPECT_EQ(rows.back(), std::string("sans nom  │  ") + c.arm) << c.name;
  }
}

}  // namespace
}  // namespace korva
