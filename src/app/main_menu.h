// The main menu and the small choice screens before a mode starts.
#pragma once

namespace korva {

struct Korva;

// Returns when Esc is pressed at the menu itself; lastKey then holds Esc.
void mainMenu(Korva& k);
// "Avec les E/S" / "Sans les E/S": sets withIO; false when left with Esc.
bool chooseInputOutput(Korva& k);
void ioProgramMenu(Korva& k);

}  // namespace korva
