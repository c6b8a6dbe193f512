#include "view/wait_reason.h"

#include <vector>

namespace korva {

namespace {

// How tightly a part of a condition binds, as the grammar reads it.
enum Binding { OR = 1, AND = 2, FACTOR = 3 };

struct Part {
  std::string text;
  int binding = FACTOR;
  // For ^x: x and its binding, so that a negation of it is x again.
  std::string negated;
  int negatedBinding = FACTOR;
};

std::string within(const Part& p, int binding) {
  return p.binding < binding ? "(" + p.text + ")" : p.text;
}

Part negation(const Part& p) {
  if (!p.negated.empty()) return {p.negated, p.negatedBinding, "", FACTOR};
  return {"^" + within(p, FACTOR), FACTOR, p.text, p.binding};
}

// The parts of a postfix text, read the way the run-time step reads it:
// unknown characters are skipped, a missing operand stands as "?".
std::vector<Part> partsOf(std::string_view postfix) {
  std::vector<Part> stack;
  auto pop = [&stack] {
    if (stack.empty()) return Part{"?", FACTOR, "", FACTOR};
    Part p = std::move(stack.back());
    stack.pop_back();
    return p;
  };
  for (char c : postfix) {
    if (c >= 'A' && c <= 'H') {
      stack.push_back({"E" + std::to_string(c - 'A'), FACTOR, "", FACTOR});
    } else if (c == '&' || c == '|') {
      const Part right = pop();
      const Part left = pop();
      const int binding = c == '&' ? AND : OR;
      stack.push_back({within(left, binding) + (c == '&' ? " & " : " | ") + within(right, binding),
                       binding, "", FACTOR});
    } else if (c == '^') {
      stack.push_back(negation(pop()));
    }
  }
  return stack;
}

}  // namespace

std::string writtenCondition(std::string_view postfix) {
  std::vector<Part> parts = partsOf(postfix);
  return parts.empty() ? "" : parts.back().text;
}

std::string waitReason(const DirectiveDecision& d) {
  if (d.next != d.point || d.condition.empty()) return "";
  std::vector<Part> parts = partsOf(d.condition);
  if (parts.empty()) return "";
  // Held while the condition has this value: it waits for the other one.
  const Part awaited = d.value ? negation(parts.back()) : parts.back();
  return "attend " + awaited.text;
}

}  // namespace korva
