#include "ioprog/directive_run.h"

#include <bitset>

#include "platform/dos/platform.h"

namespace korva {

namespace {

constexpr uint16_t INPUT_STATE_HIGH_BYTE = 0xFF00;

// A stack of booleans as deep as the longest condition.
class ConditionStack {
 public:
  // A push on a full stack is dropped and a pop on an empty one gives false, so no text can index
  // outside the bitset.
  void push(bool v) {
    if (depth_ < values_.size()) values_[depth_++] = v;
  }
  bool pop() { return depth_ > 0 && values_[--depth_]; }
  bool top() const { return depth_ > 0 && values_[depth_ - 1]; }

 private:
  std::bitset<MAX_CONDITION_LENGTH> values_;
  size_t depth_ = 0;
};

// outputShadow := (outputShadow and andMask) or orMask; its low byte is
// written to the output port.
void writeOutputs(const DirectiveRun& run, uint16_t andMask, uint16_t orMask) {
  uint16_t& shadow = run.io.outputShadow;
  // Shadow 0x05 with AND mask 0xFFFE and OR mask 0x02 becomes 0x06. The OR comes last, so it wins
  // for an output named in both masks.
  shadow = static_cast<uint16_t>((shadow & andMask) | orMask);
  run.dos.outb(run.io.outputPort, static_cast<uint8_t>(shadow & 0xFF));
}

// Writes the outputs of the block's outcome and returns its destination;
// held, when given, receives the condition's value (true when empty).
int16_t applyBlock(const DirectiveRun& run, const ConditionBlock& block, bool* held) {
  // An empty condition does not read the port, so inputState keeps its earlier reading.
  const bool holds = block.conditionLength == 0 || evaluateCondition(run, block.conditionText());
  if (held != nullptr) *held = holds;
  if (!holds) {
    writeOutputs(run, block.elseAndMask, block.elseOrMask);
    return block.elsePoint;
  }
  writeOutputs(run, block.thenAndMask, block.thenOrMask);
  return block.thenPoint;
}

}  // namespace

bool evaluateCondition(const DirectiveRun& run, std::string_view condition) {
  const uint8_t lines = run.dos.inb(run.io.inputPort);
  run.io.inputState = static_cast<uint16_t>(INPUT_STATE_HIGH_BYTE | static_cast<uint8_t>(~lines));
  ConditionStack stack;
  for (char c : condition) {
    if (c >= 'A' && c <= 'H') {
      stack.push((run.io.inputState >> (c - 'A')) & 1);
    } else if (c == '&' || c == '|') {
      // Both operands are popped before combining, since a short-circuit would leave one on the
      // stack. With port byte 0xFC, inputs 0 and 1 are true and AB& gives true.
      const bool a = stack.pop();
      const bool b = stack.pop();
      stack.push(c == '&' ? (a && b) : (a || b));
    } else if (c == '^') {
      stack.push(!stack.pop());
    }
  }
  return stack.top();
}

int16_t nextPoint(const DirectiveRun& run, int16_t p) {
  const int16_t following = static_cast<int16_t>(p + 1);
  if (!run.program.programLoaded || !run.program.withIO || p < 0 || p > MAX_POINT) return following;
  PointDirective& d = run.directives[p];
  if (!d.defined) return following;
  const bool passing = d.passCount < d.passLimit;
  if (passing) ++d.passCount;
  const ConditionBlock* block = passing ? d.passBlock.get() : d.mainBlock.get();
  DirectiveDecision decision;
  int16_t next = block != nullptr ? applyBlock(run, *block, &decision.value) : following;
  if (next == 0) next = following;
  if (run.onDecision) {
    decision.point = p;
    if (block != nullptr && block->conditionLength > 0)
      decision.condition = std::string(block->conditionText());
    decision.inputs = static_cast<uint8_t>(~run.io.inputState);
    decision.outputs = static_cast<uint8_t>(run.io.outputShadow);
    decision.tempo = d.tempo;
    decision.passCount = d.passCount;
    decision.passLimit = d.passLimit;
    decision.next = next;
    run.onDecision(decision);
  }
  // Widened before the product, so every tempo waits its full time.
  if (d.tempo > 0) run.dos.delayMilliseconds(static_cast<uint32_t>(d.tempo) * TEMPO_UNIT_MS);
  return next;
}

}  // namespace korva
