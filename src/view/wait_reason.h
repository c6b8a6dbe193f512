// Why the I/O program holds the arm on its point, in the words of the
// program text: the terminal keeps the DOS screen, the view says it.
#pragma once

#include <string>
#include <string_view>

#include "ioprog/run_step.h"

namespace korva {

// A compiled postfix condition as the text writes it: "AB^&" is "E0 & ^E1".
std::string writtenCondition(std::string_view postfix);
// "attend E0" when the decision keeps the arm on its point until its
// condition changes; empty otherwise.
std::string waitReason(const DirectiveDecision& decision);

}  // namespace korva
