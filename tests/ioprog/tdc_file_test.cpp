/*
 * Checks the binary form of the directive table: encodeDirectiveFile writes one fixed-size record
 * per defined point, and decodeDirectiveFile reads them back. The layout test pins the offsets,
 * the round trip compares the fields, and the damage test changes a good file in one place at a
 * time to see it refused. Decoding replaces the table only when the whole file is valid; an empty
 * file is valid and clears it.
 */
#include "ioprog/tdc_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ioprog/compiler.h"

namespace korva {
namespace {

// The damage offsets below depend on this text: point 4 has the pass condition "CD|", point 2 has
// a conditional main block, point 1 an unconditional one, and the points fill records 1 to 4
// without gaps.
const std::string SAMPLE =
    ".1 [ TEMPO 5 ; S0 ]\n"
    ".2 [ SI E0 & ^E1 ALORS S1 ^S2 .4 SINON ^S1 ; TEMPO 2 ]\n"
    ".3 [ PASSAGE 3 .2 ]\n"
    ".4 [ PASSAGE 2 SI (E2 | E3) ALORS S3 ; ^S3 ..D ]\n";

// Returns void because ASSERT needs it. A failure leaves only this helper, and the calling test
// goes on with the table as it is.
void compiled(DirectiveTable& t) {
  ASSERT_TRUE(compileText(SAMPLE, 4, t).succeeded());
}

// Words are stored low byte first. The casts to uint8_t are needed where char is signed: a low
// byte of 0xFB would otherwise extend to ones in the upper half and spoil the high byte.
uint16_t word(const std::string& bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                               (static_cast<uint8_t>(bytes[at + 1]) << 8));
}

// Both blocks may be absent, but not just one. The ASSERT leaves the function before a null
// pointer is followed.
void expectSameBlock(const ConditionBlock* a, const ConditionBlock* b) {
  ASSERT_EQ(a == nullptr, b == nullptr);
  if (!a) return;
  EXPECT_EQ(a->conditionText(), b->conditionText());
  EXPECT_EQ(a->thenAndMask, b->thenAndMask);
  EXPECT_EQ(a->thenOrMask, b->thenOrMask);
  EXPECT_EQ(a->thenPoint, b->thenPoint);
  // The else-fields of an unconditional block carry no meaning, so a difference in them is not an
  // error.
  if (a->conditionLength == 0) return;
  EXPECT_EQ(a->elseAndMask, b->elseAndMask);
  EXPECT_EQ(a->elseOrMask, b->elseOrMask);
  EXPECT_EQ(a->elsePoint, b->elsePoint);
}

// A record holds four words, the presence bytes of the pass and main block at 8 and 9, and then
// the blocks at 10 and 278. A block takes 268 bytes: a length byte, room for 255 characters, four
// mask words from 256 on, and the two destinations at 264 and 266.
TEST(DirectiveFile, RecordsAreLaidOutByteForByte) {
  DirectiveTable t;
  compiled(t);
  // Set by hand so that the word at offset 2 has a value other than zero to show.
  t[2].arrivedFrom = 1;
  const std::string bytes = encodeDirectiveFile(t, 4);
  ASSERT_EQ(bytes.size(), 4 * DIRECTIVE_RECORD_SIZE);
  const std::string r = bytes.substr(DIRECTIVE_RECORD_SIZE, DIRECTIVE_RECORD_SIZE);  // point 2
  EXPECT_EQ(word(r, 0), 2);
  EXPECT_EQ(word(r, 2), 1);  // arrivedFrom
  EXPECT_EQ(word(r, 4), 2);  // tempo
  EXPECT_EQ(word(r, 6), 0);  // passLimit
  EXPECT_EQ(r[8], 0);
  EXPECT_EQ(r[9], 1);
  // An absent block keeps its space, filled with zeros, so the main block stays at the same
  // offset.
  EXPECT_EQ(r.substr(10, 268), std::string(268, '\0'));  // no pass block
  const std::string b = r.substr(278);
  EXPECT_EQ(b[0], 4);
  EXPECT_EQ(b.substr(1, 4), "AB^&");
  EXPECT_EQ(word(b, 256), 0xFFFB);
  EXPECT_EQ(word(b, 258), 0x0002);
  EXPECT_EQ(word(b, 260), 0xFFFD);
  EXPECT_EQ(word(b, 262), 0x0000);
  EXPECT_EQ(word(b, 264), 4);
  EXPECT_EQ(word(b, 266), 3);
}

// With a point count of 2, points 3 and 4 are left out although they are defined. An empty table
// gives an empty string: there is no header.
TEST(DirectiveFile, OnlyDefinedPointsUpToThePointCount) {
  DirectiveTable t;
  compiled(t);
  EXPECT_EQ(encodeDirectiveFile(t, 2).size(), 2 * DIRECTIVE_RECORD_SIZE);
  EXPECT_EQ(encodeDirectiveFile(DirectiveTable{}, 4), "");
}

// Goes through the whole table, so points that should stay undefined are compared too. The pass
// count of 2 on point 3 is lost on purpose of the format: it belongs to a run, and a loaded
// program starts at 0.
TEST(DirectiveFile, RoundTripRestoresEveryPointWithPassCountZero) {
  DirectiveTable t;
  compiled(t);
  t[3].arrivedFrom = 2;
  t[3].passCount = 2;
  DirectiveTable back;
  ASSERT_TRUE(decodeDirectiveFile(encodeDirectiveFile(t, 4), back));
  for (int p = 0; p <= MAX_POINT; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(back[p].defined, t[p].defined);
    EXPECT_EQ(back[p].arrivedFrom, t[p].arrivedFrom);
    EXPECT_EQ(back[p].tempo, t[p].tempo);
    EXPECT_EQ(back[p].passLimit, t[p].passLimit);
    EXPECT_EQ(back[p].passCount, 0);
    expectSameBlock(back[p].passBlock.get(), t[p].passBlock.get());
    expectSameBlock(back[p].mainBlock.get(), t[p].mainBlock.get());
  }
}

// The table is filled first, to show that an empty file succeeds and removes the old program,
// unlike a malformed one.
TEST(DirectiveFile, EmptyFileHoldsNoProgram) {
  DirectiveTable t;
  compiled(t);
  ASSERT_TRUE(decodeDirectiveFile("", t));
  EXPECT_FALSE(holdsProgram(t));
}

// A named change made in place to a copy of a valid file.
struct Damage {
  const char* name;
  std::function<void(std::string&)> apply;
};

// Counterpart of word: low byte first. Negative numbers are given as their 16-bit pattern, 0xFFFF
// for -1.
void setWord(std::string& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

constexpr size_t R = DIRECTIVE_RECORD_SIZE;
constexpr size_t MAIN = 278;  // of point 1, the first record
// Point 4 is the fourth record because point 0 is not defined. Its length byte is here, and the
// letters of "CD|" follow at + 1 to + 3.
constexpr size_t PASS_OF_POINT_4 = 3 * R + 10;

// Each entry breaks one rule. On "CD|", writing "&" at + 2 gives "C&|", where & has a single
// operand, and writing "E" at + 3 gives "CDE", which never comes down to one value. Point numbers
// have to rise from record to record, so a swap and a repeat are both refused.
TEST(DirectiveFile, MalformedFilesLoadNothingAndLeaveTheTable) {
  const std::vector<Damage> damages = {
      {"ShortRecord", [](std::string& b) { b.pop_back(); }},
      {"OutOfOrder", [](std::string& b) { b = b.substr(R, R) + b.substr(0, R) + b.substr(2 * R); }},
      {"SamePointTwice", [](std::string& b) { setWord(b, R, 1); }},
      {"PointAbove1000", [](std::string& b) { setWord(b, 3 * R, 1001); }},
      {"NegativePoint", [](std::string& b) { setWord(b, 0, 0xFFFF); }},
      {"PresenceByteOtherThanZeroOrOne", [](std::string& b) { b[9] = 2; }},
      {"NegativeTempo", [](std::string& b) { setWord(b, 4, 0x8000); }},
      {"NegativePassLimit", [](std::string& b) { setWord(b, 3 * R + 6, 0xFFFE); }},
      {"UnknownConditionLetter", [](std::string& b) { b[PASS_OF_POINT_4 + 1] = 'Z'; }},
      {"OperatorWithoutOperands", [](std::string& b) { b[PASS_OF_POINT_4 + 2] = '&'; }},
      {"TwoValuesLeft", [](std::string& b) { b[PASS_OF_POINT_4 + 3] = 'E'; }},
      {"DestinationAbove1000", [](std::string& b) { setWord(b, MAIN + 264, 1001); }},
      {"ConditionalElseDestinationNegative",
       [](std::string& b) { setWord(b, R + MAIN + 266, 0xFFFF); }},
  };
  DirectiveTable source;
  compiled(source);
  const std::string good = encodeDirectiveFile(source, 4);
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    // A new copy each time, so that damages do not add up and each case fails for its own reason.
    std::string bad = good;
    d.apply(bad);
    DirectiveTable t;
    // Marks the table. Point 7 has to survive the refusal, and point 1 must not appear, even when
    // the damage sits in the last record and the earlier ones are sound.
    t[7].defined = true;
    t[7].tempo = 3;
    EXPECT_FALSE(decodeDirectiveFile(bad, t));
    EXPECT_TRUE(t[7].defined);
    EXPECT_EQ(t[7].tempo, 3);
    EXPECT_FALSE(t[1].defined);
  }
}

// The presence bytes and the condition length decide what is read. The same 0xFFFF that is refused
// as the else-destination of point 2 passes here, because point 1 has no condition.
TEST(DirectiveFile, BytesThatAreNotSignificantAreIgnored) {
  DirectiveTable source;
  compiled(source);
  std::string bytes = encodeDirectiveFile(source, 4);
  setWord(bytes, MAIN + 266, 0xFFFF);  // else-field of point 1's unconditional block
  bytes[10 + 100] = 'x';               // body of point 1's absent pass block
  bytes[R + MAIN + 1 + 10] = '?';      // beyond point 2's condition
  DirectiveTable t;
  ASSERT_TRUE(decodeDirectiveFile(bytes, t));
  EXPECT_EQ(t[2].mainBlock->conditionText(), "AB^&");
  EXPECT_FALSE(t[1].passBlock);
}

// The part up to the dot is kept and TDC put after it. Without a dot nothing is kept, so "ROBOT"
// gives just "TDC". In the last case the full name would have 15 characters, but the result ends
// after 12, with the dot.
TEST(DirectiveFile, NameFollowsTheTrajectoryFile) {
  EXPECT_EQ(directiveFileName("ROBOT.TRA"), "ROBOT.TDC");
  EXPECT_EQ(directiveFileName("TEST.X"), "TEST.TDC");
  EXPECT_EQ(directiveFileName("A:ROBOT.TRA"), "A:ROBOT.TDC");
  EXPECT_EQ(directiveFileName("ROBOT"), "TDC");
  EXPECT_EQ(directiveFileName("A:\\ABCDEFGH.TRA"), "A:\\ABCDEFGH.");
}

}  // namespace
}  // namespace korva
