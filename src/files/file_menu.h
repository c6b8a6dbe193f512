// F4 "Lit/Sauve" of the main menu: the catalogue, the save and the load of
// the trajectory file, and the file name entry they share.
#pragma once

#include <string>
#include <string_view>

namespace korva {

struct Korva;

// The name DOS keeps: drive, folder, base and extension.
constexpr size_t MAX_FILE_NAME_LENGTH = 12;

struct FileMenuState {
  std::string trajectoryFileName;  // the name last entered
};

void trajectoryFileMenu(Korva& k);
// Asks until 1 to 8 characters are typed that form a name with a base (a
// name without one is refused on the error line), then sets
// trajectoryFileName.
void enterFileName(Korva& k);
// F2 and F3 of the menu; both end it (the key is left at Esc).
void saveTrajectory(Korva& k);
void loadTrajectory(Korva& k);

// A typed name with a dot keeps at most three characters after it; one
// without gets ".TRA"; cut to MAX_FILE_NAME_LENGTH.
std::string fileNameFrom(std::string_view typed);

}  // namespace korva
