// The lexical level of I/O program texts: characters read one at a time
// (letters folded to upper case), blanks and comments skipped, tokens
// delivered, each complete line listed, errors listed under their line with a
// caret. Pure: text in, listing and messages out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korva {

// Codes 3 and 4 are not used.
enum TokenCode : uint8_t {
  TOK_UNKNOWN = 0,  // end of text, an unlisted character, a word that is no keyword
  TOK_OPEN_BRACKET = 1,
  TOK_CLOSE_BRACKET = 2,
  TOK_SEMICOLON = 5,
  TOK_OPEN_PAREN = 6,
  TOK_CLOSE_PAREN = 7,
  TOK_NOT = 8,
  TOK_AND = 9,
  TOK_OR = 10,
  TOK_DOT = 11,
  TOK_NUMBER = 12,
  TOK_LETTER = 13,
  TOK_SI = 14,
  TOK_SINON = 15,
  TOK_ALORS = 16,
  TOK_TEMPO = 17,
  TOK_PASSAGE = 18,
};

// Longest line, in characters (neither the line feed nor a carriage return
// just before it counts).
constexpr size_t MAX_LINE_LENGTH = 255;

// One error: line is the listed line it is shown under, column the character
// of that line the caret stands under (0: just before its first character).
struct CompileMessage {
  int line;
  int column;
  std::string message;
  bool operator==(const CompileMessage&) const = default;
};

class Scanner {
 public:
  explicit Scanner(std::string_view text);

  // Skips the blanks before the first token and reads it.
  void start();
  void nextToken();
  // Lists the rest of the line holding the look-ahead character, the caret
  // line under it, and resumes with the first token of a following line.
  void reportError(std::string_view message);
  // Lists the last line, when the text does not end with a line feed.
  void finish();

  TokenCode tokenCode() const { return tokenCode_; }
  bool is(TokenCode code) const { return tokenCode_ == code; }
  // The first character of the current token (upper case); 0 at the end.
  char tokenChar() const { return token_.empty() ? 0 : token_[0]; }
  // The current token is the end of the text.
  bool atEndToken() const { return token_.empty(); }
  // The look-ahead character is the end of the text: the current token is the last.
  bool atEndOfText() const { return ended_; }
  // The value of a number token; none above 32767.
  std::optional<int16_t> numberValue() const;

  const std::vector<std::string>& listing() const { return listing_; }
  const std::vector<CompileMessage>& messages() const { return messages_; }
  // Adds a line of its own to the listing.
  void listText(std::string utf8) { listing_.push_back(std::move(utf8)); }

 private:
  void nextChar();
  void skipBlanks();
  void scanToken();
  void listLine();
  void addMessage(int line, int column, std::string_view message);

  std::string_view text_;
  size_t position_ = 0;
  bool ended_ = false;
  unsigned char currentChar_ = ' ';
  int column_ = 0;  // of the look-ahead in its line, from 1; 0 after a line feed
  int lineNumber_ = 1;
  std::string sourceLine_;  // the current line as typed
  bool finalLineListed_ = false;
  int lastListedLine_ = 0;
  std::string token_;
  TokenCode tokenCode_ = TOK_UNKNOWN;
  bool commentOpenAtEnd_ = false;
  bool commentEndReported_ = false;
  bool resumedAtEnd_ = false;  // an error report reached the end of the text
  std::vector<std::string> listing_;
  std::vector<CompileMessage> messages_;
};

}  // namespace korva
