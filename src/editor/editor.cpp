/*
 * Ties a text buffer to a screen window, a key source and the DOS files. editorInit creates the
 * buffer, editorLoad or editorRestore fills it, editorBegin paints it and editorRun feeds it keys
 * until an exit command. editorRun only reports which exit command came; saving and releasing are
 * the caller's next calls. The buffer exists from a successful editorInit to editorRelease, and
 * the functions that use it in between test for it first.
 */
#include "editor/editor.h"

#include <algorithm>
#include <new>

#include "editor/editor_view.h"
#include "platform/dos/dos_names.h"
#include "platform/os/program_exit.h"

namespace korva {

namespace {

constexpr char END_OF_TEXT = 26;  // Ctrl-Z, which DOS editors put after a text

// Feeds one key and shows the result; rings the bell for a refused key.
EditorAction runKey(Editor& e, uint8_t byte) {
  const EditorAction action = e.text->key(byte);
  drawEditor(e.screen, *e.text, e.window);
  // bellsRung catches up with the text's running count, so a refusal rings once and not again at
  // later keys.
  for (; e.bellsRung < e.text->bellCount(); ++e.bellsRung)
    e.screen.writeBytes(std::string(1, static_cast<char>(BEL)));
  return action;
}

// Codes overlap between functions: 1 is no memory from editorInit but cannot open from editorLoad,
// so a code is read by the call that gave it.
Failure editorFailure(EditorResult result) {
  return Failure{result, {}};
}

// What a failed saveText's code is to the editor's caller.
EditorResult saveFailureOf(int code) {
  switch (code) {
    case dos_error::DISK_WRITE:
      return EDITOR_WRITE_FAILED;
    case FILE_NOT_CLOSED:
      return EDITOR_CLOSE_FAILED;
    case FOREIGN_LINK:
      return EDITOR_FOREIGN_LINK;
    default:  // nothing was written: no drive, no access, no such folder
      return EDITOR_CANNOT_OPEN;
  }
}

}  // namespace

std::string backupNameOf(std::string_view fileName) {
  // The last mark decides: ARM.TXT gives ARM.BAK, while in V1.2\ARM it is the backslash, giving
  // V1.2\ARM.BAK.
  const size_t mark = fileName.find_last_of(".\\:");
  if (mark != std::string_view::npos && fileName[mark] == '.')
    return std::string(fileName.substr(0, mark + 1)) + "BAK";
  return std::string(fileName) + ".BAK";
}

Status editorInit(Editor& e, size_t bufferSize, Rect window) {
  if (bufferSize == 0 || window.left > window.right || window.top > window.bottom ||
      window.left < 1 || window.top < 1 || window.right > SCREEN_COLUMNS ||
      window.bottom > SCREEN_ROWS)
    return editorFailure(EDITOR_INTERNAL_ERROR);
  // A buffer larger than any string can hold is memory the process lacks.
  if (bufferSize > std::string().max_size()) return editorFailure(EDITOR_NO_MEMORY);
  try {
    // Window edges are inclusive, hence the + 1: rows 5 to 20 make 16.
    e.text.emplace(bufferSize, window.bottom - window.top + 1, window.right - window.left + 1);
  } catch (const std::bad_alloc&) {
    e.text.reset();
    return editorFailure(EDITOR_NO_MEMORY);
  }
  e.window = window;
  e.fileName.clear();
  e.bellsRung = 0;
  e.callerCursor = e.screen.cursorShape();
  return {};
}

Status editorLoad(Editor& e, std::string_view name) {
  if (!e.text) return editorFailure(EDITOR_INTERNAL_ERROR);
  e.fileName = dosUpperCase(name);
  // Emptied before reading, so each failure below leaves an empty text under the new name.
  e.text->load({});
  // One byte over capacity leaves room for the end-of-text byte after a text that fills the
  // buffer; if that extra byte is text, the size check below refuses the file.
  Result<std::string> read = e.files.readText(e.fileName, e.text->capacity() + 1);
  if (read.code() == DosFiles::TEXT_CANNOT_OPEN) return editorFailure(EDITOR_CANNOT_OPEN);
  if (read.code() == DosFiles::TEXT_TOO_LARGE) return editorFailure(EDITOR_TOO_LARGE);
  if (!read) return editorFailure(EDITOR_INTERNAL_ERROR);
  std::string& bytes = read.value();
  // The end-of-text byte a DOS editor wrote is not part of the text.
  if (!bytes.empty() && bytes.back() == END_OF_TEXT) bytes.pop_back();
  if (bytes.size() > e.text->capacity()) return editorFailure(EDITOR_TOO_LARGE);
  e.text->load(bytes);
  return {};
}

const std::string& editorFileName(const Editor& e) {
  return e.fileName;
}

void editorRestore(Editor& e, std::string_view text) {
  if (!e.text) return;
  e.text->load(text);
  // Must follow load, which clears the modified flag.
  e.text->markModified();
}

void editorBegin(Editor& e) {
  if (e.text) drawEditor(e.screen, *e.text, e.window);
}

int editorRun(Editor& e, std::string_view startCommands) {
  if (!e.text) return EDIT_QUIT;
  size_t next = 0;
  for (;;) {
    const uint8_t byte = next < startCommands.size() ? static_cast<uint8_t>(startCommands[next++])
                                                     : static_cast<uint8_t>(e.keys());
    switch (runKey(e, byte)) {
      case EditorAction::SAVE_AND_EXIT:
        return EDIT_SAVE_AND_EXIT;
      case EditorAction::QUIT:
        return EDIT_QUIT;
      case EditorAction::CONTINUE:
        break;
    }
  }
}

bool editorModified(const Editor& e) {
  return e.text && e.text->modified();
}

Status editorSave(Editor& e, bool keepBackup) {
  if (!e.text || e.fileName.empty()) return editorFailure(EDITOR_INTERNAL_ERROR);
  const std::string backup = keepBackup ? backupNameOf(e.fileName) : std::string();
  const Status saved = e.files.saveText(e.fileName, backup, e.text->text());
  // Returning before markSaved keeps the text modified, so quitting still asks to save.
  if (!saved) return editorFailure(saveFailureOf(saved.code()));
  e.text->markSaved();
  return {};
}

void editorRelease(Editor& e) {
  // Without a buffer callerCursor may never have been set, so a release after a failed init leaves
  // the cursor alone.
  if (e.text) e.screen.setCursorShape(e.callerCursor);
  e.text.reset();
  e.fileName.clear();
}

}  // namespace korva
