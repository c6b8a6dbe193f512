// The status row: row 25 of the screen, which no DOS screen uses, shows in
// the bars' colours what the work is (its file or "sans nom", "modifiée"
// while it holds unsaved changes, the last save, load or recovery), the arm
// it drives and where the watch-only view is. It is brought up to date at
// key waits only, never during a move, and shown only on a terminal with
// that row.
#pragma once

#include <string>

namespace korva {

struct Korva;

// Black on light grey, as the bars.
constexpr unsigned char STATUS_ROW_ATTR = 0x70;

// What a save, a load or a recovery did to the work, as the row confirms it.
enum class WorkEvent { SAVED, LOADED, RECOVERED };

// The row's three parts, each already in words.
struct StatusRowText {
  std::string work;
  std::string arm;
  std::string view;
};

// The row's text: the parts one after the other. Where they do not fit the
// view's address is kept whole (it is there to be copied), the arm goes
// first, then the end of the work's part.
std::string statusRowLine(const StatusRowText& text);

// The row as the program's state gives it now, or the DOS row where the
// terminal has none; true when the screen changed.
bool showStatusRow(Korva& k);

// After a save, a load or a recovery of fileName ("" for none): stands for
// the work's name until the work changes.
void confirmInStatusRow(Korva& k, WorkEvent event, const std::string& fileName);

}  // namespace korva
