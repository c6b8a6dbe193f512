// The compile command: the compile screen around the compiler.
#pragma once

#include <cstdint>

#include "ioprog/directive_table.h"

namespace korva {

struct Ui;

// Asks for the program text's file name, compiles it for a trajectory whose
// last point is lastPoint and lists it with its errors. True when it compiled
// without error: the directives are then in the table. The caller stores the
// result in programLoaded.
bool compileProgram(Ui& k, DirectiveTable& directives, int16_t lastPoint);

}  // namespace korva
