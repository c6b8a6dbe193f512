/*
 * Draws the key bar of a screen from one flat table that holds the items of every bar. showBar
 * clears the bar window, then goes through the whole table and writes the items that carry the
 * asked number and that shown() lets through. Positions are fixed in the table, so a left-out item
 * leaves a gap and moves nothing. No state is kept here: when a value in BarValues changes, the
 * bar must be drawn again to show it.
 */
#include "screen/bars.h"

#include <vector>

#include "screen/frame.h"
#include "screen/ui.h"

namespace korva {

namespace {

// What an item needs beyond its fixed text. WITH_CARTESIAN decides whether the item appears at all
// and is tested in shown(); CYCLE_COUNT_AFTER only adds to what showBar writes once the item is
// drawn.
enum class ItemRule {
  ALWAYS,
  // Only when the arm can find its reference for cartesian teaching.
  WITH_CARTESIAN,
  // Followed by the number of cycles in the item's own colours.
  CYCLE_COUNT_AFTER,
};

// One key's cell in a bar. Nothing checks widths, so a text must end before the column of the next
// item on its row: " F1 │ Automatique     " is 22 wide and fills columns 5 to 26, clear of the
// next item at 30.
struct BarItem {
  BarNumber bar;
  // Points at a string literal, so nothing has to be freed. The blanks around the words are part
  // of the cell, as they carry its grey background.
  const char* text;
  int column;  // screen column
  int row;     // screen row
  // Most entries in the table stop at the row and get this default.
  ItemRule rule = ItemRule::ALWAYS;
};

// Every bar, item by item in drawing order. The texts are exact to the
// blank: their widths differ from bar to bar, as the DOS program drew them.
const std::vector<BarItem> BAR_ITEMS = {
    {BAR_INITIALISATION, " F1 │ Automatique     ", 5, 21},
    {BAR_INITIALISATION, " F2 │ Manuelle        ", 30, 21},
    {BAR_INITIALISATION, " Esc│ Fin             ", 55, 21},

    {BAR_JOG, " F1 │ Pause :          ", 5, 20},
    {BAR_JOG, " F2 │ Vitesse :        ", 30, 20},
    {BAR_JOG, " F3 │ Point suivant    ", 55, 20},
    {BAR_JOG, " F4 │ Mode cartesien   ", 5, 22, ItemRule::WITH_CARTESIAN},
    {BAR_JOG, " +/- │ Nb de pas :     ", 30, 22},
    {BAR_JOG, " Esc │ Fin             ", 55, 22},

    {BAR_MAIN_MENU, " F1 │ Apprentissage   ", 4, 20},
    {BAR_MAIN_MENU, " F2 │ Tests et Modifs ", 30, 20},
    {BAR_MAIN_MENU, " F3 │ Restitution     ", 56, 20},
    {BAR_MAIN_MENU, " F4 │ Lit/Sauve ", 4, 22},
    {BAR_MAIN_MENU, " F5 │ Référence ", 23, 22},
    {BAR_MAIN_MENU, " F6 │ E/S       ", 42, 22},
    {BAR_MAIN_MENU, " Esc │ Fin       ", 61, 22},

    {BAR_PLAYBACK, " F1 │ Nombre de cycles : ", 5, 21, ItemRule::CYCLE_COUNT_AFTER},
    {BAR_PLAYBACK, " F2 │ Restitution ", 39, 21},
    {BAR_PLAYBACK, " Esc │ Fin      ", 61, 21},

    {BAR_CARTESIAN_RETRY, " F1 │ Modification ", 7, 21},
    {BAR_CARTESIAN_RETRY, " Esc │ Fin         ", 56, 21},

    {BAR_BROWSE, " F1 │ Précédent    ", 6, 20},
    {BAR_BROWSE, " F2 │ Suivant      ", 31, 20},
    {BAR_BROWSE, " F3 │ Rebouclage   ", 56, 20},
    {BAR_BROWSE, " F4 │ Modification ", 14, 22},
    {BAR_BROWSE, " Esc │ Fin         ", 48, 22},

    {BAR_FILES, " F1 │ Répertoire ", 4, 21},
    {BAR_FILES, " F2 │ Sauver     ", 23, 21},
    {BAR_FILES, " F3 │ Récupérer  ", 42, 21},
    {BAR_FILES, " Esc │ Fin       ", 61, 21},

    {BAR_TEACHING_MODE, " F1 │ Mode pas à pas  ", 10, 21},
    {BAR_TEACHING_MODE, " F2 │ Mode cartésien  ", 50, 21},

    {BAR_CARTESIAN_TEACHING, " F1 │ Pause :        ", 7, 20},
    {BAR_CARTESIAN_TEACHING, " F2 │ Vitesse :       ", 30, 20},
    {BAR_CARTESIAN_TEACHING, " F3 │ Modification   ", 54, 20},
    {BAR_CARTESIAN_TEACHING, " F4 │ Point suivant  ", 7, 22},
    {BAR_CARTESIAN_TEACHING, " F5 │ Mode pas à pas  ", 30, 22},
    {BAR_CARTESIAN_TEACHING, " Esc │ Fin           ", 54, 22},

    {BAR_JOG_MODIFY, " F1 │ Pause :          ", 5, 20},
    {BAR_JOG_MODIFY, " F2 │ Vitesse :        ", 30, 20},
    {BAR_JOG_MODIFY, " F3 │ Mémorisation     ", 5, 22},
    {BAR_JOG_MODIFY, " +/- │ Nb de pas :     ", 30, 22},
    {BAR_JOG_MODIFY, " Esc │ Fin            ", 55, 22},

    {BAR_COORDINATE_MODIFY, " F1 │ Pause :        ", 6, 20},
    {BAR_COORDINATE_MODIFY, " F2 │ Vitesse :      ", 30, 20},
    {BAR_COORDINATE_MODIFY, " F3 │ Coordonnées    ", 55, 20},
    {BAR_COORDINATE_MODIFY, " Esc │ Fin           ", 55, 22},

    {BAR_COORDINATE_ENTRY, " Esc │ Annulation   ", 56, 21},

    {BAR_CATALOGUE, " Répertoire du disque : ", 9, 21},
    {BAR_CATALOGUE, " Esc │ Fin   ", 60, 21},

    {BAR_MANUAL_REFERENCE, " F1 │ Pause     :      ", 5, 20},
    {BAR_MANUAL_REFERENCE, " F2 │ Mémorisation     ", 5, 22},
    {BAR_MANUAL_REFERENCE, " +/- │ Nb de pas :     ", 30, 22},
    {BAR_MANUAL_REFERENCE, " Esc │ Fin            ", 55, 22},

    {BAR_IO_PROGRAMS, " F1 │ Editer un texte  ", 3, 22},
    {BAR_IO_PROGRAMS, " F2 │ Compiler un texte", 29, 22},
    {BAR_IO_PROGRAMS, " Esc │ Fin             ", 55, 22},

    {BAR_WITH_OR_WITHOUT_IO, " F1 │ Avec les E/S     ", 3, 22},
    {BAR_WITH_OR_WITHOUT_IO, " F2 │ Sans les E/S     ", 29, 22},
    {BAR_WITH_OR_WITHOUT_IO, " Esc │ Fin             ", 55, 22},

    {BAR_TEST_MENU, " F1 │ Vitesse   ", 4, 20},
    {BAR_TEST_MENU, " F2 │ Enlever   ", 23, 20},
    {BAR_TEST_MENU, " F3 │ Ajouter    ", 42, 20},
    {BAR_TEST_MENU, " F4 │ Modifier  ", 62, 20},
    {BAR_TEST_MENU, " F5 │ Editer un texte  ", 3, 22},
    {BAR_TEST_MENU, " F6 │ Compiler un texte", 29, 22},
    {BAR_TEST_MENU, " Esc │ Fin             ", 55, 22},
};

// Tells whether an item appears with these values. Without cartesian teaching, bar 2 loses its F4
// item at column 5 of row 22, while "+/-" stays at column 30.
bool shown(const BarValues& values, const BarItem& item) {
  return item.rule != ItemRule::WITH_CARTESIAN || values.cartesianAvailable;
}

}  // namespace

// Only the jog bar reads cartesianAvailable and only the playback bar reads cycleCount, so the
// defaults do for the others. A number without items in the table, such as 7, just leaves the
// window empty.
void showBar(Ui& k, BarNumber n, const BarValues& values) {
  Screen& screen = k.dos.screen;
  // Bars differ in rows and widths, so without this, pieces of the previous bar would stay visible
  // between the new items.
  clearWindow(k, WINDOW_BAR);
  setColors(k, colour::BLACK, colour::LIGHT_GREY);
  for (const BarItem& item : BAR_ITEMS) {
    if (item.bar != n || !shown(values, item)) continue;
    screen.gotoXY(item.column, item.row);
    screen.write(item.text);
    // Written straight on from the item, with no new gotoXY. The text is 25 wide from column 5, so
    // the number starts at column 30, which is CYCLE_COUNT_COLUMN, where it is also typed.
    // Changing the item's text or column means changing that constant too. The number and its
    // closing blank end at column 34, short of the next item at 39.
    if (item.rule == ItemRule::CYCLE_COUNT_AFTER)
      screen.write(rightAligned(values.cycleCount, CYCLE_COUNT_WIDTH) + " ");
  }
  // Sets the usual colours rather than those in force before the call, so a caller drawing in
  // others must set them again.
  setColors(k, colour::LIGHT_GREY, colour::BLACK);
}

}  // namespace korva
