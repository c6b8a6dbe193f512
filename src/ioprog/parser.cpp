/*
 * Translates point definitions into table entries by recursive descent, with no tree in between.
 * The compiler calls parsePointRef for the point being defined, then parseDirectives, which hands
 * each directive to a function that writes straight into the point's entry and blocks. Conditions
 * become postfix text, which evaluateCondition later runs on a stack. The functions share the
 * scanner's current token, so each must leave it where its caller expects. A partly filled entry
 * does not outlive a failed compilation, because compileText empties the table when there was a
 * message.
 */
#include "ioprog/parser.h"

#include <memory>
#include <string>
#include <string_view>

namespace korva {

namespace {

namespace message {
constexpr std::string_view BAD_POINT_NUMBER = "Numéro de point incorrect ";
constexpr std::string_view BAD_DESTINATION = "Point de destination incorrect ";
constexpr std::string_view BAD_DESTINATION_LETTER = "Point de destination incorrect";
constexpr std::string_view TEMPO_TWICE = "Tempo déjà définie sur ce point ";
constexpr std::string_view TEMPO_MISSING = "Valeur de tempo manquante ";
constexpr std::string_view BAD_TEMPO = "Valeur numérique de tempo incorrecte ";
constexpr std::string_view PASSAGE_TWICE = "Passage déjà défini sur ce point ";
constexpr std::string_view PASSAGE_MISSING = "Nombre de passage manquant ";
constexpr std::string_view BAD_PASSAGE = "Nombre de passage incorrect ";
constexpr std::string_view AFTER_PASSAGE = " \"[\" manquant ";
constexpr std::string_view DIRECTIVE_TWICE = "Directive déjà définie sur ce point ";
constexpr std::string_view UNKNOWN_DIRECTIVE = "Mot Clef inconnu ";
constexpr std::string_view SEMICOLON_MISSING = "\";\" manquant ";
constexpr std::string_view ALORS_MISSING = "\"ALORS\" manquant ";
constexpr std::string_view BAD_OUTPUT = "Sortie incorrecte ";
constexpr std::string_view OUTPUT_NUMBER_MISSING = "Numéro de sortie manquant ";
constexpr std::string_view BAD_OUTPUT_NUMBER = "Numéro de sortie incorrecte ";
constexpr std::string_view UNKNOWN_IN_OUTPUTS = "Mot clef inconnu ";
constexpr std::string_view SYNTAX_ERROR = "Erreur de syntaxe ";
constexpr std::string_view PAREN_MISSING = "\")\" manquante ";
constexpr std::string_view BAD_INPUT_NUMBER = "Numéro d'entrée incorrect ";
constexpr std::string_view UNKNOWN_VARIABLE = "Variable inconnue ";
constexpr std::string_view BAD_EXPRESSION = "Expression incorrecte ";
constexpr std::string_view CONDITION_TOO_LONG = "Condition trop longue ";
constexpr std::string_view BRACKET_MISSING = "\"]\" manquant ";
}  // namespace message

constexpr int16_t IO_LINES = 8;  // inputs E0..E7, outputs S0..S7

// A number of the current token from min to max.
std::optional<int16_t> numberWithin(const Scanner& scan, int16_t min, int16_t max) {
  // An empty result covers both a token that gives no number and a number out of range; a caller
  // that must tell them apart looks at the token type.
  const std::optional<int16_t> n = scan.numberValue();
  if (!n || *n < min || *n > max) return std::nullopt;
  return n;
}

// The point after the one being compiled; 0 (the following point) on the last.
int16_t defaultDestination(const CompileState& c) {
  // With lastPoint 9, point 4 gives 5 and point 9 gives 0, which nextPoint turns into 10.
  return c.compiledPoint < c.lastPoint ? static_cast<int16_t>(c.compiledPoint + 1) : 0;
}

// After a directive: a semicolon is consumed; the closing bracket is left
// for the point's loop. The end of the text is neither.
void endOfDirective(Scanner& scan) {
  if (scan.is(TOK_SEMICOLON)) {
    scan.nextToken();
  } else if (!scan.is(TOK_CLOSE_BRACKET)) {
    scan.reportError(message::SEMICOLON_MISSING);
  }
}

// References into a block, so that one parseOutputs can fill either the then or the else side in
// place; the block must outlive the call.
struct Outputs {
  uint16_t& andMask;
  uint16_t& orMask;
  int16_t& destination;
};

void parseOutputs(CompileState& c, Outputs out) {
  Scanner& scan = c.scan;
  uint16_t negated = 0;
  uint16_t set = 0;
  // A NOT holds for the next valid output only, and a second one cancels it. NOT S1 S3 collects
  // negated 0x02 and set 0x08, so andMask becomes 0xFFFD and orMask 0x08: bit 1 is cleared, bit 3
  // set and the rest kept.
  bool flag = false;
  while (!scan.is(TOK_CLOSE_BRACKET) && !scan.is(TOK_SEMICOLON) && !scan.is(TOK_DOT) &&
         !scan.is(TOK_SINON) && !scan.atEndToken()) {
    if (scan.is(TOK_NOT)) {
      flag = !flag;
    } else if (scan.is(TOK_LETTER) && scan.tokenChar() == 'S') {
      scan.nextToken();
      if (const auto n = numberWithin(scan, 0, IO_LINES - 1)) {
        (flag ? negated : set) |= static_cast<uint16_t>(1u << *n);
        flag = false;
      } else {
        scan.reportError(scan.is(TOK_NUMBER) ? message::BAD_OUTPUT_NUMBER
                                             : message::OUTPUT_NUMBER_MISSING);
      }
    } else if (scan.is(TOK_LETTER)) {
      scan.reportError(message::BAD_OUTPUT);
    } else if (scan.is(TOK_UNKNOWN)) {
      scan.reportError(message::UNKNOWN_IN_OUTPUTS);
    } else {
      scan.reportError(message::SYNTAX_ERROR);
    }
    scan.nextToken();
  }
  // The one place the end of the text cannot end by itself: a list of
  // settings runs to a bracket, a semicolon, a dot or SINON.
  if (scan.atEndToken()) scan.reportError(message::BRACKET_MISSING);
  out.andMask = static_cast<uint16_t>(~negated);
  out.orMask = set;
  if (scan.is(TOK_DOT)) {
    out.destination = parsePointRef(c);
    // parsePointRef stops on the reference itself; the token after it is read here so that the
    // callers can look for SINON, a semicolon or the bracket.
    scan.nextToken();
  } else {
    out.destination = defaultDestination(c);
  }
}

Outputs thenOutputs(ConditionBlock& b) {
  return {b.thenAndMask, b.thenOrMask, b.thenPoint};
}

// The postfix text of one condition. Parentheses nest no deeper than a
// condition is long, which also bounds the recursion.
class Expression {
 public:
  explicit Expression(Scanner& scan) : scan_(scan) {}

