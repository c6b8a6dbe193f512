// Start-up: PORT.INI, the splash screen and the motor port choice, the
// speed calibration and what reaches the ports before the reference.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "rig.h"

namespace korva {
namespace {

using test::Rig;
using test::wordBytes;

const std::string CARD_LINE =
    "              ║     * Sortie sur interface Quendravolisse ($280) *    ║";
const std::string SENSORS_LINE =
    "              ║         * Avec prise en compte des capteurs *         ║";
const std::string PARALLEL_LINE =
    "              ║       * Sortie sur interface parallèle standard *     ║";
const std::string EMPTY_BOX_LINE =
    "              ║                                                       ║";

// The padding is a constant because size() counts bytes: each box-drawing character takes three,
// so the sensors line has 75 bytes for its 71 columns.
std::string padded(const std::string& line) {
  // 71 characters on the screen, whatever their UTF-8 length.
  return line + std::string(80 - 71, ' ');
}

constexpr uint8_t LOWER_HALF_BLOCK = 0xDC;  // "▄" in code page 437
constexpr uint8_t RED_ON_BLACK = 0x04;
// In a text-mode attribute bit 7 blinks, bits 4 to 6 are the background and the low four bits the
// colour: 0x80 with 0x0C is light red on black, blinking.
constexpr uint8_t BLINKING_LIGHT_RED_ON_BLACK = 0x8C;

TEST(Splash, WithoutPortFileCreatesItForTheCardAndShowsItsLines) {
  Rig rig;
  EXPECT_EQ(rig.run(), -1);  // waiting at the splash
  // 640 is $280 in hexadecimal, the address that the card's line shows on the splash.
  EXPECT_EQ(rig.file("PORT.INI"), wordBytes({640}));

  EXPECT_EQ(rig.row(1), "                    ╔═══════════════════════════════════════════╗" +
                            std::string(15, ' '));
  EXPECT_EQ(rig.row(2), "                    ║    C O M M A N D E    D U    R O B O T    ║" +
                            std::string(15, ' '));
  // The column comes first, then the row, both from 1. Row 1 starts with 20 spaces, so column 21
  // is the corner of the frame; likewise column 15 on row 22 is the left edge of the lower box.
  EXPECT_EQ(rig.screen.at(21, 1).attr, RED_ON_BLACK);
  EXPECT_EQ(rig.row(20), "              ╔═══════════════════════════════════════════════════════╗" +
                             std::string(9, ' '));
  EXPECT_EQ(rig.row(21), padded(CARD_LINE));
  EXPECT_EQ(rig.row(22), padded(SENSORS_LINE));
  EXPECT_EQ(rig.row(23), "              ╚═══════════════════════════════════════════════════════╝" +
                             std::string(9, ' '));
  EXPECT_EQ(rig.screen.at(15, 22).attr, RED_ON_BLACK);

  // The banner: rows 9-14, half blocks only, blinking light red, about 70
  // columns wide; blank rows around it.
  int left = 80, right = 0;
  for (int row = 9; row <= 14; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const Cell& cell = rig.screen.at(column, row);
      if (cell.glyph == ' ') continue;
      EXPECT_EQ(cell.glyph, LOWER_HALF_BLOCK) << column << "," << row;
      EXPECT_EQ(cell.attr, BLINKING_LIGHT_RED_ON_BLACK) << column << "," << row;
      left = std::min(left, column);
      right = std::max(right, column);
    }
  }
  // If no glyph was found, left is still 80 and right still 0, which gives -79, so an empty banner
  // fails here instead of slipping through the loop above.
  EXPECT_GE(right - left + 1, 60);
  EXPECT_LE(right, 79);
  for (int row : {5, 6, 7, 8, 15, 16, 17, 18, 19}) EXPECT_EQ(rig.row(row), std::string(80, ' '));
}

TEST(Splash, TheKeyChoosesTheMotorPortAndRewritesPortFile) {
  // Differs from the 0x378 that a default rig gives in the next test, so the port written after
  // Shift-F1 must come from the rig's own parallel port and not from a constant.
  constexpr uint16_t LPT = 0x3BC;
  const std::string cardFile = wordBytes({640});
  const std::string lptFile = wordBytes({LPT});
  // T shows the other side of the forced Caps Lock: it arrives as a small t, matches no choice and
  // leaves the card in place. With Esc and Enter the first word of the file is the port and the
  // second, 7, is left alone.
  const struct {
    const char* name;
    std::string key;
    std::string fileBefore;
    std::string fileAfter;
    uint16_t motorPort;
  } cases[] = {
      {"Shift-F1: the first parallel port", keys::shiftF(1), cardFile, lptFile, LPT},
      // The cursor change forces Caps Lock: t arrives as T, the code of Shift-F1.
      {"t", "t", cardFile, lptFile, LPT},
      {"T arrives as t", "T", cardFile, cardFile, 640},
      {"Shift-F2: the card", keys::shiftF(2), lptFile, cardFile, 640},
      {"u", "u", lptFile, cardFile, 640},
      // Two words in the file show that it is not rewritten.
      {"Esc", keys::ESC, wordBytes({LPT, 7}), wordBytes({LPT, 7}), LPT},
      {"Enter", keys::ENTER, wordBytes({640, 7}), wordBytes({640, 7}), 640},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(test::RigOptions{.lptBase = LPT});
    rig.writeFile("PORT.INI", c.fileBefore);
    rig.type(c.key);
    EXPECT_EQ(rig.run(), -1);  // in the reference step
    EXPECT_EQ(rig.file("PORT.INI"), c.fileAfter);
    // The sensors come with the card alone, so choosing the parallel port also turns them off.
    EXPECT_EQ(rig.korva.startup.sensorsAvailable, c.motorPort == 640);
    EXPECT_EQ(rig.korva.driver.port(), c.motorPort);
  }
}

TEST(Splash, NextStartAfterShiftF1ShowsTheParallelPort) {
  Rig first;
  first.type(keys::shiftF(1));
  EXPECT_EQ(first.run(), -1);
  EXPECT_EQ(first.file("PORT.INI"), wordBytes({0x378}));

  Rig next;
  // The file is carried over by hand, to stand for a second start in the same directory.
  next.writeFile("PORT.INI", first.file("PORT.INI"));
  EXPECT_EQ(next.run(), -1);
  EXPECT_EQ(next.row(21), padded(PARALLEL_LINE));
  // The box keeps its height: with no sensors on the parallel port, an empty line takes the place
  // of theirs.
  EXPECT_EQ(next.row(22), padded(EMPTY_BOX_LINE));
}

// A PORT.INI that is there but cannot be read ends the program with the
// reason; it is not taken as absent and overwritten with the card's port.
TEST(PortFile, OneThatCannotBeReadIsReportedAndKept) {
  Rig rig;
  const std::filesystem::path port = rig.scratch.path() / "PORT.INI";
  // A FIFO exists under the name but is no regular file. Should the program open it and block, the
  // alarm's signal ends the test process after ten seconds instead of letting it hang.
  ASSERT_EQ(::mkfifo(port.c_str(), 0600), 0);
  ::alarm(10);  // the read of a FIFO would wait for a writer
  EXPECT_EQ(rig.run(), 5);
  ::alarm(0);
  // Still a FIFO, so nothing was written in its place, and the empty list of writes shows that the
  // program stopped before it touched the motor card.
  EXPECT_TRUE(std::filesystem::is_fifo(port));
  EXPECT_TRUE(rig.writesTo(640).empty());
  ASSERT_FALSE(rig.console.normalLines().empty());
  EXPECT_NE(rig.console.normalLines().back().find("PORT.INI"), std::string::npos);
}

// A link to a PORT.INI not made yet: the file is made where the link says.
TEST(PortFile, ADanglingLinkIsWrittenThrough) {
  Rig rig;
  const std::filesystem::path link = rig.scratch.path() / "PORT.INI";
  // The relative target is resolved from the directory of the link, so the new file lands in the
  // scratch directory.
  std::filesystem::create_symlink("port-of-this-bench.ini", link);
  EXPECT_EQ(rig.run(), -1);  // waiting at the splash
  // Writing a new file and renaming it over PORT.INI would replace the link itself; this check
  // would catch that.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(rig.file("port-of-this-bench.ini"), wordBytes({640}));
}

TEST(PortFile, ShorterThanOneWordEndsWithRunTimeError100) {
  Rig rig;
  // One byte is half of the 16-bit word that holds the port.
  rig.writeFile("PORT.INI", "\x80");
  EXPECT_EQ(rig.run(), 100);
  ASSERT_FALSE(rig.console.normalLines().empty());
  const std::string report = rig.console.normalLines().back();
  EXPECT_NE(report.find("100"), std::string::npos) << report;
  EXPECT_NE(report.find("PORT.INI"), std::string::npos) << report;
  // The report has to fit on one line, with the error number and the file name both in it.
  EXPECT_EQ(report.find('\n'), std::string::npos);
  EXPECT_EQ(rig.file("PORT.INI"), "\x80");
  EXPECT_FALSE(rig.console.fullScreen());
  EXPECT_TRUE(rig.writesTo(640).empty());
}

TEST(Calibration, CountsTheTimeRequestsOfOneWholeSecond) {
  // The starts lie at different places within a second. A count begun at once at 999'990 would see
  // only the last 10 us of it, so the calibration has to wait for the next second before it
  // counts.
  for (uint64_t start : {0u, 300'000u, 999'990u}) {
    SCOPED_TRACE(start);
    Rig rig;
    rig.clock.advance(start);
    calibrateSpeed(rig.korva);
    EXPECT_EQ(rig.korva.startup.calibrationCount, 20000);
  }
}

TEST(Calibration, SpeedDelayIsTheRoundedQuotientTimesTheSpeed) {
  // The quotient is the count divided by 300, rounded, at least 1, then multiplied by the speed.
  // For 149 it is 0.497, which rounds to 0 and is raised to 1, so speed 10 gives 10. With 67 per
  // unit, 978 is the last speed that fits in 16 bits: 979 would need 65593.
  const struct {
    int16_t calibrationCount;
    int16_t speed;
    uint16_t speedDelay;
  } cases[] = {
      {20000, 10, 670},  // 66.67 rounds to 67
      {20000, 1, 67},
      {20000, 99, 6633},
      {450, 10, 20},  // 1.5 rounds away from zero
      {149, 10, 10},  // rounds to 0: one iteration per speed unit
      {0, 7, 7},
      {20000, 0, 67},  // a speed below 1 runs as 1
      {20000, -5, 67},
      {20000, 978, 65526},
      {20000, 1000, 65535},  // saturates instead of wrapping to 1464
      {32767, 32767, 65535},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.calibrationCount << " x " << c.speed);
    EXPECT_EQ(computeSpeedDelay(c.calibrationCount, c.speed), c.speedDelay);
  }
}

