#include "editor/edit_command.h"

#include <cctype>
#include <string>

#include "editor/editor.h"
#include "platform/cp437.h"
#include "platform/dos_names.h"
#include "screen/frame.h"
#include "screen/status_line.h"
#include "screen/ui.h"

namespace korva {

namespace {

constexpr int TITLE_COLUMN = 15;
constexpr int TITLE_ROW = 2;
constexpr char EDITOR_TITLE[] = " E D I T E U R     D E    T R A J E C T O I R E ";
constexpr char NAME_PROMPT[] = " Nom du fichier à éditer : ";
constexpr char HELP_LINE[] =
    "    Enregistrer le texte : <CTRLK><D>      Quitter sans sauver : <CTRLK><Q>   ";
constexpr char INVALID_NAME[] = " Nom de fichier invalide ";
constexpr char NO_MEMORY[] = " Place mémoire insuffisante pour lancer l'éditeur ";
constexpr char INIT_FAILED[] = " Erreur interne au chargement du fichier ";
constexpr char NEW_FILE[] = " Nouveau fichier ";
constexpr char BUFFER_TOO_SMALL[] = " Taille du buffer de travail insuffisante ";
constexpr char LOAD_FAILED[] = " Erreur interne à la lecture du fichier ";
constexpr char SAVE_QUESTION[] = " Le fichier a été modifié. Enregistrer les modifications? (O/N) ";

// Save failures by editorSave result; the typed name follows the message.
std::string saveFailure(int result) {
  switch (result) {
    case EDITOR_CANNOT_OPEN:
      return " Impossible d'ouvrir le fichier ";
    case EDITOR_WRITE_FAILED:
      return " Erreur à l'écriture du fichier ";
    case EDITOR_CLOSE_FAILED:
      return " Impossible de fermer le fichier ";
    default:
      return " Erreur interne à l'écriture de ";
  }
}

// Saves with a backup; a failure is shown and leaves the text to edit on.
bool save(Ui& k, Editor& e, const std::string& typedName) {
  const int result = editorSave(e, true);
  if (result == EDITOR_OK) return true;
  showStatusAndWait(k, saveFailure(result) + cp437ToUtf8(typedName));
  showStatus(k, HELP_LINE);
  return false;
}

void showLoadResult(Ui& k, Editor& e, int result) {
  switch (result) {
    case EDITOR_OK:
      break;
    case EDITOR_CANNOT_OPEN:
      if (!k.dos.files.canCreate(editorFileName(e))) {
        showStatusAndWait(k, INVALID_NAME);
      } else {
        showStatusAndWait(k, NEW_FILE);
        showStatus(k, HELP_LINE);
      }
      break;
    case EDITOR_TOO_LARGE:
      showStatusAndWait(k, BUFFER_TOO_SMALL);
      break;
    default:
      showStatusAndWait(k, LOAD_FAILED);
      break;
  }
}

// O or N, in either case. An extended key is its 0 and its scan code, so
// a key whose scan code reads as O or N (End, keypad +) answers too, as it
// did on DOS.
bool answeredYes(Ui& k) {
  for (;;) {
    const int c = std::toupper(k.dos.readChar());
    if (c == 'O') return true;
    if (c == 'N') return false;
  }
}

// Runs the editor until the text is saved or the user leaves it.
void edit(Ui& k, Editor& e, const std::string& typedName) {
  for (;;) {
    const int result = editorRun(e, "");
    if (result == EDIT_SAVE_AND_EXIT) {
      if (save(k, e, typedName)) return;
    } else if (result == EDIT_QUIT) {
      if (!editorModified(e)) return;
      showStatus(k, SAVE_QUESTION);
      const bool yes = answeredYes(k);
      if (yes && !save(k, e, typedName)) continue;
      showStatus(k, HELP_LINE);
      return;
    }
  }
}

void dropWaitingKeys(Ui& k) {
  while (k.dos.keyPressed()) k.dos.readChar();
}

}  // namespace

void editProgramText(Ui& k) {
  drawFrame(k);
  k.dos.screen.gotoXY(TITLE_COLUMN, TITLE_ROW);
  k.dos.screen.write(EDITOR_TITLE);
  showStatusAndWait(k, "");
  showStatus(k, NAME_PROMPT);
  const std::string name = readLine(k);
  // "A:" or ".TXT" names no file but a drive or a host's hidden file.
  if (!hasFileBase(name)) {
    showStatusAndWait(k, INVALID_NAME);
    clearStatusLine(k);
    return;
  }
  showStatus(k, HELP_LINE);

  Editor e(
      k.dos.screen, [&k] { return k.dos.readChar(); }, k.dos.files);
  const int init = editorInit(e, EDITOR_BUFFER_SIZE, windowRect(WINDOW_WORK));
  if (init != EDITOR_OK) {
    showStatusAndWait(k, init == EDITOR_NO_MEMORY ? NO_MEMORY : INIT_FAILED);
  } else {
    showLoadResult(k, e, editorLoad(e, name));
    editorBegin(e);
    edit(k, e, name);
    editorRelease(e);
  }
  dropWaitingKeys(k);
}

}  // namespace korva
