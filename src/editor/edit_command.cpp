#include "editor/edit_command.h"

#include <cctype>
#include <string>

#include "editor/editor.h"
#include "platform/dos/cp437.h"
#include "platform/dos/dos_names.h"
#include "recovery/recovery.h"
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
constexpr char KEPT_TEXT_QUESTION[] = " Texte non sauvegardé retrouvé. Le reprendre ? (O/N) ";

// The text's copy is written at most this often while it changes, and at
// every ^K command.
constexpr uint64_t TEXT_COPY_INTERVAL_US = 2'000'000;
// How often a pending change looks at the clock while no key comes.
constexpr uint32_t COPY_POLL_MS = 20;
constexpr unsigned char CONTROL_K = 11;

// Save failures by editorSave result; the typed name follows the message.
std::string saveFailure(int result) {
  switch (result) {
    case EDITOR_CANNOT_OPEN:
      return " Impossible d'ouvrir le fichier ";
    case EDITOR_WRITE_FAILED:
      return " Erreur à l'écriture du fichier ";
    case EDITOR_CLOSE_FAILED:
      return " Impossible de fermer le fichier ";
    case EDITOR_FOREIGN_LINK:
      return " Fichier non sauvé : lien d'un autre utilisateur. ";
    default:
      return " Erreur interne à l'écriture de ";
  }
}

// The recovery copy of the text being edited: written when the text has
// changed from the last copy (or from its file) and a ^K command has just
// ended or TEXT_COPY_INTERVAL_US has passed since the last copy; when no
// key comes, the wait for one ends as the change falls due. A text back to
// what its file holds needs no copy.
class TextCopies {
 public:
  TextCopies(Ui& k, RecoveryState& r) : k_(k), r_(r) {}

  // The text as its file holds it, and as the copy holds it.
  void start(const Editor& e, std::string inFile, std::string copied) {
    name_ = editorFileName(e);
    inFile_ = std::move(inFile);
    copied_ = std::move(copied);
    running_ = r_.folder.has_value();
  }
  // The editor's next key, the copy kept on the way.
  unsigned char nextKey(const Editor& e) {
    if (running_ && e.text) {
      if (due(e.text->text(), endedControlK()))
        copy(e.text->text());
      else if (e.text->text() != copied_)
        waitOrCopy(e.text->text());
    }
    beforeLast_ = last_;
    last_ = k_.dos.readChar();
    return last_;
  }
  // At ^K D and ^K Q, which end the editor's run.
  void copyNow(const Editor& e) {
    if (running_ && e.text) copy(e.text->text());
  }
  void saved(const Editor& e) {
    if (!running_ || !e.text) return;
    inFile_ = copied_ = e.text->text();
    dropText(r_, name_);
  }
  // The changes thrown away on purpose: nothing is left to offer back.
  void discarded() {
    if (running_) dropText(r_, name_);
  }

 private:
  bool endedControlK() const { return beforeLast_ == CONTROL_K; }
  uint64_t now() { return k_.dos.clock.nowMicroseconds(); }
  bool due(const std::string& text, bool command) {
    return text != copied_ && (command || now() >= lastUs_ + TEXT_COPY_INTERVAL_US);
  }
  void waitOrCopy(const std::string& text) {
    while (!k_.dos.keyPressed()) {
      if (now() >= lastUs_ + TEXT_COPY_INTERVAL_US) return copy(text);
      k_.dos.delayMilliseconds(COPY_POLL_MS);
    }
  }
  void copy(const std::string& text) {
    if (text == copied_) return;
    if (text == inFile_)
      dropText(r_, name_);
    else
      keepText(r_, name_, text);
    copied_ = text;
    lastUs_ = now();
  }

  Ui& k_;
  RecoveryState& r_;
  bool running_ = false;
  std::string name_;
  std::string inFile_;
  std::string copied_;
  uint64_t lastUs_ = 0;
  unsigned char last_ = 0;
  unsigned char beforeLast_ = 0;
};

// Saves with a backup; a failure is shown and leaves the text to edit on.
bool save(Ui& k, Editor& e, const std::string& typedName, TextCopies& copies) {
  const Status saved = editorSave(e, true);
  if (saved) {
    copies.saved(e);
    return true;
  }
  showStatusAndWait(k, saveFailure(saved.code()) + cp437ToUtf8(typedName));
  showStatus(k, HELP_LINE);
  return false;
}

void showLoadResult(Ui& k, Editor& e, const Status& loaded) {
  switch (loaded.code()) {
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

// A copy kept of this text from an unsaved edit: taken back (O) or
// removed (N); one put aside is said on the status line. The text as the
// copy leaves it is returned.
std::string offerKeptText(Ui& k, Editor& e, RecoveryState& r, const std::string& inFile) {
  const KeptText kept = findKeptText(r, editorFileName(e));
  if (kept.found == KeptText::Found::SET_ASIDE) {
    showStatusAndWait(k, " " + kept.setAsideLine + " ");
    showStatus(k, HELP_LINE);
  } else if (kept.found == KeptText::Found::WHOLE) {
    showStatus(k, KEPT_TEXT_QUESTION);
    const bool yes = answeredYes(k);
    showStatus(k, HELP_LINE);
    if (yes) {
      editorRestore(e, kept.text);
      return kept.text;
    }
    dropText(r, editorFileName(e));
  }
  return inFile;
}

// Runs the editor until the text is saved or the user leaves it. Leaving
// with N to the save question is a decision and removes the copy; a crash
// or a kill before the answer keeps it, for the next opening to offer.
void edit(Ui& k, Editor& e, const std::string& typedName, TextCopies& copies) {
  for (;;) {
    const int result = editorRun(e, "");
    copies.copyNow(e);
    if (result == EDIT_SAVE_AND_EXIT) {
      if (save(k, e, typedName, copies)) return;
    } else if (result == EDIT_QUIT) {
      if (!editorModified(e)) return;
      showStatus(k, SAVE_QUESTION);
      const bool yes = answeredYes(k);
      if (yes && !save(k, e, typedName, copies)) continue;
      if (!yes) copies.discarded();
      showStatus(k, HELP_LINE);
      return;
    }
  }
}

void dropWaitingKeys(Ui& k) {
  while (k.dos.keyPressed()) k.dos.readChar();
}

}  // namespace

void editProgramText(Ui& k, RecoveryState& recovery) {
  drawFrame(k);
  k.dos.screen.gotoXY(TITLE_COLUMN, TITLE_ROW);
  k.dos.screen.write(EDITOR_TITLE);
  recordTitle(k, EDITOR_TITLE);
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

  TextCopies copies(k, recovery);
  Editor e(
      k.dos.screen, [&] { return copies.nextKey(e); }, k.dos.files);
  const Status init = editorInit(e, EDITOR_BUFFER_SIZE, windowRect(WINDOW_WORK));
  if (!init) {
    showStatusAndWait(k, init.code() == EDITOR_NO_MEMORY ? NO_MEMORY : INIT_FAILED);
  } else {
    showLoadResult(k, e, editorLoad(e, name));
    const std::string inFile = e.text->text();
    copies.start(e, inFile, offerKeptText(k, e, recovery, inFile));
    editorBegin(e);
    edit(k, e, name, copies);
    editorRelease(e);
  }
  dropWaitingKeys(k);
}

}  // namespace korva
