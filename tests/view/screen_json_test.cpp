/*
 * Draws on a Screen, freezes it as a ScreenFrame and reads back the JSON made from it. The whole
 * form lists rows and attributes as arrays; the other form holds the rows that changedRows finds
 * between two frames.
 */
#include "view/screen_json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace korva {
namespace {

TEST(ScreenJson, HoldsEveryRowInUnicodeAndEveryCellsAttribute) {
  Screen screen;
  screen.setTextColor(14);
  screen.setTextBackground(1);
  screen.gotoXY(3, 2);
  screen.write("É┌─┐");
  // Blink sets the top bit: background 1 and colour 12 make 0x1C, and with 0x80 the 0x9C expected
  // below.
  screen.setTextColor(12 + 16);  // blinking light red
  screen.write("!");
  screen.gotoXY(1, 3);
  screen.writeBytes(std::string(1, '\0'));  // a blank on the terminal
  const auto json = nlohmann::json::parse(screenJson(ScreenFrame::of(screen)));

  ASSERT_EQ(json["rows"].size(), size_t(SCREEN_ROWS));
  ASSERT_EQ(json["attrs"].size(), size_t(SCREEN_ROWS));
  // Two blanks and five characters fill 7 columns, leaving 73 blanks. Columns are counted in
  // characters, though É and the lines take several bytes.
  EXPECT_EQ(json["rows"][1].get<std::string>(), "  É┌─┐!" + std::string(80 - 7, ' '));
  EXPECT_EQ(json["rows"][2].get<std::string>(), std::string(80, ' '));
  EXPECT_EQ(json["attrs"][1][0], 0x07);
  EXPECT_EQ(json["attrs"][1][2], 0x1E);
  EXPECT_EQ(json["attrs"][1][6], 0x9C);
  EXPECT_EQ(json["attrs"][24].size(), size_t(SCREEN_COLUMNS));
  EXPECT_EQ(json["cursor"]["column"], 2);
  EXPECT_EQ(json["cursor"]["row"], 3);
}

TEST(ScreenJson, ARowsEventCarriesOnlyTheRowsThatChanged) {
  Screen screen;
  const ScreenFrame before = ScreenFrame::of(screen);
  screen.gotoXY(1, 5);
  screen.write("x");
  screen.gotoXY(79, 25);  // the last cell would scroll the window
  screen.setTextBackground(4);
  // A blank over a blank: the text stays the same, so the row counts as changed by its attribute
  // alone, 0x47 for colour 7 on background 4.
  screen.write(" ");
  const ScreenFrame after = ScreenFrame::of(screen);

  const ScreenRows rows = changedRows(before, after);
  EXPECT_EQ(rows.count(), 2u);
  EXPECT_TRUE(rows.test(4));
  EXPECT_TRUE(rows.test(24));
  const auto json = nlohmann::json::parse(screenRowsJson(after, rows));
  EXPECT_EQ(json["rows"].size(), 2u);
  EXPECT_EQ(json["rows"]["5"].get<std::string>().substr(0, 2), "x ");
  EXPECT_EQ(json["attrs"]["25"][78], 0x47);
  EXPECT_TRUE(changedRows(after, after).none());
}

TEST(ScreenJson, TheStatusRowComesThroughAsRowTwentyFive) {
  Screen screen;
  const ScreenFrame before = ScreenFrame::of(screen);
  screen.setStatusRow(" sans nom  │  simulé", 0x70);
  const ScreenFrame after = ScreenFrame::of(screen);
  const ScreenRows rows = changedRows(before, after);
  EXPECT_EQ(rows.count(), 1u);
  EXPECT_TRUE(rows.test(STATUS_ROW_NUMBER - 1));
  const auto json = nlohmann::json::parse(screenJson(after));
  // substr counts bytes: the 20 characters take 23, as │ needs three and é two.
  EXPECT_EQ(json["rows"][STATUS_ROW_NUMBER - 1].get<std::string>().substr(0, 23),
            " sans nom  │  simulé");
  EXPECT_EQ(json["attrs"][STATUS_ROW_NUMBER - 1][0], 0x70);
}

}  // namespace
}  // namespace korva
