#include "app/startup.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "app/command_line.h"
#include "app/main_menu.h"
#include "files/status_row.h"
#include "files/work_copy.h"
#include "platform/os/program_exit.h"
#include "screen/dialogs.h"
#include "screen/frame.h"
#include "trajectory/korva.h"
#include "trajectory/reference_step.h"

namespace korva {

namespace {

constexpr int EXIT_OK = 0;

// The splash screen's interface lines, by motor port.
constexpr const char* CARD_LINE =
    "              ║     * Sortie sur interface Quendravolisse ($280) *    ║";
constexpr const char* SENSORS_LINE =
    "              ║         * Avec prise en compte des capteurs *         ║";
constexpr const char* PARALLEL_LINE =
    "              ║       * Sortie sur interface parallèle standard *     ║";
constexpr const char* EMPTY_BOX_LINE =
    "              ║                                                       ║";

constexpr int SPLASH_TITLE_INDENT = 20;
constexpr int SPLASH_TITLE_WIDTH = 43;  // between the corners
constexpr int SPLASH_PORT_INDENT = 14;
constexpr int SPLASH_PORT_WIDTH = 55;
constexpr int BANNER_COLOUR = colour::LIGHT_RED + colour::BLINK;
constexpr int LINES_BEFORE_BANNER = 4;
constexpr int LINES_AFTER_BANNER = 5;

// The program's name in block letters: each letter five cells wide and six
// high, a cell drawn as two lower half blocks.
struct BannerLetter {
  std::array<const char*, 6> rows;
};
constexpr std::array<BannerLetter, 5> BANNER_LETTERS = {{
    {{"X...X", "X..X.", "XXX..", "X.X..", "X..X.", "X...X"}},  // K
    {{".XXX.", "X...X", "X...X", "X...X", "X...X", ".XXX."}},  // O
    {{"XXXX.", "X...X", "XXXX.", "X.X..", "X..X.", "X...X"}},  // R
    {{"X...X", "X...X", "X...X", ".X.X.", ".X.X.", "..X.."}},  // V
    {{".XXX.", "X...X", "X...X", "XXXXX", "X...X", "X...X"}},  // A
}};
constexpr int BANNER_INDENT = 7;
constexpr int BANNER_LETTER_GAP = 4;
constexpr const char* BANNER_CELL = "▄▄";
constexpr const char* BANNER_BLANK = "  ";

std::string boxEdge(int indent, const char* left, int width, const char* right) {
  return std::string(indent, ' ') + left + repeated("═", width) + right;
}

std::string bannerLine(size_t row) {
  std::string line(BANNER_INDENT, ' ');
  for (size_t i = 0; i < BANNER_LETTERS.size(); ++i) {
    if (i > 0) line += std::string(BANNER_LETTER_GAP, ' ');
    for (const char* c = BANNER_LETTERS[i].rows[row]; *c != '\0'; ++c)
      line += *c == 'X' ? BANNER_CELL : BANNER_BLANK;
  }
  while (line.back() == ' ') line.pop_back();
  return line;
}

// Inputs are active low; the byte is widened before it is inverted.
void resetInputOutput(Korva& k) {
  k.ioProgram = IoProgram{};
  IoCard& s = k.ioCard;
  s.outputShadow = 0;
  k.dos.outb(s.outputPort, 0);
  s.inputState = static_cast<uint16_t>(~static_cast<uint16_t>(k.dos.inb(s.inputPort)));
}

void resetTrajectoryState(Korva& k) {
  k.jog.jogStep = JOG_STEP_START;
  k.playback.cycleCount = 0;
  Trajectory& t = k.trajectory;
  t.currentPoint = 0;
  k.dialog.pauseEntry = 0;
  t.loopPoint = 0;
  t.pointCount = 0;
  t.speedSetting = START_SPEED_SETTING;
  k.reference.referenceJogMode = false;
  k.menu.cartesianTeaching = false;
  k.teaching.modifyingPoint = false;
  t.clearReferencePoint();
}

void rewritePortFile(Korva& k, uint16_t port) {
  k.dos.files.writeWords(PORT_FILE_NAME, {static_cast<int16_t>(port)});
}

uint16_t readPortFile(Korva& k) {
  return static_cast<uint16_t>(k.dos.files.readWords(PORT_FILE_NAME, 1)[0]);
}

void loadPortConfiguration(Korva& k) {
  StartupFindings& s = k.startup;
  uint16_t motorPort = MOTOR_CARD_PORT;
  if (k.dos.files.fileExists(PORT_FILE_NAME))
    motorPort = readPortFile(k);
  else
    rewritePortFile(k, motorPort);
  if (motorPort == MOTOR_CARD_PORT) {
    s.interfaceLines = {CARD_LINE, SENSORS_LINE};
  } else {
    s.interfaceLines = {PARALLEL_LINE, EMPTY_BOX_LINE};
  }
}

void showSplash(Korva& k) {
  Screen& screen = k.dos.screen;
  setColors(k, colour::LIGHT_GREY, colour::BLACK);
  screen.clear();
  setColors(k, colour::RED, colour::BLACK);
  screen.writeLine(boxEdge(SPLASH_TITLE_INDENT, "╔", SPLASH_TITLE_WIDTH, "╗"));
  screen.writeLine("                    ║    C O M M A N D E    D U    R O B O T    ║");
  screen.writeLine("                    ║          P E D A G O G I Q U E            ║");
  screen.writeLine(boxEdge(SPLASH_TITLE_INDENT, "╚", SPLASH_TITLE_WIDTH, "╝"));
  for (int i = 0; i < LINES_BEFORE_BANNER; ++i) screen.lineBreak();
  setColors(k, BANNER_COLOUR, colour::BLACK);
  for (size_t row = 0; row < BANNER_LETTERS[0].rows.size(); ++row)
    screen.writeLine(bannerLine(row));
  for (int i = 0; i < LINES_AFTER_BANNER; ++i) screen.lineBreak();
  setColors(k, colour::RED, colour::BLACK);
  screen.writeLine(boxEdge(SPLASH_PORT_INDENT, "╔", SPLASH_PORT_WIDTH, "╗"));
  screen.writeLine(k.startup.interfaceLines[0]);
  screen.writeLine(k.startup.interfaceLines[1]);
  screen.writeLine(boxEdge(SPLASH_PORT_INDENT, "╚", SPLASH_PORT_WIDTH, "╝"));
  setColors(k, colour::LIGHT_GREY, colour::BLACK);
}

void chooseMotorPort(Korva& k) {
  StartupFindings& s = k.startup;
  // Only the code byte counts: T and U select as Shift-F1 and Shift-F2 do.
  readKeyCode(k);
  if (k.lastKey().code == key::SHIFT_F1) {
    rewritePortFile(k, k.dos.bios.firstParallelPort);
  } else if (k.lastKey().code == key::SHIFT_F2) {
    rewritePortFile(k, MOTOR_CARD_PORT);
  }
  const uint16_t motorPort = readPortFile(k);
  s.sensorsAvailable = motorPort == MOTOR_CARD_PORT;
  k.driver.configureDriver(motorPort,
                           computeSpeedDelay(s.calibrationCount, k.trajectory.speedSetting));
  k.driver.sendResetPulse();
}

void confirmEnd(Korva& k) {
  // Title "F I N   D U   P R O G R A M M E"
  showTitle(k, TITLE_END);
  if (askConfirmation(k, CONFIRM_END_PROGRAM, CONFIRM_PLEASE_CONFIRM)) quitProgram(k);
}

// Until the reference step: nothing reaches the motor port before the
// reset pulse of chooseMotorPort.
void startUp(Korva& k) {
  k.dos.screen.clear();
  k.dos.present();
  resetTrajectoryState(k);
  // A save stopped by a kill or a power cut is finished before any file is read.
  k.dos.files.completeInterruptedSaves();
  k.startup.referenceFileFound = k.dos.files.fileExists(REFERENCE_FILE_NAME);
  hideCursor(k);
  calibrateSpeed(k);
  loadPortConfiguration(k);
  showSplash(k);
  chooseMotorPort(k);
  drawFrame(k);
  // Run again while a cartesian move asked for during it was out of reach.
  do {
    k.cartesian.targetReachable = true;
    referenceStep(k, cartesianTeachingSwitch(k));
  } while (!k.cartesian.targetReachable);
  if (k.lastKey().isEsc()) quitProgram(k);
}

}  // namespace

// The work's copy is brought up to date whenever the program is about to
// wait for the user or to move the arm: every change comes from a key, and
// a kill during the wait or the move finds the copy current. The status
// row follows at the waits alone, so a move never writes to the terminal
// for it.
void watchWork(Korva& k) {
  const WorkCopy copy = workCopyOf(k);
  k.dos.addObserver({.waitingForKey = [&k, copy] {
    keepWorkCopy(copy);
    if (showStatusRow(k)) k.dos.present();
  }});
  k.driver.beforeMove = [copy] { keepWorkCopy(copy); };
}

int runKorva(Korva& k, const std::vector<std::string>& args) {
  bool fullScreen = false;
  try {
    parseCommandLine(k, args);
    clearDirectives(k.directives);
    watchArmReach(k);
    resetInputOutput(k);
    k.dos.console.beginFullScreen();
    fullScreen = true;
    startUp(k);
    for (;;) {
      mainMenu(k);
      confirmEnd(k);
    }
  } catch (const ProgramExit& end) {
    if (fullScreen) k.dos.console.endFullScreen();
    if (!end.report.empty()) k.dos.console.printLine(end.report);
    return end.code;
  }
}

void calibrateSpeed(Korva& k) {
  const int first = k.dos.readSeconds();
  int kept;
  do {
    kept = k.dos.readSeconds();
  } while (kept == first);
  // Counts every read of the next whole second, the one that ends it too.
  int32_t count = 0;
  do {
    ++count;
  } while (k.dos.readSeconds() == kept);
  k.startup.calibrationCount =
      static_cast<int16_t>(std::min<int32_t>(count, std::numeric_limits<int16_t>::max()));
}

void quitProgram(Korva& k) {
  setColors(k, colour::LIGHT_GREY, colour::BLACK);
  k.dos.screen.clear();
  showCursor(k);
  // After the cursor change, which forces Num Lock and Caps Lock on.
  k.dos.bios.keyboardFlags = 0;
  throw ProgramExit{EXIT_OK, ""};
}

}  // namespace korva
