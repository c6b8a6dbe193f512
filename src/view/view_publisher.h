// What the program tells the live view, from the program's own thread.
#pragma once

#include "view/view_state.h"

namespace korva {

struct Korva;

// Point, point count, cycle, the title shown and the screen itself; cheap
// enough for every time the screen is shown.
void publishProgress(ViewState& view, const Korva& k);
// The frame the positions count from and the taught path: only while the
// program waits for a key, when the arm stands on the current point (the
// screen, and so the progress, was shown just before).
void publishAtKeyWait(ViewState& view, const Korva& k);

}  // namespace korva