TEST(StartUp, TouchesTheIoPortsOnceAndSendsTheResetPulseFirst) {
  Rig rig(test::RigOptions{.inputByte = 0xFE});
  rig.type(keys::ENTER);
  // The two options move the I/O ports, the output to 0x2A0 and the input to 0x310, with $ marking
  // hexadecimal. The motor port is not among them: it comes from the PORT.INI that this start
  // creates.
  EXPECT_EQ(rig.run({"-s$2A0", "-E$310"}), -1);  // waiting at the reference choice
  // Exactly four accesses, in this order: the outputs are cleared, the inputs are read once, then
  // the motor card gets 0x47 and 0 as its pulse.
  ASSERT_EQ(rig.trace.size(), 4u);
  const auto& t = rig.trace;
  EXPECT_TRUE(t[0].isWrite && t[0].port == 0x2A0 && t[0].value == 0);
  EXPECT_TRUE(!t[1].isWrite && t[1].port == 0x310);
  EXPECT_TRUE(t[2].isWrite && t[2].port == 640 && t[2].value == 0x47);
  EXPECT_TRUE(t[3].isWrite && t[3].port == 640 && t[3].value == 0);
  // The input is kept inverted over 16 bits: 0xFE read as 0x00FE becomes 0xFF01, so the low bit,
  // which was 0 on the port, now reads as 1.
  EXPECT_EQ(rig.korva.ioCard.inputState, 0xFF01);
  EXPECT_EQ(rig.korva.driver.speedDelay(), 670);
  EXPECT_NE(rig.row(21).find("Automatique"), std::string::npos);
}

