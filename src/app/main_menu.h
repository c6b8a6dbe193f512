// The main menu and the small choice screens before a mode starts.
#pragma once

namespace korva {

struct Korva;

struct MenuState {
  bool cartesianTeaching = false;
};

// Returns when Esc is pressed at the menu itself; lastKey then holds Esc.
void mainMenu(Korva& k);
// Sets cartesianTeaching; leaves lastKey.code = 0.
void chooseTeachingMode(Korva& k);
// "Avec les E/S" / "Sans les E/S": sets withIO; false when left with Esc.
bool chooseInputOutput(Korva& k);
void ioProgramMenu(Korva& k);
// The I/O menu's compile, also run from the test and modification: the
// program text compiled for the trajectory's points; programLoaded says
// whether it compiled.
void compileTrajectoryProgram(Korva& k);

}  // namespace korva
