// The editor's text and what the keys do to it, apart from any screen: a
// bounded byte buffer, the cursor, the marked block, the scroll position of
// a page of given size, and the WordStar key commands. Tests drive it as a
// key stream and read back the text and the cursor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korva {

// What a key left the editing in.
enum class EditorAction { CONTINUE, SAVE_AND_EXIT, QUIT };

// A line and a column of the text, both counted from 0.
struct TextPosition {
  int line = 0;
  int column = 0;
  bool operator==(const TextPosition&) const = default;
};

class EditorText {
 public:
  // capacity: the most bytes the text may hold, reserved at once (so a
  // lack of memory shows here, as std::bad_alloc); the page is the window
  // the text is seen through, in rows and columns.
  EditorText(size_t capacity, int pageRows, int pageColumns);

  // Replaces the text (cut to the capacity); cursor at the start, no block,
  // not modified.
  void load(std::string_view text);
  // Feeds one DOS key byte (an extended key is 0 then its scan code).
  EditorAction key(uint8_t byte);

  const std::string& text() const { return text_; }
  size_t capacity() const { return capacity_; }
  size_t cursor() const { return cursor_; }
  TextPosition cursorPosition() const;
  bool modified() const { return modified_; }
  void markSaved() { modified_ = false; }
  // A text put back from an unsaved edit stands to be saved.
  void markModified() { modified_ = true; }
  bool insertMode() const { return insertMode_; }

  // The marked block as byte offsets [begin, end); empty when not marked.
  size_t blockBegin() const { return blockBegin_; }
  size_t blockEnd() const { return blockEnd_; }
  bool hasBlock() const { return blockBegin_ < blockEnd_; }

  // First line and first column shown in the page.
  int topLine() const { return topLine_; }
  int leftColumn() const { return leftColumn_; }
  int pageRows() const { return pageRows_; }
  int pageColumns() const { return pageColumns_; }

  // The find prompt (^Q F) while it is open, and the text typed into it.
  bool findPromptOpen() const { return prefix_ == Prefix::FIND_PROMPT; }
  const std::string& findText() const { return findText_; }

  // Bells asked for since start (a refused key: full buffer, text not found).
  int bellCount() const { return bells_; }

 private:
  enum class Prefix { NONE, EXTENDED, CTRL_K, CTRL_Q, FIND_PROMPT };

  EditorAction command(uint8_t byte);
  void extendedKey(uint8_t scanCode);
  EditorAction blockCommand(uint8_t letter);
  void quickCommand(uint8_t letter);
  void findPromptKey(uint8_t byte);

  size_t lineStart(size_t at) const;
  size_t lineEnd(size_t at) const;
  int columnOf(size_t at) const { return static_cast<int>(at - lineStart(at)); }
  size_t atColumn(size_t start, int column) const;

  void moveTo(size_t at);  // a horizontal move: sets the goal column
  void lineUp(int lines);
  void lineDown(int lines);
  void pageUp();
  void pageDown();
  void wordLeft();
  void wordRight();
  void find();

  bool insert(size_t at, const std::string& bytes);
  void erase(size_t from, size_t to);
  void typeCharacter(uint8_t c);
  void typeTab();
  void deleteLine();
  void deleteWord();
  void copyBlock();
  void moveBlock();
  void deleteBlock();

  void keepCursorInPage();
  void bell() { ++bells_; }

  size_t capacity_;
  int pageRows_;
  int pageColumns_;
  std::string text_;
  size_t cursor_ = 0;
  int goalColumn_ = 0;  // the column up and down aim for
  size_t blockBegin_ = 0;
  size_t blockEnd_ = 0;
  int topLine_ = 0;
  int leftColumn_ = 0;
  bool insertMode_ = true;
  bool modified_ = false;
  Prefix prefix_ = Prefix::NONE;
  std::string findText_;
  std::string lastFind_;
  int bells_ = 0;
};

}  // namespace korva
