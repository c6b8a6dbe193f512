// What the program tells the live view, from the program's own thread.
#pragma once

#include "view/view_state.h"

namespace korva {

struct Korva;

// Point, point count, cycle, the title shown and the screen itself, each
// time the screen is shown, though no more often than the pages' stream
// sends them.
void publishProgress(ViewState& view, const Korva& k);
// The progress as the screen last showed it, the frame the positions count
// from and the taught path: only while the program waits for a key, when
// the arm stands on the current point.
void publishAtKeyWait(ViewState& view, const Korva& k);

}  // namespace korva
