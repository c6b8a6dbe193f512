// The disk catalogue: the drive question, the names in columns, pages past
// one window, and a drive that cannot be read.
#include "files/catalogue.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/app_bench.h"
#include "screen/frame.h"

namespace korva {
namespace {

using test::AppBench;
using test::ScratchDirectory;

// The listing window's first screen column and row.
constexpr int LEFT = 5;
constexpr int TOP = 5;

// The folder of drive A:, made before the rig that uses it.
struct Floppy {
  ScratchDirectory floppy;
  test::RigOptions options() const {
    test::RigOptions o;
    o.drives.a = floppy.path();
    return o;
  }
};

struct CatalogueBench : Floppy, AppBench {
  CatalogueBench() : AppBench(options()) {}

  void put(const std::string& name) const { std::ofstream(floppy.path() / name) << "0\r\n"; }
  // Names 001.TRA, 002.TRA, ... in that order.
  void putNumbered(int count) const {
    for (int i = 1; i <= count; ++i)
      put(std::string(3 - std::to_string(i).size(), '0') + std::to_string(i) + ".TRA");
  }
  void list(const std::string& keys) {
    type(keys);
    runUntilKeysEnd(showCatalogue);
  }
  std::string at(int column, int row, int length = 7) const {
    return rig.screen.text(TOP + row - 1, LEFT + column - 1, length);
  }
};

TEST(Catalogue, PlacesNamesInColumnsOfThirteenThenFourteen) {
  const std::vector<CataloguePlace> places = cataloguePlaces(CATALOGUE_PAGE_NAMES);
  EXPECT_EQ(places[0], (CataloguePlace{1, 1}));
  EXPECT_EQ(places[12], (CataloguePlace{1, 13}));
  EXPECT_EQ(places[13], (CataloguePlace{16, 1}));   // the 14th name
  EXPECT_EQ(places[26], (CataloguePlace{16, 14}));  // the 27th, on the last row
  EXPECT_EQ(places[27], (CataloguePlace{31, 1}));
  EXPECT_EQ(places[41], (CataloguePlace{46, 1}));
  EXPECT_EQ(places[55], (CataloguePlace{61, 1}));
  EXPECT_EQ(places[68], (CataloguePlace{61, 14}));  // the 69th: the window is full
}

TEST(Catalogue, ListsTheDriveInColumns) {
  for (int count : {14, 27}) {
    SCOPED_TRACE(count);
    CatalogueBench b;
    b.putNumbered(count);
    b.list("a");
    EXPECT_EQ(b.at(1, 1), "001.TRA");
    EXPECT_EQ(b.at(1, 13), "013.TRA");
    EXPECT_EQ(b.at(1, 14), "       ");
    EXPECT_EQ(b.at(16, 1), "014.TRA");
    EXPECT_EQ(b.at(16, 14), count == 27 ? "027.TRA" : "       ");
    EXPECT_EQ(b.at(31, 1), "       ");
    EXPECT_EQ(b.rig.screen.at(LEFT, TOP).attr, 0x0F);  // white on black
    EXPECT_EQ(b.rig.screen.text(21, 9, 26), " Répertoire du disque : A ");
    EXPECT_EQ(b.row(21).find("Page"), std::string::npos);
  }
}

TEST(Catalogue, PastSixtyNineNamesShowsThemPageByPage) {
  CatalogueBench b;
  b.putNumbered(70);
  b.list("a" + std::string("x") + keys::f(1));  // other keys are ignored
  EXPECT_EQ(b.at(61, 14), "069.TRA");
  EXPECT_EQ(b.rig.screen.text(21, 38, 16), " <──┘ │ Page 1/2");
  b.list("a" + keys::ENTER);
  EXPECT_EQ(b.at(1, 1), "070.TRA");
  EXPECT_EQ(b.at(61, 14), "       ");
  EXPECT_EQ(b.rig.screen.text(21, 38, 16), " <──┘ │ Page 2/2");
  b.list("a" + keys::ENTER + keys::ENTER);  // back to the first
  EXPECT_EQ(b.at(1, 1), "001.TRA");
}

TEST(Catalogue, ListsOnlyTrajectoryFiles) {
  CatalogueBench b;
  for (const char* name : {"robot.tra", "B.TRA", "LONGERNAME.TRA", "X.TDC", "A.TRAX", ".TRA"})
    b.put(name);
  std::filesystem::create_directory(b.floppy.path() / "DIR.TRA");
  b.list("a");
  EXPECT_EQ(b.at(1, 1, 12), "B.TRA       ");
  EXPECT_EQ(b.at(1, 2, 12), "robot.tra   ");
  EXPECT_EQ(b.at(1, 3, 12), "            ");
}

// Host names DOS could not hold are left out: a line feed or a carriage
// return in one would move the cursor and overwrite the names around it.
TEST(Catalogue, LeavesOutNamesDosCouldNotHold) {
  CatalogueBench b;
  for (const char* name : {"A.TRA", "L\nF.TRA", "C\rR.TRA", "T\tB.TRA", "D\x7f.TRA", "A*B.TRA",
                           "A+B.TRA", "A,B.TRA", "A;B.TRA", "A=B.TRA", "A[B].TRA", "A<B.TRA",
                           "A|B.TRA", "A\"B.TRA", "A?B.TRA", "A:B.TRA", "A\\B.TRA", "Z.TRA"})
    b.put(name);
  b.list("a");
  EXPECT_EQ(b.at(1, 1, 12), "A.TRA       ");
  EXPECT_EQ(b.at(1, 2, 12), "Z.TRA       ");
  EXPECT_EQ(b.at(1, 3, 12), "            ");
  EXPECT_EQ(b.at(16, 1, 12), "            ");
}

TEST(Catalogue, NamesMayHoldWhatDosAllowed) {
  for (const char* name : {"A-B_C.TRA", "$~!#%&'.TRA", "(A){B}@^.TRA", "A B.TRA", "\x82T\xe9.TRA"})
    EXPECT_TRUE(isTrajectoryFileName(name)) << name;
}

TEST(Catalogue, AnEmptyDriveSaysSo) {
  CatalogueBench b;
  b.list("c");
  EXPECT_EQ(b.at(1, 1, 21), "Pas de fichier *.TRA.");
  EXPECT_EQ(b.rig.screen.text(21, 33, 2), "C ");
}

TEST(Catalogue, LowerCaseAnswersAndOtherKeysWait) {
  CatalogueBench b;
  b.list("x1" + keys::f(2) + "b");
  // Drive B: has no folder: not ready.
  EXPECT_EQ(b.console.errors, (std::vector<std::string>{"Lecteur B: non prêt. !!!"}));
  EXPECT_EQ(b.rig.screen.bellCount(), 1);
}

TEST(Catalogue, EscAtTheQuestionEndsTheFileMenuEscUnderTheListingReturnsToIt) {
  CatalogueBench b;
  b.type(keys::ESC);
  showCatalogue(b.k);
  EXPECT_TRUE(b.k.lastKey().isEsc());
  EXPECT_EQ(b.rig.screen.text(21, 23, 37), "      Disque A,B ou C ?              ");

  b.type("c" + keys::ESC);
  showCatalogue(b.k);
  EXPECT_EQ(b.k.lastKey().code, key::NONE);
  EXPECT_NE(b.row(21).find(" F1 │ Répertoire "), std::string::npos);
  EXPECT_EQ(b.rig.screen.text(1, 1, 2), "╔═");
}

}  // namespace
}  // namespace korva
