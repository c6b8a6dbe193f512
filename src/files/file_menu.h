// F4 "Lit/Sauve" of the main menu: the catalogue, the save and the load of
// the trajectory file, and the file name entry they share.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "drive/machine.h"
#include "files/tra_file.h"
#include "ioprog/directive_table.h"

namespace korva {

struct Korva;

// The name DOS keeps: drive, folder, base and extension.
constexpr size_t MAX_FILE_NAME_LENGTH = 12;

void trajectoryFileMenu(Korva& k);
// Asks until 1 to 8 characters are typed that form a name with a base (a
// name without one is refused on the error line), then sets
// trajectoryFileName.
void enterFileName(Korva& k);
// F2 and F3 of the menu; both end it (the key is left at Esc).
void saveTrajectory(Korva& k);
void loadTrajectory(Korva& k);

// The .TDC bytes a save writes for points 0..pointCount.
std::string directiveFileBytes(const DirectiveTable& directives, const IoProgram& program,
                               int16_t pointCount);

// What a load does once its files are read: the points, the trajectory
// speed handed to the driver, and the compiled program when the .TDC file
// held a valid table (null: none loaded, the table left as it was).
void installLoadedTrajectory(Korva& k, const TrajectoryFile& file,
                             std::unique_ptr<DirectiveTable> directives);

// A typed name with a dot keeps at most three characters after it; one
// without gets ".TRA"; cut to MAX_FILE_NAME_LENGTH.
std::string fileNameFrom(std::string_view typed);

}  // namespace korva
