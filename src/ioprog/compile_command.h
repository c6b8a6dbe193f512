// The compile command: the compile screen around the compiler.
#pragma once

#include <cstdint>

namespace korva {

struct Korva;

// Asks for the program text's file name, compiles it for a trajectory whose
// last point is lastPoint and lists it with its errors. True when it compiled
// without error: the directives are then in the table. The caller stores the
// result in programLoaded.
bool compileProgram(Korva& k, int16_t lastPoint);

}  // namespace korva
