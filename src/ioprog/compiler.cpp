#include "ioprog/compiler.h"

#include <algorithm>

#include "ioprog/parser.h"
#include "screen/frame.h"

namespace korva {

namespace {

constexpr std::string_view DOT_MISSING = "\".\" manquant ";
constexpr std::string_view POINT_DEFINED_TWICE = "Point déjà défini ";
constexpr std::string_view OPEN_BRACKET_MISSING = "\"[\" manquant ";
constexpr std::string_view EMPTY_TEXT = "Fichier vide ... ";
constexpr std::string_view ERRORS_FOUND = " erreur(s) détectée(s) ";
constexpr int ERROR_COUNT_WIDTH = 4;

// One point definition: a dot, a point reference, a bracket and the directives.
void parsePointDefinition(CompileState& c) {
  Scanner& scan = c.scan;
  if (!scan.is(TOK_DOT)) {
    scan.reportError(DOT_MISSING);
    if (scan.atEndToken()) return;
  }
  c.compiledPoint = parsePointRef(c);
  // Only an error leaves the end of the text as current token here.
  if (scan.atEndToken()) return;
  if (c.table[c.compiledPoint].defined) {
    scan.reportError(POINT_DEFINED_TWICE);
    return;
  }
  scan.nextToken();
  if (!scan.is(TOK_OPEN_BRACKET)) {
    scan.reportError(OPEN_BRACKET_MISSING);
    return;
  }
  scan.nextToken();
  parseDirectives(c);
  c.table[c.compiledPoint].defined = true;
}

}  // namespace

CompileResult compileText(std::string_view text, int16_t lastPoint, DirectiveTable& table) {
  clearDirectives(table);
  Scanner scan(text);
  CompileState c{scan, table, std::clamp<int16_t>(lastPoint, 0, MAX_POINT)};
  scan.start();
  // The loop looks at the look-ahead character, not the token: a last token
  // after a point's closing bracket is not examined.
  const bool empty = scan.atEndOfText();
  while (!scan.atEndOfText()) parsePointDefinition(c);
  scan.finish();
  if (empty) scan.listText(std::string(EMPTY_TEXT));
  CompileResult result{scan.messages(), scan.listing()};
  result.listing.push_back(rightAligned(result.errorCount(), ERROR_COUNT_WIDTH) +
                           std::string(ERRORS_FOUND));
  if (!result.succeeded()) clearDirectives(table);
  return result;
}

}  // namespace korva
