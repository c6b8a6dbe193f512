/*
 * Follows one page's event stream through two ViewState stories: text written to the screen, and a
 * cursor moved alone. Each step changes the Screen, passes it on with showScreen and asks
 * ScreenEvents for changes, which remembers what it last gave.
 */
#include "view/screen_events.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace korva {
namespace {

TEST(ScreenEvents, PagesGetTheWholeScreenThenTheRowsThatChanged) {
  ViewState state;
  Screen screen;
  ScreenEvents page;
  EXPECT_FALSE(page.changes(state)) << "nothing shown yet";

  screen.gotoXY(1, 4);
  screen.write("Axe 1     0");
  state.showScreen(screen);
  auto whole = nlohmann::json::parse(page.changes(state).value());
  ASSERT_TRUE(whole["rows"].is_array());
  EXPECT_EQ(whole["rows"][3].get<std::string>().substr(0, 11), "Axe 1     0");
  EXPECT_FALSE(page.changes(state)) << "nothing new";

  // A colour set changes the model, not what is shown.
  screen.setTextColor(15);
  state.showScreen(screen);
  EXPECT_FALSE(page.changes(state));

  // The five characters cover columns 7 to 11, so the old 0 in column 11 is overwritten and the
  // cursor ends in column 12.
  screen.gotoXY(7, 4);
  screen.write("  100");
  state.showScreen(screen);
  auto rows = nlohmann::json::parse(page.changes(state).value());
  ASSERT_TRUE(rows["rows"].is_object());
  EXPECT_EQ(rows["rows"].size(), 1u);
  // Changed rows are keyed by screen row from 1; the whole screen's array counts from 0, so "4" is
  // index 3.
  EXPECT_EQ(rows["rows"]["4"].get<std::string>().substr(0, 11), "Axe 1   100");
  EXPECT_EQ(rows["cursor"]["column"], 12);

  // A page that opens now starts from the whole screen as it stands.
  auto lateWhole = nlohmann::json::parse(page.whole());
  EXPECT_EQ(lateWhole["rows"][3].get<std::string>().substr(0, 11), "Axe 1   100");
}

TEST(ScreenEvents, ACursorMoveAloneIsSent) {
  ViewState state;
  Screen screen;
  ScreenEvents page;
  state.showScreen(screen);
  // Takes the first whole screen, so that the next event can hold the cursor alone.
  ASSERT_TRUE(page.changes(state));
  screen.gotoXY(10, 10);
  state.showScreen(screen);
  auto moved = nlohmann::json::parse(page.changes(state).value());
  EXPECT_TRUE(moved["rows"].empty());
  EXPECT_EQ(moved["cursor"]["row"], 10);
}

}  // namespace
}  // namespace korva
