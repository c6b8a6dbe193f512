/*
 * Compiles short programs into the Korva of a test rig and makes the arm arrive at points through
 * nextPoint. Each test compares the point chosen next with the bytes written to the output port
 * and the time that passed on the rig's clock. State carries over from one arrival to the next:
 * the output shadow, the pass counts and the clock, so the order of arrivals within a test
 * matters.
 */
#include "ioprog/directive_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_table.h"
#include "ioprog/compiler.h"
#include "rig.h"
#include "trajectory/korva.h"

namespace korva {
namespace {

using test::Rig;

// Given both to the compiler and to resetPassCounts. It does not bound nextPoint, which answers 5
// for point 4 when no destination is stored.
constexpr int16_t LAST_POINT = 4;

// The rig with a program compiled, loaded and run with the I/O.
struct Loaded {
  // The rig member is declared before k and so is built first; swapping the two would bind k to a
  // rig that does not exist yet. The check is an EXPECT because GoogleTest's ASSERT macros return
  // from the function and cannot be used in a constructor.
  explicit Loaded(const std::string& program) : k(rig.korva) {
    EXPECT_TRUE(compileText(program, LAST_POINT, k.directives).succeeded()) << program;
    k.ioProgram.programLoaded = true;
    k.ioProgram.withIO = true;
  }
  std::vector<uint8_t> outputs() const { return rig.writesTo(k.ioCard.outputPort); }
  Rig rig;
  Korva& k;
};

// One arrival at a point, with the state before it and the results expected after it.
struct StepCase {
  const char* name;
  std::string program;
  // A 0 bit means the input is on: 0xFE is input 0 alone, 0xFD input 1 alone, 0xFC both.
  uint8_t inputs;         // as the port reads them: active low
  uint16_t outputShadow;  // before the step
  int16_t point;          // the arm stands on
  int16_t next;
  // Empty means that the port is not written at all. A block that changes nothing still writes the
  // shadow again, as in "ConjunctionOfOneTrue", where the false condition has no SINON and 0x10 is
  // written unchanged.
  std::vector<uint8_t> outputWrites;
  // One unit of TEMPO is 100 ms, so TEMPO 10 is 1000000 us. The longest, 32767, is 3276700000 us
  // and would overflow a signed 32-bit integer.
  uint64_t tempoUs;
};

// The test list shows a case by its name, not by the bytes of the struct.
void PrintTo(const StepCase& c, std::ostream* os) {
  *os << c.name;
}

// clang-format off
const std::vector<StepCase> STEP_CASES = {
    {.name = "InputZeroReadsTrue", .program = ".1 [ SI E0 ALORS S1 SINON S2 ]", .inputs = 0xFE,
     .outputShadow = 0, .point = 1, .next = 2, .outputWrites = {0x02}, .tempoUs = 0},
    {.name = "NegatedInputReadsFalse", .program = ".1 [ SI ^E0 ALORS S1 SINON S2 ]",
     .inputs = 0xFE, .outputShadow = 0, .point = 1, .next = 2, .outputWrites = {0x04},
     .tempoUs = 0},
    {.name = "OtherInputsFalse", .program = ".1 [ SI E1 ALORS S1 .3 SINON S2 ..D ]",
     .inputs = 0xFE, .outputShadow = 0, .point = 1, .next = 1, .outputWrites = {0x04},
     .tempoUs = 0},
    {.name = "ThenDestination", .program = ".1 [ SI E0 ALORS S1 .3 SINON S2 ]", .inputs = 0xFE,
     .outputShadow = 0, .point = 1, .next = 3, .outputWrites = {0x02}, .tempoUs = 0},
    {.name = "OutputsKeepTheOthers", .program = ".1 [ S1 ^S0 ]", .inputs = 0xFF,
     .outputShadow = 0x01, .point = 1, .next = 2, .outputWrites = {0x02}, .tempoUs = 0},
    {.name = "DisjunctionOfOneTrue", .program = ".1 [ SI E0 | E1 ALORS S7 ]", .inputs = 0xFD,
     .outputShadow = 0, .point = 1, .next = 2, .outputWrites = {0x80}, .tempoUs = 0},
    {.name = "ConjunctionOfOneTrue", .program = ".1 [ SI E0 & E1 ALORS S7 ]", .inputs = 0xFD,
     .outputShadow = 0x10, .point = 1, .next = 2, .outputWrites = {0x10}, .tempoUs = 0},
    {.name = "ConjunctionOfBoth", .program = ".1 [ SI E0 & E1 ALORS S7 ]", .inputs = 0xFC,
     .outputShadow = 0x10, .point = 1, .next = 2, .outputWrites = {0x90}, .tempoUs = 0},
    {.name = "TempoAloneWaitsAndGoesOn", .program = ".1 [ TEMPO 10 ]", .inputs = 0xFF,
     .outputShadow = 0, .point = 1, .next = 2, .outputWrites = {}, .tempoUs = 1000000},
    {.name = "LongestTempoWaitsInFull", .program = ".1 [ TEMPO 32767 ]", .inputs = 0xFF,
     .outputShadow = 0, .point = 1, .next = 2, .outputWrites = {}, .tempoUs = 3276700000},
    {.name = "DestinationZeroIsTheNextPoint", .program = ".4 [ S1 ]", .inputs = 0xFF,
     .outputShadow = 0, .point = 4, .next = 5, .outputWrites = {0x02}, .tempoUs = 0},
    {.name = "PointWithoutDirectives", .program = ".1 [ S1 ]", .inputs = 0xFF, .outputShadow = 0,
     .point = 2, .next = 3, .outputWrites = {}, .tempoUs = 0},
    {.name = "JumpBack", .program = ".3 [ ..D ]", .inputs = 0xFF, .outputShadow = 0x05, .point = 3,
     .next = 1, .outputWrites = {0x05}, .tempoUs = 0},
};
// clang-format on

class RunStep : public ::testing::TestWithParam<StepCase> {};

TEST_P(RunStep, TestsInputsSetsOutputsWaitsAndChoosesTheNextPoint) {
  const StepCase& c = GetParam();
  Loaded l(c.program);
  l.rig.inputByte = c.inputs;
  // The step builds its output byte from this shadow, so bits the program does not name must come
  // through. With 0x01 before, ".1 [ S1 ^S0 ]" clears bit 0, sets bit 1 and writes 0x02.
  l.k.ioCard.outputShadow = c.outputShadow;
  const uint64_t start = l.rig.clock.nowMicroseconds();
  EXPECT_EQ(nextPoint(l.k.directiveRun(), c.point), c.next);
  EXPECT_EQ(l.outputs(), c.outputWrites);
  EXPECT_EQ(l.rig.clock.nowMicroseconds() - start, c.tempoUs);
}

INSTANTIATE_TEST_SUITE_P(Cases, RunStep, ::testing::ValuesIn(STEP_CASES), test::CaseName{});

// The text names TEMPO first, yet the outputs are written before the wait. The trace holds just
// that one write, since a block without a condition reads no inputs, and the 200000 us of TEMPO 2
// all pass after it.
TEST(RunStep, TempoAfterOutputsWaitsAfterTheWrite) {
  Loaded l(".1 [ TEMPO 2 ; S3 ]");
  nextPoint(l.k.directiveRun(), 1);
  ASSERT_EQ(l.rig.trace.size(), 1u);
  EXPECT_EQ(l.rig.clock.nowMicroseconds() - l.rig.trace[0].us, 200000u);
}

TEST(RunStep, NothingRunsWithoutTheIoOrAProgram) {
  for (bool withIO : {false, true}) {
    Loaded l(".1 [ TEMPO 10 ; S1 ]");
    // Each round switches off one of the two flags and leaves the other on, which shows that both
    // are needed. The arm then simply goes on to p + 1, with no port access and no wait.
    l.k.ioProgram.withIO = withIO;
    l.k.ioProgram.programLoaded = !withIO;
    EXPECT_EQ(nextPoint(l.k.directiveRun(), 1), 2);
    EXPECT_TRUE(l.rig.trace.empty());
    EXPECT_EQ(l.rig.clock.nowMicroseconds(), 0u);
  }
}

TEST(RunStep, InputsAreReadOncePerConditionAndKeptInverted) {
  Loaded l(".1 [ SI E0 & E1 | ^E2 ALORS S1 ]");
  l.rig.inputByte = 0xFC;
  nextPoint(l.k.directiveRun(), 1);
  // The byte is widened to 16 bits before it is inverted, so 0x00FC becomes 0xFF03 and the upper
  // byte is all ones. Bits 0 and 1 are the two inputs that are on.
  EXPECT_EQ(l.k.ioCard.inputState, 0xFF03);
  size_t reads = 0;
  for (const PortAccess& a : l.rig.trace) reads += a.isWrite ? 0 : 1;
  EXPECT_EQ(reads, 1u);
}

// Arrivals at point p within one cycle, and where each went.
std::vector<int16_t> arrivals(Korva& k, int16_t p, int times) {
  std::vector<int16_t> next;
  for (int i = 0; i < times; ++i) next.push_back(nextPoint(k.directiveRun(), p));
  return next;
}

// The first two arrivals use up PASSAGE 2, whose block is empty, and go to point 4. From the third
// on the main block sends the arm to point 1, until resetPassCounts starts the count afresh.
TEST(RunStep, PassageUsesNoBlockThenTheMainBlock) {
  Loaded l(".3 [ PASSAGE 2 ; ..D ]");
  EXPECT_EQ(arrivals(l.k, 3, 4), (std::vector<int16_t>{4, 4, 1, 1}));
  resetPassCounts(l.k.directives, LAST_POINT);
  EXPECT_EQ(arrivals(l.k, 3, 3), (std::vector<int16_t>{4, 4, 1}));
}

TEST(RunStep, PassageBlockThenOnToTheNextPoint) {
  Loaded l(".3 [ PASSAGE 3 .2 ]");
  EXPECT_EQ(arrivals(l.k, 3, 5), (std::vector<int16_t>{2, 2, 2, 4, 4}));
  // The count stops at the limit instead of following the five arrivals. Since point 3 has no main
  // block, the later arrivals go on to point 4.
  EXPECT_EQ(l.k.directives[3].passCount, 3);
}

TEST(RunStep, PassageWithAConditionAndATempoWaitsWhicheverBlockRuns) {
  Loaded l(".3 [ PASSAGE 1 SI E0 ALORS S1 ; TEMPO 1 ; S2 ]");
  l.rig.inputByte = 0xFE;
  EXPECT_EQ(arrivals(l.k, 3, 2), (std::vector<int16_t>{4, 4}));
  // The first arrival runs the pass block and sets output 1. The second runs the main block, which
  // adds output 2 to the shadow: 0x02 | 0x04 = 0x06. Each waits one unit, hence 200000 us in all.
  EXPECT_EQ(l.outputs(), (std::vector<uint8_t>{0x02, 0x06}));
  EXPECT_EQ(l.rig.clock.nowMicroseconds(), 200000u);
}

TEST(RunStep, EachRunIsToldWithWhatDecidedIt) {
  Loaded l(".2 [ PASSAGE 1 ; SI E0 & E1 ALORS S1 .4 SINON S2 .1 ; TEMPO 3 ]");
  std::vector<DirectiveDecision> told;
  l.k.onDirectiveDecision = [&](const DirectiveDecision& d) { told.push_back(d); };
  l.rig.inputByte = 0xFE;  // input 0 only
  EXPECT_EQ(arrivals(l.k, 2, 2), (std::vector<int16_t>{3, 1}));
  EXPECT_EQ(nextPoint(l.k.directiveRun(), 3), 4);  // no directives: nothing told
  ASSERT_EQ(told.size(), 2u);
  // The pass block of PASSAGE 1 has nothing in it: no condition, p + 1.
  EXPECT_EQ(told[0].condition, "");
  // The count told already includes the arrival being reported.
  EXPECT_EQ(told[0].passCount, 1);
  EXPECT_EQ(told[0].next, 3);
  const DirectiveDecision& d = told[1];
  EXPECT_EQ(d.point, 2);
  EXPECT_EQ(d.condition, "AB&");
  EXPECT_FALSE(d.value);
  // The byte is reported as the port gave it, not inverted. Input 1 is off, so "AB&" is false and
  // the SINON half decides: output 2, which is 0x04, and point 1.
  EXPECT_EQ(d.inputs, 0xFE);
  EXPECT_EQ(d.outputs, 0x04);
  EXPECT_EQ(d.tempo, 3);
  EXPECT_EQ(d.passLimit, 1);
  EXPECT_EQ(d.next, 1);
}

// The texts include operators without enough operands, a letter beyond H and operands left over.
// For these the loop only asks that the evaluation returns. The two checks after it fix values:
// 0x7F has bit 7 low, so "H" is true, and a lone "&" is false.
TEST(RunStep, AnyConditionTextGivesAResult) {
  Rig rig;
  for (const char* text : {"", "&", "^", "|^&", "Z", "AAAAAAAA", "A&&&&", "H^^^"})
    evaluateCondition(rig.korva.directiveRun(), text);
  rig.inputByte = 0x7F;
  EXPECT_TRUE(evaluateCondition(rig.korva.directiveRun(), "H"));
  EXPECT_FALSE(evaluateCondition(rig.korva.directiveRun(), "&"));
}

}  // namespace
}  // namespace korva
