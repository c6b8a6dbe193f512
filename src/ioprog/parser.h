// The grammar of I/O programs: point definitions and their directives,
// translated into the directive table as they are read.
#pragma once

#include <cstdint>

#include "ioprog/directive_table.h"
#include "ioprog/scanner.h"

namespace korva {

struct CompileState {
  Scanner& scan;
  DirectiveTable& table;
  int16_t lastPoint;          // the trajectory's last point
  int16_t compiledPoint = 0;  // the point whose directives are read
};

// With a dot as current token: a point number, or a dot and one of the
// letters A, C, D, P, S relative to compiledPoint; 0 after an error. The
// token after the reference is not read.
int16_t parsePointRef(CompileState& c);
// With the token after a point's opening bracket as current token: fills the
// entry of compiledPoint up to the closing bracket, and reads the token after it.
void parseDirectives(CompileState& c);

}  // namespace korva
