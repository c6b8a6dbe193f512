#include "editor/editor_text.h"

#include <algorithm>
#include <cctype>

#include "platform/dos/key_codes.h"

namespace korva {

namespace {

// Control-key bytes of the WordStar commands.
constexpr uint8_t ctrl(char letter) {
  return static_cast<uint8_t>(letter - 'A' + 1);
}

constexpr uint8_t TAB = 9;
constexpr uint8_t DEL_CHARACTER = 127;
constexpr int TAB_WIDTH = 8;
// A line longer than the page scrolls sideways by this much at a time, so
// typing along a long line does not shift the whole page at every key.
constexpr int SIDEWAYS_STEP = 20;
// Room the find prompt's label leaves for the text typed into it.
constexpr size_t FIND_TEXT_LENGTH = 60;

bool isWordByte(uint8_t c) {
  return std::isalnum(c) || c >= 0x80;
}

// The letter of the second key of ^K and ^Q commands: K D, K d and K ^D
// are the same command.
uint8_t commandLetter(uint8_t byte) {
  if (byte >= 1 && byte <= 26) return static_cast<uint8_t>('A' + byte - 1);
  return static_cast<uint8_t>(std::toupper(byte));
}

bool sameIgnoringCase(uint8_t a, uint8_t b) {
  return std::toupper(a) == std::toupper(b);
}

}  // namespace

EditorText::EditorText(size_t capacity, int pageRows, int pageColumns)
    : capacity_(capacity),
      pageRows_(std::max(1, pageRows)),
      pageColumns_(std::max(1, pageColumns)) {
  text_.reserve(capacity_);
}

void EditorText::load(std::string_view text) {
  text_.assign(text.substr(0, capacity_));
  cursor_ = 0;
  goalColumn_ = 0;
  blockBegin_ = blockEnd_ = 0;
  topLine_ = leftColumn_ = 0;
  modified_ = false;
  prefix_ = Prefix::NONE;
}

TextPosition EditorText::cursorPosition() const {
  const auto lines = std::count(text_.begin(), text_.begin() + static_cast<long>(cursor_), '\n');
  return {static_cast<int>(lines), columnOf(cursor_)};
}

EditorAction EditorText::key(uint8_t byte) {
  EditorAction action = EditorAction::CONTINUE;
  const Prefix prefix = prefix_;
  prefix_ = Prefix::NONE;
  switch (prefix) {
    case Prefix::NONE:
      action = command(byte);
      break;
    case Prefix::EXTENDED:
      extendedKey(byte);
      break;
    case Prefix::CTRL_K:
    case Prefix::CTRL_Q:
      // An extended key after the prefix drops the prefix and acts alone.
      if (byte == key::EXTENDED)
        prefix_ = Prefix::EXTENDED;
      else if (prefix == Prefix::CTRL_K)
        action = blockCommand(commandLetter(byte));
      else
        quickCommand(commandLetter(byte));
      break;
    case Prefix::FIND_PROMPT:
      prefix_ = Prefix::FIND_PROMPT;
      findPromptKey(byte);
      break;
  }
  keepCursorInPage();
  return action;
}

EditorAction EditorText::command(uint8_t byte) {
  switch (byte) {
    case key::EXTENDED:
      prefix_ = Prefix::EXTENDED;
      break;
    case ctrl('K'):
      prefix_ = Prefix::CTRL_K;
      break;
    case ctrl('Q'):
      prefix_ = Prefix::CTRL_Q;
      break;
    case ctrl('E'):
      lineUp(1);
      break;
    case ctrl('X'):
      lineDown(1);
      break;
    case ctrl('S'):
      if (cursor_ > 0) moveTo(cursor_ - 1);
      break;
    case ctrl('D'):
      if (cursor_ < text_.size()) moveTo(cursor_ + 1);
      break;
    case ctrl('A'):
      wordLeft();
      break;
    case ctrl('F'):
      wordRight();
      break;
    case ctrl('R'):
      pageUp();
      break;
    case ctrl('C'):
      pageDown();
      break;
    case ctrl('G'):
      if (cursor_ < text_.size()) erase(cursor_, cursor_ + 1);
      break;
    case key::BACKSPACE:
      if (cursor_ > 0) {
        erase(cursor_ - 1, cursor_);
        moveTo(cursor_ - 1);
      }
      break;
    case ctrl('T'):
      deleteWord();
      break;
    case ctrl('Y'):
      deleteLine();
      break;
    case ctrl('V'):
      insertMode_ = !insertMode_;
      break;
    case ctrl('L'):
      if (lastFind_.empty())
        bell();
      else
        find();
      break;
    case key::ENTER:
      if (insert(cursor_, "\n")) moveTo(cursor_ + 1);
      break;
    case TAB:
      typeTab();
      break;
    default:
      // Other control bytes, Esc and the DEL character are no commands.
      if (byte >= ' ' && byte != DEL_CHARACTER) typeCharacter(byte);
      break;
  }
  return EditorAction::CONTINUE;
}

void EditorText::extendedKey(uint8_t scanCode) {
  switch (scanCode) {
    case key::UP:
      lineUp(1);
      break;
    case key::DOWN:
      lineDown(1);
      break;
    case key::LEFT:
      command(ctrl('S'));
      break;
    case key::RIGHT:
      command(ctrl('D'));
      break;
    case key::HOME:
      moveTo(lineStart(cursor_));
      break;
    case key::END:
      moveTo(lineEnd(cursor_));
      break;
    case key::PAGE_UP:
      pageUp();
      break;
    case key::PAGE_DOWN:
      pageDown();
      break;
    case key::DELETE:
      command(ctrl('G'));
      break;
    case key::INSERT:
      command(ctrl('V'));
      break;
  }
}

EditorAction EditorText::blockCommand(uint8_t letter) {
  switch (letter) {
    case 'D':
      return EditorAction::SAVE_AND_EXIT;
    case 'Q':
      return EditorAction::QUIT;
    case 'B':
      blockBegin_ = cursor_;
      break;
    case 'K':
      blockEnd_ = cursor_;
      break;
    case 'C':
      copyBlock();
      break;
    case 'V':
      moveBlock();
      break;
    case 'Y':
      deleteBlock();
      break;
  }
  return EditorAction::CONTINUE;
}

void EditorText::quickCommand(uint8_t letter) {
  switch (letter) {
    case 'S':
      moveTo(lineStart(cursor_));
      break;
    case 'D':
      moveTo(lineEnd(cursor_));
      break;
    case 'R':
      moveTo(0);
      break;
    case 'C':
      moveTo(text_.size());
      break;
    case 'F':
      findText_.clear();
      prefix_ = Prefix::FIND_PROMPT;
      break;
  }
}

void EditorText::findPromptKey(uint8_t byte) {
  switch (byte) {
    case key::ENTER:
      prefix_ = Prefix::NONE;
      if (findText_.empty()) return;
      lastFind_ = findText_;
      find();
      break;
    case key::ESC:
      prefix_ = Prefix::NONE;
      break;
    case key::EXTENDED:
      // A cursor key leaves the prompt and moves as usual.
      prefix_ = Prefix::EXTENDED;
      break;
    case key::BACKSPACE:
      if (!findText_.empty()) findText_.pop_back();
      break;
    default:
      if (byte >= ' ' && byte != DEL_CHARACTER && findText_.size() < FIND_TEXT_LENGTH)
        findText_ += static_cast<char>(byte);
      break;
  }
}

size_t EditorText::lineStart(size_t at) const {
  if (at == 0) return 0;
  const size_t lf = text_.rfind('\n', at - 1);
  return lf == std::string::npos ? 0 : lf + 1;
}

size_t EditorText::lineEnd(size_t at) const {
  const size_t lf = text_.find('\n', at);
  return lf == std::string::npos ? text_.size() : lf;
}

size_t EditorText::atColumn(size_t start, int column) const {
  return std::min(start + static_cast<size_t>(column), lineEnd(start));
}

void EditorText::moveTo(size_t at) {
  cursor_ = std::min(at, text_.size());
  goalColumn_ = columnOf(cursor_);
}

void EditorText::lineUp(int lines) {
  size_t start = lineStart(cursor_);
  for (int i = 0; i < lines && start > 0; ++i) start = lineStart(start - 1);
  cursor_ = atColumn(start, goalColumn_);
}

void EditorText::lineDown(int lines) {
  size_t start = lineStart(cursor_);
  for (int i = 0; i < lines; ++i) {
    const size_t end = lineEnd(start);
    if (end == text_.size()) break;
    start = end + 1;
  }
  cursor_ = atColumn(start, goalColumn_);
}

// A page keeps one line of the old page in sight.
void EditorText::pageUp() {
  const int lines = std::max(1, pageRows_ - 1);
  topLine_ = std::max(0, topLine_ - lines);
  lineUp(lines);
}

void EditorText::pageDown() {
  const int lines = std::max(1, pageRows_ - 1);
  lineDown(lines);
  topLine_ = std::min(topLine_ + lines, cursorPosition().line);
}

void EditorText::wordLeft() {
  size_t at = cursor_;
  while (at > 0 && !isWordByte(text_[at - 1])) --at;
  while (at > 0 && isWordByte(text_[at - 1])) --at;
  moveTo(at);
}

void EditorText::wordRight() {
  size_t at = cursor_;
  while (at < text_.size() && isWordByte(text_[at])) ++at;
  while (at < text_.size() && !isWordByte(text_[at])) ++at;
  moveTo(at);
}

// Letters match whatever their case, as the program language reads them.
void EditorText::find() {
  const auto found =
      std::search(text_.begin() + static_cast<long>(cursor_), text_.end(), lastFind_.begin(),
                  lastFind_.end(), [](char a, char b) {
                    return sameIgnoringCase(static_cast<uint8_t>(a), static_cast<uint8_t>(b));
                  });
  if (found == text_.end()) {
    bell();
    return;
  }
  moveTo(static_cast<size_t>(found - text_.begin()) + lastFind_.size());
}

// Marks after the insertion point move with the text; a mark on it stays,
// so text typed at the block's start joins the block and at its end does not.
bool EditorText::insert(size_t at, const std::string& bytes) {
  if (bytes.size() > capacity_ - text_.size()) {
    bell();
    return false;
  }
  text_.insert(at, bytes);
  for (size_t* mark : {&blockBegin_, &blockEnd_})
    if (*mark > at) *mark += bytes.size();
  modified_ = true;
  return true;
}

void EditorText::erase(size_t from, size_t to) {
  text_.erase(from, to - from);
  for (size_t* mark : {&blockBegin_, &blockEnd_}) {
    if (*mark >= to)
      *mark -= to - from;
    else if (*mark > from)
      *mark = from;
  }
  modified_ = true;
}

void EditorText::typeCharacter(uint8_t c) {
  const bool overwrite = !insertMode_ && cursor_ < text_.size() && text_[cursor_] != '\n';
  if (overwrite) {
    text_[cursor_] = static_cast<char>(c);
    modified_ = true;
  } else if (!insert(cursor_, std::string(1, static_cast<char>(c)))) {
    return;
  }
  moveTo(cursor_ + 1);
}

// The program language takes no tab for a blank, so Tab types blanks up to
// the next tab stop.
void EditorText::typeTab() {
  const int blanks = TAB_WIDTH - columnOf(cursor_) % TAB_WIDTH;
  if (insert(cursor_, std::string(blanks, ' '))) moveTo(cursor_ + blanks);
}

// The line goes with its line break; the last line, having none, is emptied.
void EditorText::deleteLine() {
  const size_t start = lineStart(cursor_);
  const size_t end = lineEnd(cursor_);
  if (end < text_.size())
    erase(start, end + 1);
  else if (end > start)
    erase(start, end);
  moveTo(start);
}

// A word and the blanks after it, a run of blanks, or one other character
// (a line break joins the next line).
void EditorText::deleteWord() {
  size_t end = cursor_;
  const auto isBlank = [&](size_t at) { return at < text_.size() && text_[at] == ' '; };
  if (end >= text_.size()) return;
  if (isWordByte(text_[end])) {
    while (end < text_.size() && isWordByte(text_[end])) ++end;
    while (isBlank(end)) ++end;
  } else if (isBlank(end)) {
    while (isBlank(end)) ++end;
  } else {
    ++end;
  }
  erase(cursor_, end);
}

// The copy becomes the block, with the cursor at its start.
void EditorText::copyBlock() {
  if (!hasBlock()) return bell();
  const std::string copy = text_.substr(blockBegin_, blockEnd_ - blockBegin_);
  if (!insert(cursor_, copy)) return;
  blockBegin_ = cursor_;
  blockEnd_ = cursor_ + copy.size();
  goalColumn_ = columnOf(cursor_);
}

void EditorText::moveBlock() {
  if (!hasBlock() || (cursor_ > blockBegin_ && cursor_ < blockEnd_)) return bell();
  const size_t length = blockEnd_ - blockBegin_;
  const std::string moved = text_.substr(blockBegin_, length);
  const size_t at = cursor_ >= blockEnd_ ? cursor_ - length : cursor_;
  text_.erase(blockBegin_, length);
  text_.insert(at, moved);
  blockBegin_ = at;
  blockEnd_ = at + length;
  modified_ = true;
  moveTo(at);
}

void EditorText::deleteBlock() {
  if (!hasBlock()) return bell();
  const size_t begin = blockBegin_;
  const size_t end = blockEnd_;
  const size_t at = cursor_ >= end ? cursor_ - (end - begin) : std::min(cursor_, begin);
  erase(begin, end);
  blockBegin_ = blockEnd_ = 0;
  moveTo(at);
}

void EditorText::keepCursorInPage() {
  const TextPosition p = cursorPosition();
  if (p.line < topLine_) topLine_ = p.line;
  if (p.line >= topLine_ + pageRows_) topLine_ = p.line - pageRows_ + 1;
  if (p.column < leftColumn_) leftColumn_ = std::max(0, p.column - SIDEWAYS_STEP + 1);
  if (p.column >= leftColumn_ + pageColumns_)
    leftColumn_ = p.column - pageColumns_ + std::min(SIDEWAYS_STEP, pageColumns_);
}

}  // namespace korva
