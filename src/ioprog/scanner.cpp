#include "ioprog/scanner.h"

#include <array>
#include <utility>

#include "platform/dos/cp437.h"
#include "screen/frame.h"

namespace korva {

namespace {

constexpr unsigned char END_OF_TEXT = 26;  // Ctrl-Z, also what is read past the end
constexpr unsigned char LINE_FEED = 10;
constexpr unsigned char CARRIAGE_RETURN = 13;
constexpr char COMMENT_QUOTE = '"';
constexpr std::string_view END_MARKER = "<EOF>";
constexpr int LINE_NUMBER_WIDTH = 3;
constexpr int CARET_INDENT = 5;  // the caret under character k stands after k + 5 blanks
constexpr std::string_view CARET = "^ -- Erreur : ";
constexpr std::string_view LINE_TOO_LONG = "Ligne trop longue ";
constexpr std::string_view COMMENT_NOT_CLOSED = "Commentaire non fermé ";
constexpr int16_t MAX_NUMBER = 32767;

struct Keyword {
  std::string_view word;
  TokenCode code;
};
constexpr std::array<Keyword, 5> KEYWORDS = {{
    {"SI", TOK_SI},
    {"SINON", TOK_SINON},
    {"ALORS", TOK_ALORS},
    {"TEMPO", TOK_TEMPO},
    {"PASSAGE", TOK_PASSAGE},
}};

struct Punctuation {
  char c;
  TokenCode code;
};
constexpr std::array<Punctuation, 9> PUNCTUATION = {{
    {'[', TOK_OPEN_BRACKET},
    {']', TOK_CLOSE_BRACKET},
    {';', TOK_SEMICOLON},
    {'(', TOK_OPEN_PAREN},
    {')', TOK_CLOSE_PAREN},
    {'^', TOK_NOT},
    {'&', TOK_AND},
    {'|', TOK_OR},
    {'.', TOK_DOT},
}};

bool isDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}
bool isLetter(unsigned char c) {
  return c >= 'A' && c <= 'Z';
}
bool isBlank(unsigned char c) {
  return c == ' ' || c == CARRIAGE_RETURN || c == LINE_FEED || c == COMMENT_QUOTE;
}
unsigned char upperCase(unsigned char c) {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

TokenCode keywordCode(std::string_view word) {
  for (const Keyword& k : KEYWORDS)
    if (k.word == word) return k.code;
  return TOK_UNKNOWN;
}

TokenCode punctuationCode(char c) {
  for (const Punctuation& p : PUNCTUATION)
    if (p.c == c) return p.code;
  return TOK_UNKNOWN;
}

// The characters of a line as the screen shows them. The bytes the screen
// would act on (bell, backspace, carriage return) and NUL show as blanks, so
// every character keeps its column and the caret stays under it.
std::string shownLine(std::string_view cp437) {
  std::string shown;
  for (unsigned char c : cp437) {
    const bool acted = c == 0 || c == BEL || c == '\b' || c == CARRIAGE_RETURN;
    appendUtf8(shown, acted ? U' ' : cp437ToUnicode(c));
  }
  return shown;
}

}  // namespace

Scanner::Scanner(std::string_view text) : text_(text) {}

void Scanner::start() {
  skipBlanks();
  nextToken();
}

void Scanner::nextChar() {
  // Past the end of the text nothing more is read.
  if (ended_) return;
  ++column_;
  const unsigned char c =
      position_ < text_.size() ? static_cast<unsigned char>(text_[position_++]) : END_OF_TEXT;
  currentChar_ = upperCase(c);
  if (c == LINE_FEED) {
    listLine();
    column_ = 0;
    ++lineNumber_;
  } else if (c == END_OF_TEXT) {
    ended_ = true;
    sourceLine_ += END_MARKER;
    column_ += static_cast<int>(END_MARKER.size());
  } else {
    sourceLine_ += static_cast<char>(c);
  }
}

// A line too long for the language is listed whole, so nothing is hidden,
// and refused with an error under its first character beyond the limit.
void Scanner::listLine() {
  listing_.push_back(rightAligned(lineNumber_, LINE_NUMBER_WIDTH) + " : " + shownLine(sourceLine_));
  lastListedLine_ = lineNumber_;
  size_t length = ended_ ? sourceLine_.size() - END_MARKER.size() : sourceLine_.size();
  // A DOS text's line ends with a carriage return and a line feed; the
  // carriage return is not one of the line's characters.
  if (!ended_ && length > 0 && sourceLine_.back() == static_cast<char>(CARRIAGE_RETURN)) --length;
  if (length > MAX_LINE_LENGTH) addMessage(lineNumber_, MAX_LINE_LENGTH + 1, LINE_TOO_LONG);
  sourceLine_.clear();
}

void Scanner::finish() {
  if (ended_ && !finalLineListed_ && sourceLine_.size() > END_MARKER.size()) {
    finalLineListed_ = true;
    listLine();
  }
}

void Scanner::skipBlanks() {
  while (isBlank(currentChar_)) {
    if (currentChar_ == COMMENT_QUOTE) {
      do {
        nextChar();
      } while (currentChar_ != COMMENT_QUOTE && !ended_);
      if (ended_) {
        commentOpenAtEnd_ = true;
        return;
      }
    }
    nextChar();
  }
}

void Scanner::scanToken() {
  token_.clear();
  tokenCode_ = TOK_UNKNOWN;
  if (ended_) return;
  const unsigned char first = currentChar_;
  token_ += static_cast<char>(first);
  nextChar();
  if (isDigit(first)) {
    tokenCode_ = TOK_NUMBER;
    for (; isDigit(currentChar_); nextChar()) token_ += static_cast<char>(currentChar_);
  } else if (isLetter(first)) {
    for (; isLetter(currentChar_); nextChar()) token_ += static_cast<char>(currentChar_);
    tokenCode_ = token_.size() == 1 ? TOK_LETTER : keywordCode(token_);
  } else {
    tokenCode_ = punctuationCode(static_cast<char>(first));
  }
  skipBlanks();
}

void Scanner::nextToken() {
  scanToken();
  // A comment left open swallows the rest of the text: said once, when the
  // end is reached.
  if (atEndToken() && commentOpenAtEnd_ && !commentEndReported_) {
    commentEndReported_ = true;
    reportError(COMMENT_NOT_CLOSED);
  }
}

void Scanner::reportError(std::string_view message) {
  // Once an error has led to the end of the text, what the parser still
  // finds missing there follows from it.
  if (atEndToken() && resumedAtEnd_) return;
  const int caretColumn = column_ - 1;
  while (currentChar_ != LINE_FEED && !ended_) nextChar();
  // At the end the caret needs its line above it, even an empty one.
  if (ended_ && !finalLineListed_) {
    finalLineListed_ = true;
    listLine();
  }
  addMessage(lastListedLine_, caretColumn, message);
  skipBlanks();
  nextToken();
  resumedAtEnd_ = atEndToken();
}

void Scanner::addMessage(int line, int column, std::string_view message) {
  messages_.push_back({line, column, std::string(message)});
  listing_.push_back(std::string(static_cast<size_t>(column + CARET_INDENT), ' ') +
                     std::string(CARET) + std::string(message));
}

std::optional<int16_t> Scanner::numberValue() const {
  if (tokenCode_ != TOK_NUMBER) return std::nullopt;
  int value = 0;
  for (char c : token_) {
    value = value * 10 + (c - '0');
    if (value > MAX_NUMBER) return std::nullopt;
  }
  return static_cast<int16_t>(value);
}

}  // namespace korva
