// The jog's screen: the panel with the point's positions and the key help,
// and the loop that reads the keys until the point is stored or given up.
#pragma once

#include <functional>

#include "drive/jog.h"

namespace korva {

struct Korva;

// What F4 does in the jog: the teaching's switch to typed points, given by
// the screen that runs the jog; without one F4 does nothing.
using JogModeSwitch = std::function<void()>;

// Returns with lastKey = F3 (extended) or Esc.
void jogLoop(Korva& k, const JogModeSwitch& onF4 = {});
void showJogPanel(Korva& k);
void showJogPositions(Korva& k);

}  // namespace korva