  // OR binds loosest, AND tighter and NOT tightest, with one function for each level. An operator
  // is appended after its operands: E0 OR E1 AND NOT E2 becomes ABC^&|.
  void parseExpression() {
    parseTerm();
    while (scan_.is(TOK_OR)) {
      scan_.nextToken();
      parseTerm();
      append('|');
    }
  }
  const std::string& postfix() const { return postfix_; }

 private:
  void parseTerm() {
    parseFactor();
    while (scan_.is(TOK_AND)) {
      scan_.nextToken();
      parseFactor();
      append('&');
    }
  }

  void parseFactor() {
    // Only the parity counts, so two NOTs cancel out and take no room in the condition. The ^ goes
    // after the operand, so a NOT before a parenthesis negates the whole group.
    int negations = 0;
    for (; scan_.is(TOK_NOT); scan_.nextToken()) ++negations;
    if (scan_.is(TOK_OPEN_PAREN)) {
      parseParenthesised();
    } else if (scan_.is(TOK_LETTER) && scan_.tokenChar() == 'E') {
      scan_.nextToken();
      if (const auto n = numberWithin(scan_, 0, IO_LINES - 1)) {
        // E0 to E7 become the letters A to H, which evaluateCondition turns back into bit numbers;
        // E3 gives D.
        append(static_cast<char>('A' + *n));
        scan_.nextToken();
      } else {
        scan_.reportError(message::BAD_INPUT_NUMBER);
      }
    } else if (scan_.is(TOK_LETTER)) {
      scan_.reportError(message::UNKNOWN_VARIABLE);
    } else {
      scan_.reportError(message::BAD_EXPRESSION);
    }
    if (negations % 2 == 1) append('^');
  }

