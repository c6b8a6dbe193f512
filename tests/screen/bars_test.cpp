/*
 * Draws key bars on the simulated screen and compares rows 20 to 22 with pictures held in a table,
 * text and colours apart. The table test dirties the window first, so it checks the clearing as
 * well as the drawing. The smaller tests after it vary one input at a time: the two flags behind
 * the cartesian item, the cycle count, the resting place of the cursor and a bar number for which
 * nothing is drawn. showBar takes its variable parts from k, not from arguments, so the playback
 * and startup fields have to be set before the call.
 */
#include "screen/bars.h"

#include <gtest/gtest.h>

#include <array>

#include "screen/frame.h"
#include "screen_fixture.h"

namespace korva {
namespace {

using test::ScreenTest;

// One expected drawing. Text and colours alternate in rows: indices 0 and 1 are row 20, 2 and 3
// row 21, 4 and 5 row 22. Character n of a colour string, counted from 0, stands for column n + 2.
// In BAR_INITIALISATION the first '#' is at index 3, so the block opens at column 5 and its 22
// signs reach column 26. The block includes the blanks around a label, so a changed label may need
// both strings edited.
struct BarPicture {
  // The value may repeat in the table: BAR_JOG has two entries, because its row 22 depends on the
  // flag below.
  BarNumber bar;
  // Drives two startup flags at once, so the table covers both present and both absent; the mixed
  // combinations have their own test further down. With false, the F4 block of BAR_JOG gives way
  // to background in columns 5 to 27, while the two blocks to its right keep their places.
  bool cartesianAvailable;  // sensors and POSITION.INI both present
  // Rows 20, 21 and 22 of window 1 (columns 2-79), each as its text and
  // its colours ('#' black on light grey, '.' light grey on black).
  std::array<const char*, 6> rows;
};

// Bar 4 is drawn with 7 cycles.
const BarPicture PICTURES[] = {
    {BAR_INITIALISATION,
     true,
     {
         "                                                                              ",
         "..............................................................................",
         "    F1 │ Automatique         F2 │ Manuelle            Esc│ Fin                ",
         "...######################...######################...######################...",
         "                                                                              ",
         "..............................................................................",
     }},
    {BAR_JOG,
     true,
     {
         "    F1 │ Pause :             F2 │ Vitesse :           F3 │ Point suivant      ",
         "...#######################..#######################..#######################..",
         "                                                                              ",
         "..............................................................................",
         "    F4 │ Mode cartesien      +/- │ Nb de pas :        Esc │ Fin               ",
         "...#######################..#######################..#######################..",
     }},
    {BAR_JOG,
     false,
     {
         "    F1 │ Pause :             F2 │ Vitesse :           F3 │ Point suivant      ",
         "...#######################..#######################..#######################..",
         "                                                                              ",
         "..............................................................................",
         "                             +/- │ Nb de pas :        Esc │ Fin               ",
         "............................#######################..#######################..",
     }},
    {BAR_MAIN_MENU,
     true,
     {
         "   F1 │ Apprentissage        F2 │ Tests et Modifs      F3 │ Restitution       ",
         "..######################....######################....######################..",
         "                                                                              ",
         "..............................................................................",
         "   F4 │ Lit/Sauve     F5 │ Référence     F6 │ E/S           Esc │ Fin         ",
         "..################...################...################...#################..",
     }},
    {BAR_PLAYBACK,
     true,
     {
         "                                                                              ",
         "..............................................................................",
         "    F1 │ Nombre de cycles :    7      F2 │ Restitution      Esc │ Fin         ",
         "...##############################....##################....################...",
         "                                                                              ",
         "..............................................................................",
     }},
    {BAR_CARTESIAN_RETRY,
     true,
     {
         "                                                                              ",
         "..............................................................................",
         "      F1 │ Modification                                Esc │ Fin              ",
         ".....###################..............................###################.....",
         "                                                                              ",
         "..............................................................................",
     }},
    {BAR_BROWSE,
     true,
     {
         "     F1 │ Précédent           F2 │ Suivant             F3 │ Rebouclage        ",
         "....###################......###################......###################.....",
         "                                                                              ",
         "..............................................................................",
         "             F4 │ Modification                 Esc │ Fin                      ",
         "............###################...............###################.............",
     }},
    {BAR_FILES,
     true,
     {
         "                                                                              ",
         "..............................................................................",
         "   F1 │ Répertoire    F2 │ Sauver        F3 │ Récupérer     Esc │ Fin         ",
         "..#################..#################..#################..#################..",
         "                                                                              ",
         "..............................................................................",
     }},
    {BAR_TEACHING_MODE,
     true,
     {
         "                                                                              ",
         "..............................................................................",
         "         F1 │ Mode pas à pas                     F2 │ Mode cartésien          ",
         "........######################..................######################........",
         "                                                                              ",
         "..............................................................................",
     }},
    {BAR_CARTESIAN_TEACHING,
     true,
     {
         "      F1 │ Pause :           F2 │ Vitesse :          F3 │ Modification        ",
         ".....#####################..######################..#####################.....",
         "                                                                              ",
         "..............................................................................",
         "      F4 │ Point suivant     F5 │ Mode pas à pas     Esc │ Fin                ",
         ".....#####################..######################..#####################.....",
     }},
    {BAR_JOG_MODIFY,
     true,
     {
         "    F1 │ Pause :             F2 │ Vitesse :                                   ",
         "...#######################..#######################...........................",
         "                                                                              ",
         "..............................................................................",
         "    F3 │ Mémorisation        +/- │ Nb de pas :        Esc │ Fin               ",
         "...#######################..#######################..######################...",
     }},
    {BAR_COORDINATE_MODIFY,
     true,
     {
         "     F1 │ Pause :            F2 │ Vitesse :           F3 │ Coordonnées        ",
         "....#####################...#####################....#####################....",
         "                                                                              ",
         "..............................................................................",
         "                                                      Esc │ Fin               ",
         ".....................................................#####################....",
     }},
    {BAR_COORDINATE_ENTRY,
     true,
     {
         "                                                                              ",
         "..............................................................................",
         "                                                       Esc │ Annulation       ",
         "......................................................####################....",
         "                                                                              ",
         "..............................................................................",
     }},
    {BAR_CATALOGUE,
     true,
     {
         "                                                                              ",
         "..............................................................................",
         "        Répertoire du disque :                             Esc │ Fin          ",
         ".......########################...........................#############.......",
         "                                                                              ",
         "..............................................................................",
     }},
    {BAR_MANUAL_REFERENCE,
     true,
     {
         "    F1 │ Pause     :                                                          ",
         "...#######################....................................................",
         "                                                                              ",
         "..............................................................................",
         "    F2 │ Mémorisation        +/- │ Nb de pas :        Esc │ Fin               ",
         "...#######################..#######################..######################...",
     }},
    {BAR_IO_PROGRAMS,
     true,
     {
         "                                                                              ",
         "..............................................................................",
         "                                                                              ",
         "..............................................................................",
         "  F1 │ Editer un texte      F2 │ Compiler un texte    Esc │ Fin               ",
         ".#######################...#######################...#######################..",
     }},
    {BAR_WITH_OR_WITHOUT_IO,
     true,
     {
         "                                                                              ",
         "..............................................................................",
         "                                                                              ",
         "..............................................................................",
         "  F1 │ Avec les E/S         F2 │ Sans les E/S         Esc │ Fin               ",
         ".#######################...#######################...#######################..",
     }},
    {BAR_TEST_MENU,
     true,
     {
         "   F1 │ Vitesse       F2 │ Enlever       F3 │ Ajouter        F4 │ Modifier    ",
         "..################...################...#################...################..",
         "                                                                              ",
         "..............................................................................",
         "  F5 │ Editer un texte      F6 │ Compiler un texte    Esc │ Fin               ",
         ".#######################...#######################...#######################..",
     }},
};

// The pictures run one after another on the same k and the same screen. The window is filled with
// leftovers before the bar under test is drawn, because on a blank window a showBar that skipped
// the clearing would still pass, for instance with BAR_FILES, which uses row 21 alone.
TEST_F(ScreenTest, EveryBarShowsItsItemsInLightBlocksOverAClearedWindow) {
  // Has to agree with the 7 in the BAR_PLAYBACK picture, which stands in column 33, the last of
  // the four cells kept for the count.
  k.playback.cycleCount = 7;
  for (const BarPicture& picture : PICTURES) {
    // The suffix tells the two BAR_JOG entries apart in a failure message; they share one bar
    // number and would otherwise report alike.
    SCOPED_TRACE(testing::Message() << "bar " << picture.bar
                                    << (picture.cartesianAvailable ? "" : " without cartesian"));
    // Both flags are written on each pass because k keeps them from one picture to the next: the
    // false of the second BAR_JOG entry would otherwise last into BAR_MAIN_MENU and the entries
    // after it.
    k.startup.sensorsAvailable = picture.cartesianAvailable;
    k.startup.referenceFileFound = picture.cartesianAvailable;
    // Comes before the leftovers and is repeated for each picture, so that a border broken by one
    // bar is not counted against the next.
    drawFrame(k);
    // What an earlier bar and a message line leave behind.
    showBar(k, BAR_TEST_MENU);
    // BAR_TEST_MENU fills rows 20 and 22 but leaves row 21 blank, so this dirties the remaining
    // row: 78 signs from column 2 reach column 79, the full width of the window. White on black is
    // neither of the two colour pairs used in the pictures, so a colour left behind shows even
    // where the text was blanked.
    writeAt(k, 2, 21, std::string(78, 'X'), colour::WHITE, colour::BLACK);

    // No clearWindow call comes before this one: removing the leftovers is part of what showBar
    // has to do.
    showBar(k, picture.bar);
    for (int i = 0; i < 3; ++i) {
      int row = 20 + i;
      // With i = 1 this is row 21, compared with rows[2] for the text and rows[3] for the colours.
      // Both are needed, since in the text a blank inside a light block looks the same as a blank
      // outside it.
      EXPECT_EQ(barRow(row), picture.rows[2 * i]) << "row " << row;
      EXPECT_EQ(barColours(row), picture.rows[2 * i + 1]) << "row " << row;
      // Columns 1 and 80 lie just outside window 1, so these two checks catch a clearing or an
      // item that runs one cell too far on either side.
      EXPECT_EQ(text(row, 1, 1), "║");
      EXPECT_EQ(text(row, 80, 1), "║");
    }
    // The items are drawn in black on light grey; that choice must not leak into whatever is
    // written after the bar.
    expectColoursRestored();
  }
}

// The picture table moves the two flags together, so it could not tell this rule from one that
// looks at a single flag; the two mixed cases here can. The bar is drawn over itself from case to
// case, so the step from the first to the second also shows that the item disappears once a flag
// is lost.
TEST_F(ScreenTest, JogBarNeedsBothSensorsAndReferenceFileForTheCartesianItem) {
  const struct {
    bool sensors, referenceFile, shown;
  } cases[] = {
      {true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
  for (const auto& c : cases) {
    k.startup.sensorsAvailable = c.sensors;
    k.startup.referenceFileFound = c.referenceFile;
    showBar(k, BAR_JOG);
    // The item takes 23 cells, columns 5 to 27, with its surrounding blanks. When it is hidden,
    // the same 23 cells have to be blank, so a label left over from the case before would fail
    // here.
    EXPECT_EQ(text(22, 5, 23), c.shown ? " F4 │ Mode cartesien   " : std::string(23, ' '))
        << c.sensors << c.referenceFile;
    // Without the item the cells must be back to light grey on black; an empty light block would
    // pass the text check but not this one.
    EXPECT_EQ(colours(22, 5, 23), std::string(23, c.shown ? '#' : '.'));
  }
}

// The count is filled from the right: 42 gives two blanks, then 4 in column 32 and 2 in column 33.
// Column 34 is the closing blank of the light block, which is why five cells are read. Zero is
// shown as a digit and not as an empty field, and 9999 uses up the four cells.
TEST_F(ScreenTest, PlaybackBarShowsTheCycleCountRightAlignedInColumns30To33) {
  const struct {
    int16_t cycles;
    const char* shown;
  } cases[] = {{0, "   0 "}, {7, "   7 "}, {42, "  42 "}, {999, " 999 "}, {9999, "9999 "}};
  for (const auto& c : cases) {
    k.playback.cycleCount = c.cycles;
    showBar(k, BAR_PLAYBACK);
    EXPECT_EQ(text(21, 30, 5), c.shown) << c.cycles;
    // Seven cells from column 29: six of the light block, up to column 34, then one of background.
    // The right edge must stay there whether the count has one digit or four.
    EXPECT_EQ(colours(21, 29, 7), "######.");
  }
}

// The cursor rests on the cell right after the text written last, and the blanks that pad an item
// count as text: 22 characters from column 55 end at 76, which gives 77.
TEST_F(ScreenTest, BarLeavesTheCursorAfterItsLastItem) {
  showBar(k, BAR_INITIALISATION);  // last item " Esc│ Fin             " at 55, row 21
  EXPECT_EQ(screen.cursorScreenColumn(), 77);
  EXPECT_EQ(screen.cursorScreenRow(), 21);
  // Here 13 characters from column 60 end at 72, which gives 73. A second bar with its last item
  // elsewhere rules out a fixed resting place.
  showBar(k, BAR_CATALOGUE);  // " Esc │ Fin   " at 60, row 21
  EXPECT_EQ(screen.cursorScreenColumn(), 73);
}

// The main menu is drawn first because it puts text in rows 20 and 22: a showBar that returned at
// once on a number it does not know would leave that text standing and fail.
TEST_F(ScreenTest, UnknownBarOnlyClearsTheWindow) {
  showBar(k, BAR_MAIN_MENU);
  showBar(k, BarNumber{7});
  for (int row = 20; row <= 22; ++row) EXPECT_EQ(barRow(row), std::string(78, ' '));
}

}  // namespace
}  // namespace korva
