#include "ioprog/compile_command.h"

#include <string>

#include "editor/editor.h"
#include "ioprog/compiler.h"
#include "platform/dos/cp437.h"
#include "platform/dos/dos_names.h"
#include "screen/frame.h"
#include "screen/status_line.h"
#include "screen/ui.h"

namespace korva {

namespace {

constexpr int TITLE_COLUMN = 12;
constexpr int TITLE_ROW = 2;
constexpr const char* TITLE = " C O M P I L A T E U R    D E    T R A J E C T O I R E ";
constexpr const char* ASK_NAME = " Nom de la trajectoire à compiler : ";
constexpr const char* BAD_NAME = " Nom de fichier incorrect ";
constexpr const char* CANNOT_OPEN = " Impossible d'ouvrir le fichier ";
constexpr const char* TOO_LARGE = " Fichier trop grand : ";
// A program text is what the editor can hold, with its end-of-text byte.
constexpr size_t MOST_TEXT_BYTES = EDITOR_BUFFER_SIZE + 1;
constexpr const char* LOADED = "Trajectoire chargée ";
constexpr const char* NOT_LOADED = "Trajectoire non chargée ";

// Drops a key typed ahead, extended keys whole, leaving lastKey alone.
void dropPendingKey(Ui& k) {
  if (!k.dos.keyPressed()) return;
  if (k.dos.readChar() == key::EXTENDED) k.dos.readChar();
}

// A refusal before anything is compiled: the table is left as it was.
bool refuse(Ui& k, const std::string& text) {
  showStatusAndWait(k, text);
  clearStatusLine(k);
  return false;
}

void showListing(Ui& k, const CompileResult& result) {
  Screen& screen = k.dos.screen;
  screen.setWindow(windowRect(WINDOW_WORK));
  screen.clear();
  for (const std::string& line : result.listing) screen.writeLine(line);
  screen.setWindow(MAIN_WINDOW);
}

}  // namespace

bool compileProgram(Ui& k, DirectiveTable& directives, int16_t lastPoint) {
  drawFrame(k);
  writeAt(k, TITLE_COLUMN, TITLE_ROW, TITLE, colour::WHITE, colour::BLACK);
  showStatusAndWait(k, "");
  showStatus(k, ASK_NAME);
  dropPendingKey(k);
  const std::string name = readLine(k);
  // The name is typed in CP437, as DOS names are.
  const std::string shownName = cp437ToUtf8(name);
  if (!hasFileBase(name)) return refuse(k, BAD_NAME);
  const Result<std::string> text = k.dos.files.tryReadFile(name, MOST_TEXT_BYTES);
  if (text.code() == FILE_TOO_LARGE) return refuse(k, TOO_LARGE + shownName);
  if (!text) return refuse(k, CANNOT_OPEN + shownName);

  showStatus(k, " Compilation de " + shownName + " en cours ...                          ");
  const CompileResult result = compileText(text.value(), lastPoint, directives);
  showListing(k, result);
  showStatusAndWait(k, result.succeeded() ? LOADED : NOT_LOADED);
  clearWindow(k, WINDOW_WORK);
  return result.succeeded();
}

}  // namespace korva
