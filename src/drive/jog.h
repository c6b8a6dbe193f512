// The manual jog: one key moves one joint, or the hand's two motors, by
// "Nb de pas" steps, added at once to the current point.
#pragma once

#include <cstdint>
#include <functional>

namespace korva {

struct Korva;

constexpr int16_t CLOSE_LIMIT = -300;  // steps
constexpr int16_t OPEN_LIMIT = 5600;   // steps
constexpr int16_t JOG_STEP_START = 100;
constexpr int16_t JOG_STEP_MIN = 1;
constexpr int16_t JOG_STEP_MAX = 1000;
constexpr int16_t JOG_STEP_FACTOR = 10;      // "+" and "-" go 1, 10, 100, 1000
constexpr int16_t WRIST_TURN_LIMIT = 32767;  // steps either side of the reference

struct JogState {
  int16_t jogStep = JOG_STEP_START;  // steps per key press: 1, 10, 100 or 1000
};

// What F4 does in the jog: the teaching's switch to typed points, given by
// the screen that runs the jog; without one F4 does nothing.
using JogModeSwitch = std::function<void()>;

// Returns with lastKey = F3 (extended) or Esc.
void jogLoop(Korva& k, const JogModeSwitch& onF4 = {});
void showJogPanel(Korva& k);
void showJogPositions(Korva& k);
void showJogStep(Korva& k);

}  // namespace korva
