// The function-key bars at the bottom of every screen, by number.
#pragma once

#include <cstdint>

namespace korva {

struct Ui;

enum BarNumber : uint8_t {
  BAR_INITIALISATION = 1,
  BAR_JOG = 2,
  BAR_MAIN_MENU = 3,
  BAR_PLAYBACK = 4,
  BAR_CARTESIAN_RETRY = 5,
  BAR_BROWSE = 6,
  BAR_FILES = 8,
  BAR_TEACHING_MODE = 9,
  BAR_CARTESIAN_TEACHING = 10,
  BAR_JOG_MODIFY = 12,
  BAR_COORDINATE_MODIFY = 13,
  BAR_COORDINATE_ENTRY = 14,
  BAR_CATALOGUE = 15,
  BAR_MANUAL_REFERENCE = 16,
  BAR_IO_PROGRAMS = 17,
  BAR_WITH_OR_WITHOUT_IO = 18,
  BAR_TEST_MENU = 19,
};

// The number of cycles: shown after bar 4's first item, and typed in the
// same columns.
constexpr int CYCLE_COUNT_COLUMN = 30;
constexpr int CYCLE_COUNT_WIDTH = 4;

// What some bars show besides their fixed items.
struct BarValues {
  bool cartesianAvailable = false;  // bar 2 offers F4 "Mode cartesien"
  int16_t cycleCount = 0;           // shown in bar 4
};

// Clears window 1 and draws bar n in black on light grey.
void showBar(Ui& k, BarNumber n, const BarValues& values);

}  // namespace korva
