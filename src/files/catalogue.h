// The catalogue of a drive's .TRA files, in columns, page by page.
#pragma once

#include <string_view>
#include <vector>

namespace korva {

struct Korva;

// Positions in the listing window (columns 5-78, rows 5-18 of the screen).
struct CataloguePlace {
  int column;
  int row;
  bool operator==(const CataloguePlace&) const = default;
};

// Names that fit the five columns of one window: 13 + 4 x 14. A sixth column
// would start at window column 76, too near the edge for a 12-character name.
constexpr int CATALOGUE_PAGE_NAMES = 69;

// The window places of the first count names of a page, in order.
std::vector<CataloguePlace> cataloguePlaces(int count);
// A name DOS finds with *.TRA: 1 to 8 characters DOS allows in a name, a
// dot and TRA in any case.
bool isTrajectoryFileName(std::string_view name);

// F1 of the file menu: asks for A, B or C and lists the drive until Esc.
// Esc at the question leaves Esc in the key, so the file menu ends too;
// otherwise the file menu's screen is redrawn and the key cleared.
void showCatalogue(Korva& k);

}  // namespace korva
