// The editor component behind the edit command: a WordStar-style full-screen
// editor confined to a window, on a bounded work buffer. It draws on the
// screen model, reads DOS key bytes from a key source and reaches files
// through DosFiles; it knows nothing of the rest of the program.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "editor/editor_text.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/screen_model.h"
#include "platform/os/result.h"

namespace korva {

constexpr size_t EDITOR_BUFFER_SIZE = 65504;

// Results of editorRun for the two exit commands.
constexpr int EDIT_SAVE_AND_EXIT = -1;  // ^K D
constexpr int EDIT_QUIT = 0;            // ^K Q

// The failures' codes of editorInit, editorLoad and editorSave, whose
// numbers the DOS component gave (0: done).
enum EditorResult {
  EDITOR_OK = 0,
  EDITOR_NO_MEMORY = 1,     // init: the work buffer cannot be had
  EDITOR_CANNOT_OPEN = 1,   // load: empty text under the name; save: cannot create
  EDITOR_TOO_LARGE = 2,     // load: the file is larger than the work buffer
  EDITOR_WRITE_FAILED = 2,  // save: a write failed
  EDITOR_CLOSE_FAILED = 3,  // save: written, but not flushed, closed or put under its name
  EDITOR_INTERNAL_ERROR = 4,
  EDITOR_FOREIGN_LINK = 5,  // save: the name is another user's link in a shared folder
};

// One DOS key byte, waiting for it.
using KeySource = std::function<unsigned char()>;

struct Editor {
  Editor(Screen& s, KeySource k, const DosFiles& f) : screen(s), keys(std::move(k)), files(f) {}

  Screen& screen;
  KeySource keys;
  const DosFiles& files;
  Rect window{};
  std::string fileName;            // upper case, as the component holds it
  std::optional<EditorText> text;  // the work buffer, from init to release
  int bellsRung = 0;               // the text's refusals already rung
  CursorShape callerCursor{};      // given back on release
};

// Backup name of a file: up to and including its last dot, then BAK; a
// name whose last dot, backslash or colon is not a dot gets ".BAK" added.
std::string backupNameOf(std::string_view fileName);

// Creates the work buffer of bufferSize bytes for text shown in window;
// the cursor shape the caller had comes back at release.
Status editorInit(Editor& e, size_t bufferSize, Rect window);
// Loads the file (name folded to upper case); on a failure the text is empty.
Status editorLoad(Editor& e, std::string_view name);
const std::string& editorFileName(const Editor& e);
// Replaces the loaded text by one kept from an unsaved edit of the file; it
// stands modified, so leaving asks to save it.
void editorRestore(Editor& e, std::string_view text);
// Shows the loaded text in the window.
void editorBegin(Editor& e);
// Runs the start commands (key bytes), then the keys until ^K D or ^K Q:
// EDIT_SAVE_AND_EXIT or EDIT_QUIT.
int editorRun(Editor& e, std::string_view startCommands);
bool editorModified(const Editor& e);
// Writes the text, keeping the previous file as its backup when asked; the
// modified flag is cleared once written. A failure leaves the old file and
// the text as they were.
Status editorSave(Editor& e, bool keepBackup);
void editorRelease(Editor& e);

}  // namespace korva
