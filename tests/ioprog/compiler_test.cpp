/*
 * Feeds small program texts to compileText and checks the three things it yields: the printed
 * listing, the list of messages and the DirectiveTable. A table of cases compares whole listings,
 * line for line, with the expected strings built by small helpers that copy the listing's layout.
 * Separate tests then look into the table for points, tempos, pass limits, postfix conditions,
 * output masks and destinations. Several of them compile twice into the same table, because a new
 * compilation must replace what the one before left there.
 */
#include "ioprog/compiler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_table.h"
namespace korva {
namespace {

// A listed line of the program text.
std::string listed(int n, const std::string& text) {
  // The number is right-aligned in three columns, so with " : " the program text starts at column
  // 6, counted from 0. The min keeps the unsigned subtraction from wrapping once a number has more
  // than three digits; such a number simply widens the line.
  std::string number = std::to_string(n);
  return std::string(3 - std::min<size_t>(3, number.size()), ' ') + number + " : " + text;
}

// The caret line of an error under character k of the line above.
std::string caret(int k, const std::string& message) {
  // k counts characters from 1. The listing puts six columns before the text, so character k
  // stands at column k + 5: caret(1, ...) gives six blanks and marks the first character. With k =
  // 0 the caret falls on the blank just before the text.
  return std::string(k + 5, ' ') + "^ -- Erreur : " + message;
}

// The blanks at both ends belong to the expected line, since listings are compared as exact
// strings. The same holds for the blank that ends many of the messages below.
std::string count(int errors) {
  return "   " + std::to_string(errors) + " erreur(s) détectée(s) ";
}

// One text and everything compileText must print for it. The listing holds the program lines,
// carets and closing count in the order they are printed, so a missing, extra or swapped line
// fails the case.
struct ListingCase {
  const char* name;
  std::string text;
  int16_t lastPoint;
  std::vector<std::string> listing;
};

// The test list shows a case by its name, not by the bytes of the struct.
void PrintTo(const ListingCase& c, std::ostream* os) {
  *os << c.name;
}

// Shared by the listing case "SampleProgram" and the test SampleProgramTable, so a change here
// needs new expectations in both. It must stay defined above LISTING_CASES, which copies it while
// the globals of this file are initialised in order.
const std::string SAMPLE =
    ".1 [ TEMPO 5 ; S0 ]\n"
    ".2 [ SI E0 & ^E1 ALORS S1 ^S2 .4 SINON ^S1 ; TEMPO 2 ]\n"
    ".3 [ PASSAGE 3 .2 ]\n"
    ".4 [ PASSAGE 2 SI (E2 | E3) ALORS S3 ; ^S3 ..D ]\n";

// The directive part is 14 characters long, so the blanks fill the line to exactly
// MAX_LINE_LENGTH. The cases that use it add one or two characters to step just over the limit;
// changing the directive means changing the 14 too.
const std::string LONG_LINE = ".1 [ TEMPO 1 ]" + std::string(MAX_LINE_LENGTH - 14, ' ');

// A condition on many lines whose postfix text passes 255 characters:
// 130 inputs joined by 129 "|".
std::string longCondition() {
  // The postfix text has one character for each input and operator, 130 + 129 = 259. A line feed
  // before every twentieth input keeps the lines far below the line limit, so that the condition's
  // own limit is what gets tested. The remainder by 8 keeps the input numbers in 0 to 7, as E8
  // would be an error of its own.
  std::string text = ".1 [ SI E0";
  for (int i = 1; i < 130; ++i) text += (i % 20 == 0 ? "\n| E" : " | E") + std::to_string(i % 8);
  return text + " ALORS S1 ]\n";
}

// A text of one line with one error, reported with the token before next:
// the caret stands under the character just before next.
ListingCase oneError(const char* name, const std::string& line, const std::string& next,
                     const std::string& message) {
  // The position find returns counts from 0, which equals the number, counted from 1, of the
  // character just before next, as caret expects. Since find takes the first match, next must be
  // long enough to be unique: in ".1 TEMPO 1 ]" a bare "1" would match the point number, while "1
  // ]" is found at 9 and puts the caret under the blank after TEMPO.
  return {name,
          line + "\n",
          4,
          {listed(1, line), caret(static_cast<int>(line.find(next)), message), count(1)}};
}

// Where the text ends too early, the caret stands under the ">" of the <EOF> marker: ".2 [ TEMPO
// 1" has 12 characters, the marker adds 5, hence caret(17, ...). The spelling of each message is
// part of the expectation, including the differences between similar ones, such as "Mot clef
// inconnu " in an output list and "Mot Clef inconnu " for a directive.
const std::vector<ListingCase> LISTING_CASES = {
    {"SampleProgram",
     SAMPLE,
     4,
     {listed(1, ".1 [ TEMPO 5 ; S0 ]"),
      listed(2, ".2 [ SI E0 & ^E1 ALORS S1 ^S2 .4 SINON ^S1 ; TEMPO 2 ]"),
      listed(3, ".3 [ PASSAGE 3 .2 ]"),
      listed(4, ".4 [ PASSAGE 2 SI (E2 | E3) ALORS S3 ; ^S3 ..D ]"), count(0)}},
    {"TempoWithoutNumberCaretUnderTheBlankAfterIt",
     ".1 [ TEMPO 1 ]\n.2 [ TEMPO x ]\n",
     4,
     {listed(1, ".1 [ TEMPO 1 ]"), listed(2, ".2 [ TEMPO x ]"),
      std::string(18, ' ') + "^ -- Erreur : Valeur de tempo manquante ", count(1)}},
    {"LowerCaseKeywords",
     ".1 [ tempo 5 ; si e0 alors s1 sinon ^s1 ]\n",
     4,
     {listed(1, ".1 [ tempo 5 ; si e0 alors s1 sinon ^s1 ]"), count(0)}},
    {"TabIsNoBlank",
     "\t.1 [ ]\n",
     4,
     {listed(1, "○.1 [ ]"), caret(1, "\".\" manquant "), count(1)}},
    {"CommentOnSeveralLinesIsListed",
     "\"one\ntwo\" .1 [ S1 ]\n",
     4,
     {listed(1, "\"one"), listed(2, "two\" .1 [ S1 ]"), count(0)}},
    {"EmptyText", "", 4, {"Fichier vide ... ", count(0)}},
    {"OnlyACommentAndBlanks",
     "\"nothing\"\n  \n",
     4,
     {listed(1, "\"nothing\""), listed(2, "  "), "Fichier vide ... ", count(0)}},
    {"OneTokenIsAnEmptyText", "x", 4, {listed(1, "x<EOF>"), "Fichier vide ... ", count(0)}},
    {"PointZero", ".0 [ TEMPO 1 ]\n", 4, {listed(1, ".0 [ TEMPO 1 ]"), count(0)}},
    oneError("PointAboveTheLast", ".5 [ TEMPO 1 ]", "[", "Numéro de point incorrect "),
    {"PointDefinedTwice",
     ".1 [ ]\n.1 [ ]\n",
     4,
     {listed(1, ".1 [ ]"), listed(2, ".1 [ ]"), caret(3, "Point déjà défini "), count(1)}},
    oneError("BracketMissing", ".1 TEMPO 1 ]", "1 ]", "\"[\" manquant "),
    oneError("OutputNumber", ".1 [ S8 ]", "]", "Numéro de sortie incorrecte "),
    oneError("InputNumber", ".1 [ SI E8 ALORS S1 ]", "ALORS", "Numéro d'entrée incorrect "),
    oneError("UnknownVariable", ".1 [ SI F1 ALORS S1 ]", "1 ALORS", "Variable inconnue "),
    oneError("SemicolonAfterOutputsIsASecondDirective", ".1 [ S1 ; TEMPO 2 ]", "TEMPO",
             "Directive déjà définie sur ce point "),
    {"TempoThenOutputs", ".1 [ TEMPO 2 ; S1 ]\n", 4, {listed(1, ".1 [ TEMPO 2 ; S1 ]"), count(0)}},
    {"DestinationThenDirective",
     ".1 [ S1 .3 TEMPO 2 ]\n",
     4,
     {listed(1, ".1 [ S1 .3 TEMPO 2 ]"), count(0)}},
    oneError("PassageBeforeOutputs", ".1 [ PASSAGE 2 S1 ]", "1 ]", " \"[\" manquant "),
    {"NegationWithoutOutput", ".1 [ S1 ^ ]\n", 4, {listed(1, ".1 [ S1 ^ ]"), count(0)}},
    oneError("TempoZero", ".1 [ TEMPO 0 ]", "]", "Valeur numérique de tempo incorrecte "),
    oneError("TempoAbove32767", ".1 [ TEMPO 32768 ]", "]", "Valeur numérique de tempo incorrecte "),
    oneError("TempoWithoutSemicolon", ".1 [ TEMPO 1 TEMPO 2 ]", "2 ]", "\";\" manquant "),
    oneError("SecondTempo", ".1 [ TEMPO 1 ; TEMPO 2 ]", "2 ]", "Tempo déjà définie sur ce point "),
    oneError("PassageWithoutNumber", ".1 [ PASSAGE ; TEMPO 1 ]", "TEMPO",
             "Nombre de passage manquant "),
    oneError("PassageZero", ".1 [ PASSAGE 0 ]", "]", "Nombre de passage incorrect "),
    oneError("SecondPassage", ".1 [ PASSAGE 1 ; PASSAGE 2 ]", "2 ]",
             "Passage déjà défini sur ce point "),
    oneError("AlorsMissing", ".1 [ SI E1 S1 ]", "1 ]", "\"ALORS\" manquant "),
    oneError("ParenthesisMissing", ".1 [ SI (E1 ALORS S1 ]", "S1", "\")\" manquante "),
    oneError("ExpressionMissing", ".1 [ SI ALORS S1 ]", "S1", "Expression incorrecte "),
    oneError("DestinationLetter", ".1 [ ..X ]", "]", "Point de destination incorrect"),
    oneError("DestinationAfterTwoDots", ".1 [ ..5 ]", "]", "Point de destination incorrect "),
    oneError("DestinationAfterOneDot", ".1 [ .X ]", "]", "Point de destination incorrect "),
    oneError("OtherLetterAsOutput", ".1 [ S1 T2 ]", "2 ]", "Sortie incorrecte "),
    oneError("OutputWithoutNumber", ".1 [ S ; ]", "]", "Numéro de sortie manquant "),
    oneError("MisplacedTokenInOutputs", ".1 [ S1 ( ]", "]", "Erreur de syntaxe "),
    oneError("UnknownWordInOutputs", ".1 [ S1 MOT ]", "]", "Mot clef inconnu "),
    oneError("UnknownWordAsDirective", ".1 [ BONJOUR ]", "]", "Mot Clef inconnu "),
    // The end of the text inside a point, a comment or an output list: the
    // last line is listed, with the marker the caret stands under.
    {"FinalLineWithoutLineFeedIsListed", ".1 [ S1 ]", 4, {listed(1, ".1 [ S1 ]<EOF>"), count(0)}},
    {"TextEndsInsideOutputs",
     ".1 [ S1\n",
     4,
     {listed(1, ".1 [ S1"), listed(2, "<EOF>"), caret(5, "\"]\" manquant "), count(1)}},
    // As the DOS program did: the end of the text closes the last point,
    // old texts rely on it; only an output list needs its end.
    {"TextEndsAfterADirective",
     ".1 [ S1 ]\n.3 [ TEMPO 1 ;",
     4,
     {listed(1, ".1 [ S1 ]"), listed(2, ".3 [ TEMPO 1 ;<EOF>"), count(0)}},
    {"TextEndsAfterTheBracket", ".2 [", 4, {listed(1, ".2 [<EOF>"), count(0)}},
    {"TextEndsAfterTheBracketAndALineFeed",
     ".2 [ \"a note\"\n",
     4,
     {listed(1, ".2 [ \"a note\""), count(0)}},
    {"TextEndsAfterADestination", ".2 [ S1 .4", 4, {listed(1, ".2 [ S1 .4<EOF>"), count(0)}},
    {"TextEndsWhereASemicolonIsDue",
     ".2 [ TEMPO 1",
     4,
     {listed(1, ".2 [ TEMPO 1<EOF>"), caret(17, "\";\" manquant "), count(1)}},
    {"TextEndsInsideTheOutputsOfACondition",
     ".2 [ SI E1 ALORS S1",
     4,
     {listed(1, ".2 [ SI E1 ALORS S1<EOF>"), caret(24, "\"]\" manquant "), count(1)}},
    {"TextEndsInsideAComment",
     ".1 [ S1 ] \"open\n.2 [ S2 ]\n",
     4,
     {listed(1, ".1 [ S1 ] \"open"), listed(2, ".2 [ S2 ]"), listed(3, "<EOF>"),
      caret(5, "Commentaire non fermé "), count(1)}},
    {"TextEndsInsideAPointAfterAnError",
     ".1 [ TEMPO x",
     4,
     {listed(1, ".1 [ TEMPO x<EOF>"), caret(17, "Valeur de tempo manquante "), count(1)}},
    // An error is listed under the line that holds the character after the
    // offending token.
    {"ErrorUnderTheLineOfTheNextCharacter",
     ".1 [ PASSAGE ]\n.2 [ S1 ]\n",
     4,
     {listed(1, ".1 [ PASSAGE ]"), listed(2, ".2 [ S1 ]"), caret(0, "Nombre de passage manquant "),
      count(1)}},
    {"CtrlZEndsTheText", ".1 [ S1 ]\n\x1a.2 [ S9 ]\n", 4, {listed(1, ".1 [ S1 ]"), count(0)}},
    {"CarriageReturnsShowAsBlanks",
     ".1 [ S1 ]\r\n.2 [ S9 ]\r\n",
     4,
     {listed(1, ".1 [ S1 ] "), listed(2, ".2 [ S9 ] "), caret(8, "Numéro de sortie incorrecte "),
      count(1)}},
    {"ErrorsCascadeIntoTheLinesThatFollow",
     ".1 [ S9 ]\n.2 [ S1 ]\n",
     4,
     {listed(1, ".1 [ S9 ]"), caret(8, "Numéro de sortie incorrecte "), listed(2, ".2 [ S1 ]"),
      caret(3, "Erreur de syntaxe "), count(2)}},
    {"LineOf255CharactersIsAccepted", LONG_LINE + "\n", 4, {listed(1, LONG_LINE), count(0)}},
    {"CarriageReturnBeforeTheLineFeedIsNotCounted",
     LONG_LINE + "\r\n",
     4,
     {listed(1, LONG_LINE + " "), count(0)}},
    {"CarriageReturnElsewhereIsCounted",
     LONG_LINE + "\r \n",
     4,
     {listed(1, LONG_LINE + "  "), caret(256, "Ligne trop longue "), count(1)}},
    {"LineOver255CharactersIsRefused",
     LONG_LINE + "x\n",
     4,
     {listed(1, LONG_LINE + "x"), caret(256, "Ligne trop longue "), count(1)}},
};

class CompilerListing : public ::testing::TestWithParam<ListingCase> {};

// Only a failed compilation is checked against the table. The opposite cannot be asked of every
// case, because "EmptyText" reports no errors although its text defines no point.
TEST_P(CompilerListing, ListsTheTextWithItsErrors) {
  const ListingCase& c = GetParam();
  DirectiveTable table;
  const CompileResult r = compileText(c.text, c.lastPoint, table);
  EXPECT_EQ(r.listing, c.listing);
  // The table holds a program only when the text compiled.
  if (!r.succeeded()) {
    EXPECT_FALSE(holdsProgram(table));
  }
}

// GoogleTest needs a different name for each instance of a suite, so a new case must not reuse the
// name of an existing one.
INSTANTIATE_TEST_SUITE_P(Texts, CompilerListing, ::testing::ValuesIn(LISTING_CASES),
                         test::CaseName{});

TEST(Compiler, TheEndOfTheTextClosesTheLastPoint) {
  DirectiveTable t;
  ASSERT_TRUE(compileText(".1 [ S1 ]\n.3 [ TEMPO 1 ;", 4, t).succeeded());
  EXPECT_TRUE(t[3].defined);
  EXPECT_EQ(t[3].tempo, 1);
  // The text stops right after the bracket of point 2, so that point is defined yet has no main
  // block and a tempo of 0. Code reading the table must therefore not take defined as a promise
  // that a block exists.
  ASSERT_TRUE(compileText(".1 [ S1 ]\n.2 [", 4, t).succeeded());
  EXPECT_TRUE(t[1].mainBlock);
  EXPECT_TRUE(t[2].defined);
  EXPECT_FALSE(t[2].mainBlock);
  EXPECT_EQ(t[2].tempo, 0);
}

TEST(Compiler, MessagesCarryLineAndCaretColumn) {
  DirectiveTable table;
  const CompileResult r = compileText(".1 [ TEMPO 1 ]\n.2 [ TEMPO x ]\n", 4, table);
  // The column is the k of the caret helper. For ".2 [ TEMPO x ]" it is 13, the blank after x, and
  // the listing case for the same text shows its caret after 13 + 5 = 18 blanks.
  ASSERT_EQ(r.messages, (std::vector<CompileMessage>{{2, 13, "Valeur de tempo manquante "}}));
}

// Output n is bit n of the masks: setting it adds the bit to the OR mask, negating it removes the
// bit from the AND mask. On point 2, "S1 ^S2" gives 0x02 and 0xFFFB, and "SINON ^S1" gives 0xFFFD
// with an OR mask of 0. A block without a condition keeps an empty condition text and uses its
// "then" half.
TEST(Compiler, SampleProgramTable) {
  DirectiveTable t;
  ASSERT_TRUE(compileText(SAMPLE, 4, t).succeeded());
  EXPECT_TRUE(t[1].defined && t[2].defined && t[3].defined && t[4].defined);
  EXPECT_FALSE(t[0].defined);

  EXPECT_EQ(t[1].tempo, 5);
  ASSERT_TRUE(t[1].mainBlock);
  EXPECT_EQ(t[1].mainBlock->conditionText(), "");
  EXPECT_EQ(t[1].mainBlock->thenAndMask, 0xFFFF);
  EXPECT_EQ(t[1].mainBlock->thenOrMask, 0x01);
  // No destination is written on point 1, so the compiler stores the next point, 2. The same
  // default gives 3 for the SINON half of point 2.
  EXPECT_EQ(t[1].mainBlock->thenPoint, 2);
  EXPECT_FALSE(t[1].passBlock);

  EXPECT_EQ(t[2].tempo, 2);
  const ConditionBlock& b2 = *t[2].mainBlock;
  EXPECT_EQ(b2.conditionText(), "AB^&");
  EXPECT_EQ(b2.thenAndMask, 0xFFFB);
  EXPECT_EQ(b2.thenOrMask, 0x02);
  EXPECT_EQ(b2.thenPoint, 4);
  EXPECT_EQ(b2.elseAndMask, 0xFFFD);
  EXPECT_EQ(b2.elseOrMask, 0);
  EXPECT_EQ(b2.elsePoint, 3);

  EXPECT_EQ(t[3].passLimit, 3);
  // What follows PASSAGE without a semicolon goes into the pass block, and what comes after the
  // semicolon goes into the main block. Point 3 has only the first kind, so its main block stays
  // empty; point 4 has both.
  ASSERT_TRUE(t[3].passBlock);
  EXPECT_EQ(t[3].passBlock->conditionText(), "");
  EXPECT_EQ(t[3].passBlock->thenAndMask, 0xFFFF);
  EXPECT_EQ(t[3].passBlock->thenOrMask, 0);
  EXPECT_EQ(t[3].passBlock->thenPoint, 2);
  EXPECT_FALSE(t[3].mainBlock);

  EXPECT_EQ(t[4].passLimit, 2);
  EXPECT_EQ(t[4].passBlock->conditionText(), "CD|");
  EXPECT_EQ(t[4].passBlock->thenOrMask, 0x08);
  EXPECT_EQ(t[4].passBlock->elseAndMask, 0xFFFF);
  EXPECT_EQ(t[4].mainBlock->thenAndMask, 0xFFF7);
  EXPECT_EQ(t[4].mainBlock->thenOrMask, 0);
  EXPECT_EQ(t[4].mainBlock->thenPoint, 1);
}

// In the postfix text a letter stands for an input, A for E0 up to H for E7, and each operator
// follows its operands.
struct PostfixCase {
  const char* expression;
  const char* postfix;
};

// The cases fix the binding order: "^" before "&" before "|", so "E0 | E1 & ^E2" becomes "ABC^&|".
// Equal operators group from the left, parentheses leave no trace in the result, and a double
// negation cancels out, so "^^E3" is just "D".
TEST(Compiler, ConditionsBecomePostfix) {
  const std::vector<PostfixCase> cases = {
      {"E0 | E1 & ^E2", "ABC^&|"}, {"^(E0 | E1)", "AB|^"}, {"^^E3", "D"},
      {"E0 & E1 & E2", "AB&C&"},   {"E7|E6", "HG|"},
  };
  test::forEachRow(cases, [&](const PostfixCase& c) {
    DirectiveTable t;
    ASSERT_TRUE(
        compileText(std::string(".1 [ SI ") + c.expression + " ALORS S1 ]\n", 4, t).succeeded())
        << c.expression;
    EXPECT_EQ(t[1].mainBlock->conditionText(), c.postfix) << c.expression;
  });
}

// The expected masks and destination of the main block's "then" half, for an output list without a
// condition.
struct MaskCase {
  const char* outputs;
  uint16_t andMask, orMask;
  int16_t destination;  // on point 1 of 4
};

// Each setting changes only its own mask, and a later one does not undo an earlier one: "S3 ^S3"
// leaves bit 3 both cleared in the AND mask and set in the OR mask. "^S0 ^S7" removes 0x81 from
// 0xFFFF, which gives 0xFF7E. The expected destinations hold for point 1 of 4 only, as the letters
// after ".." are relative.
TEST(Compiler, OutputSettingsBecomeMasks) {
  const std::vector<MaskCase> cases = {
      {"S1 S1", 0xFFFF, 0x02, 2}, {"S3 ^S3", 0xFFF7, 0x08, 2}, {"^^S2", 0xFFFF, 0x04, 2},
      {"^S0 ^S7", 0xFF7E, 0, 2},  {"S1 ..S", 0xFFFF, 0x02, 2}, {"..P", 0xFFFF, 0, 0},
      {"..A", 0xFFFF, 0, 4},      {"..C", 0xFFFF, 0, 1},       {".0", 0xFFFF, 0, 0},
  };
  test::forEachRow(cases, [&](const MaskCase& c) {
    DirectiveTable t;
    ASSERT_TRUE(compileText(std::string(".1 [ ") + c.outputs + " ]\n", 4, t).succeeded())
        << c.outputs;
    EXPECT_EQ(t[1].mainBlock->thenAndMask, c.andMask) << c.outputs;
    EXPECT_EQ(t[1].mainBlock->thenOrMask, c.orMask) << c.outputs;
    EXPECT_EQ(t[1].mainBlock->thenPoint, c.destination) << c.outputs;
  });
}

TEST(Compiler, RelativePointsAtTheEnds) {
  DirectiveTable t;
  // ..S on the last point and the default destination there are 0; the
  // opening reference ..S is relative to the point defined before.
  ASSERT_TRUE(compileText(".3 [ SI E0 ALORS ..S ]\n..S [ S1 ]\n", 4, t).succeeded());
  EXPECT_EQ(t[3].mainBlock->thenPoint, 4);
  EXPECT_EQ(t[3].mainBlock->elsePoint, 4);
  EXPECT_EQ(t[4].mainBlock->thenPoint, 0);
  // With no point defined before it, an opening reference counts from point 0, so "..C" defines
  // point 0 itself.
  ASSERT_TRUE(compileText("..C [ TEMPO 1 ]\n", 4, t).succeeded());
  EXPECT_TRUE(t[0].defined);
}

// The first compilation fills the table so that the second has something to clear. The failing
// text starts with a correct point 1, which must not survive either: an error anywhere discards
// the whole program.
TEST(Compiler, ErrorsLeaveTheTableEmpty) {
  DirectiveTable t;
  ASSERT_TRUE(compileText(".1 [ S1 ]\n", 4, t).succeeded());
  EXPECT_FALSE(compileText(".1 [ S1 ]\n.2 [ S9 ]\n", 4, t).succeeded());
  EXPECT_FALSE(holdsProgram(t));
  EXPECT_FALSE(t[1].mainBlock);
}

TEST(Compiler, ConditionOver255CharactersIsRefused) {
  DirectiveTable t;
  const CompileResult r = compileText(longCondition(), 4, t);
  // Stops the test before messages[0] is read from an empty list. The exact count is left open
  // because one error can bring others after it, so only the first message is compared.
  ASSERT_GE(r.errorCount(), 1);
  EXPECT_EQ(r.messages[0].message, "Condition trop longue ");
}

// Parentheses do not appear in the postfix text, so this condition would come out as the single
// character "A". Its length alone could not stop it; the nesting depth needs a limit too. The line
// feeds after every fiftieth parenthesis keep the line limit out of play.
TEST(Compiler, ParenthesesNestedPastAConditionsLengthAreRefused) {
  std::string text = ".1 [ SI ";
  for (int i = 0; i < 300; ++i) text += i % 50 == 0 ? "(\n" : "(";
  text += "E0";
  for (int i = 0; i < 300; ++i) text += i % 50 == 0 ? ")\n" : ")";
  text += " ALORS S1 ]\n";
  DirectiveTable t;
  const CompileResult r = compileText(text, 4, t);
  ASSERT_GE(r.errorCount(), 1);
  EXPECT_EQ(r.messages[0].message, "Condition trop longue ");
}

}  // namespace
}  // namespace korva