TEST(StartUp, ResetsTheStateItOwnsAndNotesPositionFile) {
  for (bool positionFile : {false, true}) {
    SCOPED_TRACE(positionFile);
    Rig rig;
    if (positionFile) rig.writeFile("position.ini", wordBytes({0, 0, 0, 0, 0, 0}));
    Korva& k = rig.korva;
    // Every field gets a value that differs from the one expected after the start, so a field that
    // the reset forgets shows up below.
    k.trajectory.pointCount = 5;
    k.trajectory.currentPoint = 3;
    k.trajectory.loopPoint = 2;
    k.trajectory.speedSetting = 40;
    k.trajectory.points[0].x = 12;
    k.jog.jogStep = 1;
    k.playback.cycleCount = 9;
    k.dialog.pauseEntry = 8;
    k.menu.cartesianTeaching = true;
    k.teaching.modifyingPoint = true;
    k.reference.referenceJogMode = true;
    k.ioProgram.withIO = true;
    k.ioProgram.programLoaded = true;
    k.ioCard.outputShadow = 0xFF;
    k.directives[4].defined = true;
    // No key is typed, so the run stops at the splash: the whole reset must be done before the
    // first key is read.
    EXPECT_EQ(rig.run(), -1);

    EXPECT_EQ(k.trajectory.pointCount, 0);
    EXPECT_EQ(k.trajectory.currentPoint, 0);
    EXPECT_EQ(k.trajectory.loopPoint, 0);
    EXPECT_EQ(k.trajectory.speedSetting, 10);
    // A count of 0 alone would hide old points, so the contents of the array are checked too.
    EXPECT_EQ(k.trajectory.points[0], TrajectoryPoint{});
    EXPECT_EQ(k.jog.jogStep, 100);
    EXPECT_EQ(k.playback.cycleCount, 0);
    EXPECT_EQ(k.dialog.pauseEntry, 0);
    EXPECT_FALSE(k.menu.cartesianTeaching);
    EXPECT_FALSE(k.teaching.modifyingPoint);
    EXPECT_FALSE(k.reference.referenceJogMode);
    EXPECT_FALSE(k.ioProgram.withIO);
    EXPECT_FALSE(k.ioProgram.programLoaded);
    EXPECT_EQ(k.ioCard.outputShadow, 0);
    EXPECT_FALSE(k.directives[4].defined);
    EXPECT_EQ(k.startup.referenceFileFound, positionFile);
    EXPECT_TRUE(rig.screen.cursorShape().hidden());
  }
}

TEST(StartUp, EscAtTheReferenceChoiceEndsTheProgramWithoutAsking) {
  Rig rig;
  // Enter leaves the splash and Esc answers the reference choice. No O follows, so an end that
  // asked for confirmation would leave the run waiting and give -1.
  rig.type(keys::ENTER + keys::ESC);
  EXPECT_EQ(rig.run(), 0);
  EXPECT_EQ(rig.console.keysLeft(), 0u);
  EXPECT_EQ(rig.screen.cursorShape(), (CursorShape{11, 12}));
  EXPECT_EQ(rig.platform.bios.keyboardFlags, 0);
  EXPECT_FALSE(rig.console.fullScreen());
  EXPECT_EQ(rig.console.normalLines().size(), 2u);  // the start-up lines stay
}

}  // namespace
}  // namespace korva
