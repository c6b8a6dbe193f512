/*
 * Drives the six-field coordinate form with typed keys and checks both what it returns and what it
 * leaves on the screen. Values are queued before the call, each ended by Enter, and reach the
 * target in the order x, y, z, hand angle, wrist angle, opening. A value out of range makes the
 * same field ask again. The caller's target changes only when the form is completed; Esc at a
 * field keeps the earlier one.
 */
#include "cartesian/coordinate_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/frame.h"
#include "screen/screen_fixture.h"

namespace korva {
namespace {

using test::ScreenTest;

// Each value followed by Enter.
std::string entered(const std::vector<std::string>& values) {
  std::string keys;
  for (const std::string& v : values) keys += v + keys::ENTER;
  return keys;
}

// Six different values, none of them typed in these tests, so a field that was overwritten or
// swapped cannot go unnoticed.
const CartesianTarget EARLIER{11, 22, 33, 44, 55, 66};

bool sameTarget(const CartesianTarget& a, const CartesianTarget& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.handAngle == b.handAngle &&
         a.wristAngle == b.wristAngle && a.opening == b.opening;
}

TEST_F(ScreenTest, CoordinateFormAcceptsItsBoundsAndAsksAgainBeyondThem) {
  // Per field: one below its lowest, one above its highest, both asked
  // again, then the bound itself.
  const struct {
    const char* what;
    std::vector<std::string> keys;
    CartesianTarget expected;
  } cases[] = {
      {"lowest",
       {"-401", "401", "-400", "-401", "401", "-400", "-1", "701", "0", "-47", "137", "-46", "-91",
        "91", "-90", "-301", "5601", "-300"},
       {-400, -400, 0, -46, -90, -300}},
      {"highest",
       {"-401", "401", "400", "-401", "401", "400", "-1", "701", "700", "-47", "137", "136", "-91",
        "91", "90", "-301", "5601", "5600"},
       {400, 400, 700, 136, 90, 5600}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    k.cartesian.target = EARLIER;
    rig.type(entered(c.keys));
    EXPECT_TRUE(enterCartesianTarget(k, k.cartesian.target));
    EXPECT_TRUE(sameTarget(k.cartesian.target, c.expected));
    EXPECT_EQ(rig.console.keysLeft(), 0u);
  }
}

TEST_F(ScreenTest, CoordinateFormStartsBlankAndGivesBackTheWholeScreen) {
  // Row 6 lies between the X and Y fields, where the form writes nothing itself, so only clearing
  // the area removes this text.
  writeAt(k, 30, 6, "left from an earlier form", colour::LIGHT_GREY, colour::BLACK);
  rig.type(entered({"120", "-250", "135", "90", "-30", "2000"}));
  enterCartesianTarget(k, k.cartesian.target);

  EXPECT_TRUE(sameTarget(k.cartesian.target, {120, -250, 135, 90, -30, 2000}));
  EXPECT_EQ(text(6, 20, 60), std::string(60, ' '));
  // Labels at column 2 of the form (screen column 21), numbers right-aligned
  // in their six-column fields.
  EXPECT_EQ(text(5, 21, 10), "X =    120");
  // Four columns of label, then the six-column field: -250 gets two spaces in front.
  EXPECT_EQ(text(7, 21, 10), "Y =   -250");
  EXPECT_EQ(text(9, 21, 10), "Z =    135");
  EXPECT_EQ(text(12, 21, 50), "Angle de la main  ( 0: Vert.  90: Horiz.) :     90");
  EXPECT_EQ(text(14, 21, 50), "Angle du poignet       ( -90  < x < +90 ) :    -30");
  EXPECT_EQ(text(16, 21, 50), "Ouverture de la main ( -300 < x <  5600 ) :   2000");
  EXPECT_EQ(screen.window(), MAIN_WINDOW);
  EXPECT_EQ(screen.cursorShape(), (CursorShape{CURSOR_OFF_CELL, CURSOR_OFF_CELL}));
  expectColoursRestored();
}

TEST_F(ScreenTest, EscAtAnyFieldOfTheCoordinateFormKeepsTheEarlierTarget) {
  const std::vector<std::string> values = {"100", "200", "300", "40", "50", "60"};
  // The screen rows of the fields after the one Esc was pressed in.
  const int labelRows[] = {5, 7, 9, 12, 14, 16};
  for (size_t field = 0; field < values.size(); ++field) {
    SCOPED_TRACE(field);
    // Esc leaves CARTESIAN_WINDOW selected, as checked below, so each pass has to put the main
    // window back to start like the first one.
    screen.setWindow(MAIN_WINDOW);
    k.cartesian.target = EARLIER;
    // Fills the fields before this one, then types 12 without Enter and presses Esc. For field 2
    // that is 100, 200, then the unfinished 12: neither the finished values nor the partial one
    // may reach the target.
    rig.type(entered({values.begin(), values.begin() + field}) + "12" + keys::ESC);
    EXPECT_FALSE(enterCartesianTarget(k, k.cartesian.target));

    EXPECT_TRUE(k.lastKey().isEsc());
    EXPECT_TRUE(sameTarget(k.cartesian.target, EARLIER));
    EXPECT_EQ(screen.window(), CARTESIAN_WINDOW);
    for (size_t later = field + 1; later < values.size(); ++later)
      EXPECT_EQ(test::trimmed(text(labelRows[later], 20, 60)), "") << "field " << later << " asked";
  }
}

}  // namespace
}  // namespace korva