  void parseParenthesised() {
    if (depth_ == MAX_CONDITION_LENGTH) {
      tooLong();
      return;
    }
    scan_.nextToken();
    ++depth_;
    parseExpression();
    --depth_;
    if (scan_.is(TOK_CLOSE_PAREN)) {
      scan_.nextToken();
    } else {
      scan_.reportError(message::PAREN_MISSING);
    }
  }

  // The limit is that of ConditionBlock, so setCondition has nothing to cut and the length fits
  // its one byte.
  void append(char c) {
    if (postfix_.size() < MAX_CONDITION_LENGTH) {
      postfix_ += c;
    } else {
      tooLong();
    }
  }

  // Said once per condition; what does not fit is dropped.
  void tooLong() {
    if (tooLongReported_) return;
    tooLongReported_ = true;
    scan_.reportError(message::CONDITION_TOO_LONG);
  }

  Scanner& scan_;
  std::string postfix_;
  size_t depth_ = 0;
  bool tooLongReported_ = false;
};

// With SI as current token.
void parseCondition(CompileState& c, ConditionBlock& block) {
  Scanner& scan = c.scan;
  scan.nextToken();
  Expression e(scan);
  e.parseExpression();
  block.setCondition(e.postfix());
  if (!scan.is(TOK_ALORS)) {
    scan.reportError(message::ALORS_MISSING);
    return;
  }
  scan.nextToken();
  parseOutputs(c, thenOutputs(block));
  if (scan.is(TOK_SINON)) {
    scan.nextToken();
    parseOutputs(c, {block.elseAndMask, block.elseOrMask, block.elsePoint});
  } else {
    // Without SINON, a condition that does not hold changes no output and goes on to the following
    // point.
    block.elseAndMask = KEEP_ALL_OUTPUTS;
    block.elseOrMask = 0;
    block.elsePoint = defaultDestination(c);
  }
  endOfDirective(scan);
}

// TEMPO or PASSAGE and its number, at least 1; none after an error.
std::optional<int16_t> directiveNumber(Scanner& scan, std::string_view missing,
                                       std::string_view incorrect) {
  scan.nextToken();
  if (!scan.is(TOK_NUMBER)) {
    scan.reportError(missing);
    return std::nullopt;
  }
  // Zero is refused, which lets a tempo or passLimit of 0 stand for not yet given; the checks for
  // a second TEMPO or PASSAGE rely on that.
  const auto n = numberWithin(scan, 1, INT16_MAX);
  if (!n) scan.reportError(incorrect);
  return n;
}

void parseTempo(CompileState& c, PointDirective& d) {
  Scanner& scan = c.scan;
  if (d.tempo != 0) {
    scan.reportError(message::TEMPO_TWICE);
    return;
  }
  const auto n = directiveNumber(scan, message::TEMPO_MISSING, message::BAD_TEMPO);
  if (!n) return;
  d.tempo = *n;
  scan.nextToken();
  endOfDirective(scan);
}

// The number may be followed by a condition, a jump or nothing. PASSAGE 3 .7 ; sends the first
// three arrivals to point 7 with the outputs kept, and from the fourth on nextPoint uses the main
// block. With nothing after the number passBlock stays null, and the counted arrivals go on to the
// following point.
void parsePassage(CompileState& c, PointDirective& d) {
  Scanner& scan = c.scan;
  if (d.passLimit != 0) {
    scan.reportError(message::PASSAGE_TWICE);
    return;
  }
  const auto n = directiveNumber(scan, message::PASSAGE_MISSING, message::BAD_PASSAGE);
  if (!n) return;
  d.passLimit = *n;
  scan.nextToken();
  if (scan.is(TOK_SI)) {
    d.passBlock = std::make_unique<ConditionBlock>();
    parseCondition(c, *d.passBlock);
  } else if (scan.is(TOK_DOT)) {
    // The dot ends the settings at once: a bare jump.
    d.passBlock = std::make_unique<ConditionBlock>();
    parseOutputs(c, thenOutputs(*d.passBlock));
    endOfDirective(scan);
  } else if (scan.is(TOK_SEMICOLON)) {
    scan.nextToken();
  } else if (!scan.is(TOK_CLOSE_BRACKET)) {
    scan.reportError(message::AFTER_PASSAGE);
  }
}

// The point's one main directive: a condition, or output settings alone.
void parseMainDirective(CompileState& c, PointDirective& d) {
  if (d.mainBlock) {
    c.scan.reportError(message::DIRECTIVE_TWICE);
    return;
  }
  d.mainBlock = std::make_unique<ConditionBlock>();
  if (c.scan.is(TOK_SI)) {
    parseCondition(c, *d.mainBlock);
  } else {
    // The token that ends the settings is examined again by the point's loop.
    parseOutputs(c, thenOutputs(*d.mainBlock));
  }
}

}  // namespace

// The letters are relative to compiledPoint, which still holds the previous definition's point
// while a new one's reference is read: after point 4, a definition that starts with ..S is for
// point 5. A typed number is accepted only up to lastPoint, which compileText clamps to MAX_POINT,
// because the result may index the table.
int16_t parsePointRef(CompileState& c) {
  Scanner& scan = c.scan;
  scan.nextToken();
  if (scan.is(TOK_NUMBER)) {
    if (const auto n = numberWithin(scan, 0, c.lastPoint)) return *n;
    scan.reportError(message::BAD_POINT_NUMBER);
    return 0;
  }
  if (!scan.is(TOK_DOT)) {
    scan.reportError(message::BAD_DESTINATION);
    return 0;
  }
  scan.nextToken();
  if (!scan.is(TOK_LETTER)) {
    scan.reportError(message::BAD_DESTINATION);
    return 0;
  }
  const int16_t point = c.compiledPoint;
  switch (scan.tokenChar()) {
    case 'A':
      return c.lastPoint;
    case 'C':
      return point;
    case 'D':
      return 1;
    case 'P':
      return point > 1 ? static_cast<int16_t>(point - 1) : 0;
    case 'S':
      return point < c.lastPoint ? static_cast<int16_t>(point + 1) : 0;
  }
  scan.reportError(message::BAD_DESTINATION_LETTER);
  return 0;
}

void parseDirectives(CompileState& c) {
  Scanner& scan = c.scan;
  // Destinations read inside the brackets do not alter compiledPoint, so this stays the right
  // entry throughout.
  PointDirective& d = c.table[c.compiledPoint];
  // The end of the text closes the last point as its bracket would: texts
  // that end on ".3 [ TEMPO 1 ;" compile.
  while (!scan.is(TOK_CLOSE_BRACKET) && !scan.atEndToken()) {
    // The loop does not advance by itself: each branch has to leave a later token current, or the
    // loop would not end. Where a branch only reports an error, that progress has to come from
    // reportError.
    if (scan.is(TOK_TEMPO)) {
      parseTempo(c, d);
    } else if (scan.is(TOK_PASSAGE)) {
      parsePassage(c, d);
    } else if (scan.is(TOK_UNKNOWN)) {
      scan.reportError(message::UNKNOWN_DIRECTIVE);
    } else {
      parseMainDirective(c, d);
    }
  }
  // Steps past the bracket, so that the dot of the next definition is the current token when
  // parsePointDefinition looks for it.
  scan.nextToken();
}

}  // namespace korva
