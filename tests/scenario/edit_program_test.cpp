// Writing an I/O program from the main menu: a point taught, the I/O
// sub-menu, a new text typed in the editor and saved with ^K D.
#include <gtest/gtest.h>

#include <string>

#include "rig.h"

namespace korva {
namespace {

using test::Rig;

TEST(EditProgramScenario, WritesANewProgramTextFromTheIoMenu) {
  Rig rig;
  // The edit command drops the keys waiting when it ends, so what the
  // user types afterwards comes once the program waits again.
  rig.typeWhenAsked(keys::ESC + keys::ESC + "O");
  // Caps Lock is forced on, so letters typed in lower case arrive in upper case.
  rig.type(keys::ENTER + keys::f(1) +                   // splash, automatic reference
           keys::f(1) + "1" + keys::f(3) + keys::ESC +  // teach one point
           keys::f(6) + keys::f(1) +                    // I/O programs, edit a text
           "prog.txt" + keys::ENTER + keys::ENTER +     // a new file
           "si e1 alors 1" + keys::ENTER + "tempo 5" +  // the program
           keys::ENTER +
           "\x0b"
           "d");  // ^K D
  EXPECT_EQ(rig.run(), 0);
  EXPECT_TRUE(rig.typedAll());
  EXPECT_EQ(rig.file("PROG.TXT"), "SI E1 ALORS 1\nTEMPO 5\n");
  EXPECT_FALSE(std::filesystem::exists(rig.scratch.path() / "PROG.BAK"));
}

}  // namespace
}  // namespace korva
