#include "files/file_menu.h"

#include <memory>
#include <optional>
#include <vector>

#include "files/catalogue.h"
#include "files/status_row.h"
#include "files/tra_file.h"
#include "files/work_copy.h"
#include "ioprog/tdc_file.h"
#include "platform/dos/dos_names.h"
#include "platform/os/program_exit.h"
#include "screen/bars.h"
#include "screen/dialogs.h"
#include "screen/frame.h"
#include "screen/menu.h"
#include "trajectory/arm_moves.h"
#include "trajectory/korva.h"

namespace korva {

namespace {

constexpr int NAME_LABEL_COLUMN = 5;
constexpr int NAME_ROW = 8;
constexpr char NAME_LABEL[] = "Nom du fichier : ";
constexpr size_t NAME_FIELD_WIDTH = 17;
constexpr uint8_t LINE_FEED = '\n';
constexpr int NAME_COLUMN = NAME_LABEL_COLUMN + static_cast<int>(sizeof NAME_LABEL) - 1;
constexpr size_t MIN_TYPED_NAME = 1;
constexpr size_t MAX_TYPED_NAME = 8;
constexpr size_t MAX_EXTENSION_LENGTH = 3;
constexpr int CURSOR_BLOCK_START = 0;
constexpr char INVALID_NAME[] = "Nom de fichier invalide.";

// One line of raw characters, echoed as they come: Enter ends it,
// Backspace empties it and ends it at once. A full field takes no more, and
// a line feed, which would leave the field, is not taken.
std::string typedLine(Korva& k) {
  std::string typed;
  for (;;) {
    const uint8_t c = k.dos.readChar();
    if (c == key::ENTER) return typed;
    if (c == key::BACKSPACE) return {};
    if (c == LINE_FEED || typed.size() >= NAME_FIELD_WIDTH) continue;
    k.dos.screen.writeBytes(std::string(1, static_cast<char>(c)));
    typed += static_cast<char>(c);
  }
}

// A name of 1 to 8 characters, asked again in silence.
std::string typedFileName(Korva& k) {
  Screen& screen = k.dos.screen;
  std::string typed;
  do {
    screen.gotoXY(NAME_LABEL_COLUMN, NAME_ROW);
    screen.write(NAME_LABEL + std::string(NAME_FIELD_WIDTH, ' '));
    screen.gotoXY(NAME_COLUMN, NAME_ROW);
    typed = typedLine(k);
  } while (typed.size() < MIN_TYPED_NAME || typed.size() > MAX_TYPED_NAME);
  return typed;
}

void endFileMenu(Korva& k) {
  k.lastKey().code = key::ESC;
}

// Until a name of no existing file, or one the user agrees to replace.
void chooseSaveName(Korva& k) {
  for (;;) {
    enterFileName(k);
    if (!k.dos.files.fileExists(k.fileMenu.trajectoryFileName)) return;
    const bool accepted = askConfirmation(k, CONFIRM_FILE_EXISTS, CONFIRM_PLEASE_CONFIRM);
    clearWindow(k, WINDOW_BAR);
    if (accepted) return;
  }
}

// The .TRA and the .TDC are both written before either replaces its old
// version, so a failure leaves the disk and the trajectory as they were.
void writeTrajectoryFiles(Korva& k) {
  Trajectory& t = k.trajectory;
  const std::string& name = k.fileMenu.trajectoryFileName;
  const std::string tdcName = directiveFileName(name);
  // Typed as X.TDC, the trajectory would be written over by its directives.
  if (sameDosName(name, tdcName)) {
    showErrorText(k, "Ce nom est celui du fichier des E/S.");
    return;
  }
  const std::vector<FileBytes> files = {
      {name, encodeTrajectoryFile(t)},
      {tdcName, directiveFileBytes(k.directives, k.ioProgram, t.pointCount)}};
  if (const Status saved = k.dos.files.tryReplaceFiles(files); !saved) {
    showErrorText(k, saved.code() == FOREIGN_LINK
                         ? "Fichier non sauvé : lien d'un autre utilisateur."
                         : "Fichier non sauvé : " + describeDosError(saved.code()) + ".");
    return;
  }
  t.points[0].y = t.loopPoint;
  t.points[0].z = t.speedSetting;
  workInFiles(workCopyOf(k));
  confirmInStatusRow(k, WorkEvent::SAVED, name);
}

// The .TDC file beside a trajectory file: none, a table, or bytes the
// program cannot have written.
struct LoadedDirectives {
  bool valid = false;
  bool invalid = false;
  std::unique_ptr<DirectiveTable> table = std::make_unique<DirectiveTable>();
};

// Each message on the error line in turn; the key that dismisses the last
// one is left for the screen that comes next.
void showErrors(Korva& k, const std::vector<std::string>& messages) {
  for (size_t i = 0; i < messages.size(); ++i) {
    if (i > 0) readKeyCode(k);
    showErrorText(k, messages[i]);
  }
}

std::string unreadFile(int dosError) {
  if (dosError == FILE_TOO_LARGE)
    return "Fichier refusé : plus de " + std::to_string(MOST_TRAJECTORY_FILE_BYTES) + " octets.";
  return "Fichier non lu : " + describeDosError(dosError) + ".";
}

// Both files are read and decoded before anything is replaced, so a
// failure leaves the trajectory and the directives as they were.
void readTrajectoryFiles(Korva& k) {
  k.dos.files.completeInterruptedSave(k.fileMenu.trajectoryFileName);
  const Result<std::string> bytes =
      k.dos.files.tryReadFile(k.fileMenu.trajectoryFileName, MOST_TRAJECTORY_FILE_BYTES);
  if (!bytes) return showErrorText(k, unreadFile(bytes.code()));
  const std::optional<TrajectoryFile> file = decodeTrajectoryFile(bytes.value());
  if (!file)
    return showErrorText(
        k, "Fichier refusé : plus de " + std::to_string(MAX_FILE_POINTS) + " points.");
  LoadedDirectives directives;
  const std::string tdcName = directiveFileName(k.fileMenu.trajectoryFileName);
  if (k.dos.files.fileExists(tdcName)) {
    // Larger than any table: bytes the program cannot have written.
    const Result<std::string> tdc = k.dos.files.tryReadFile(tdcName, MOST_DIRECTIVE_FILE_BYTES);
    if (!tdc && tdc.code() != FILE_TOO_LARGE) return showErrorText(k, unreadFile(tdc.code()));
    directives.valid = tdc && decodeDirectiveFile(tdc.value(), *directives.table);
    directives.invalid = !directives.valid;
  }

  installLoadedTrajectory(k, *file, directives.valid ? std::move(directives.table) : nullptr);
  workInFiles(workCopyOf(k));
  confirmInStatusRow(k, WorkEvent::LOADED, k.fileMenu.trajectoryFileName);

  std::vector<std::string> messages;
  // Read as 0 as the DOS program did, but not in silence: a 0 sends the
  // arm to the reference.
  if (file->firstBadLine != 0)
    messages.push_back("Ligne " + std::to_string(file->firstBadLine) +
                       " illisible : valeur lue comme 0.");
  if (directives.invalid) messages.push_back("Fichier " + tdcName + " illisible : pas d'E/S.");
  showErrors(k, messages);
}

void showFileMenu(Korva& k) {
  // Title "E N T R E E   /   S O R T I E"
  showTitle(k, TITLE_INPUT_OUTPUT);
}

// The save and the load end the menu (the key is left at Esc).
const MenuChoice<Korva> FILE_MENU_CHOICES[] = {
    {key::F1, [](Korva& k) { showCatalogue(k); }},
    {key::F2, saveTrajectory},
    {key::F3, loadTrajectory},
};

}  // namespace

// Without a compiled program the .TDC file is empty: it loads as none.
std::string directiveFileBytes(const DirectiveTable& directives, const IoProgram& program,
                               int16_t pointCount) {
  if (!program.programLoaded) return {};
  return encodeDirectiveFile(directives, pointCount);
}

// Without a valid .TDC file the table keeps its content, unused.
void installLoadedTrajectory(Korva& k, const TrajectoryFile& file,
                             std::unique_ptr<DirectiveTable> directives) {
  installTrajectory(file, k.trajectory);
  applySpeed(k, k.trajectory.speedSetting);
  k.ioProgram.programLoaded = false;
  if (!directives) return;
  k.directives = std::move(*directives);
  k.ioProgram.programLoaded = holdsProgram(k.directives);
}

std::string fileNameFrom(std::string_view typed) {
  const size_t dot = typed.find('.');
  std::string name = dot == std::string_view::npos
                         ? std::string(typed) + "." + TRAJECTORY_EXTENSION
                         : std::string(typed.substr(0, dot + 1 + MAX_EXTENSION_LENGTH));
  if (name.size() > MAX_FILE_NAME_LENGTH) name.resize(MAX_FILE_NAME_LENGTH);
  return name;
}

void trajectoryFileMenu(Korva& k) {
  clearWindow(k, WINDOW_WORK);
  showBar(k, BAR_FILES);
  runMenu<Korva>(k, showFileMenu, FILE_MENU_CHOICES, EscAfterChoice::ENDS_MENU);
}

// There is no way out but a name of 1 to 8 characters with a base: "A:"
// or ".X" would stand for a host's hidden file, which no catalogue lists.
void enterFileName(Korva& k) {
  setCursorShape(k, CURSOR_BLOCK_START, CURSOR_OFF_CELL);
  for (;;) {
    setColors(k, colour::WHITE, colour::BLACK);
    k.fileMenu.trajectoryFileName = fileNameFrom(typedFileName(k));
    if (hasFileBase(k.fileMenu.trajectoryFileName)) break;
    showErrorText(k, INVALID_NAME);
    clearWindow(k, WINDOW_BAR);
  }
  setCursorShape(k, CURSOR_OFF_CELL, CURSOR_OFF_CELL);
  setColors(k, colour::LIGHT_GREY, colour::BLACK);
}

void saveTrajectory(Korva& k) {
  // Title "S A U V E R   U N E   T R A J E C T O I R E"
  showTitle(k, TITLE_SAVE);
  clearWindow(k, WINDOW_BAR);
  if (!k.trajectory.hasTrajectory()) {
    showError(k, ERROR_NO_TRAJECTORY);
  } else {
    chooseSaveName(k);
    writeTrajectoryFiles(k);
  }
  endFileMenu(k);
}

// A missing file opens the file menu again, within this one; the load ends
// when that inner menu does.
void loadTrajectory(Korva& k) {
  // Title "R E C U P E R E R   U N E   T R A J E C T O I R E"
  showTitle(k, TITLE_LOAD);
  if (k.trajectory.hasTrajectory()) {
    if (!askConfirmation(k, CONFIRM_ERASE_TRAJECTORY, CONFIRM_PLEASE_CONFIRM))
      return endFileMenu(k);
  }
  clearWindow(k, WINDOW_BAR);
  enterFileName(k);
  if (k.dos.files.fileExists(k.fileMenu.trajectoryFileName)) {
    readTrajectoryFiles(k);
  } else {
    showError(k, ERROR_NO_SUCH_FILE);
    trajectoryFileMenu(k);
  }
  endFileMenu(k);
}

}  // namespace korva
