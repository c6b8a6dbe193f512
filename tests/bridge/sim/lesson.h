// What the end-to-end tests and the benchmark type into the program, and
// how the program is started for them: on the simulated arm with the
// virtual clock (the reference, whose trace gives the raw backend's writes
// at their nominal times) or on the bridge board behind a pseudo-terminal.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "korva_session.h"
#include "pin_trace.h"
#include "pty_relay.h"

namespace korva::bridge {

constexpr uint8_t LESSON_INPUTS = 0xFD;  // input 1 on (active low)

// Point 1 sets output 0 after a pause; at point 2 the program reads the
// inputs and sets output 1 as input 1 is on.
extern const std::pair<std::string, std::string> IO_PROGRAM;

extern const std::string SPLASH, MAIN_MENU, PLAYBACK_BAR, EXIT;

// A key, and what the screen shows once the program has done with it; no
// key: what it shows first.
struct Step {
  std::string key;
  std::string shown;
  std::function<void()> then = {};  // run once it shows
};

// Each key once the program waits for one. Empty when every step showed
// what it should, else the step that did not and the screen.
std::string play(KorvaSession& s, const std::vector<Step>& steps);

std::vector<std::string> referenceVariables();
std::vector<std::string> bridgeVariables(const PtyRelay& relay, bool withIo);

// The positions the simulator's state file gives (its "motors").
std::array<int32_t, 6> motorsIn(const std::string& state);

using Positions = std::array<int32_t, 6>;

// The lesson: the automatic reference (homing on the sensors), jogs of 100
// steps on two axes, a gripper closing armed on its sensor (1000 steps
// asked, cut 300 past it), with the I/O the I/O program compiled, one
// cycle played, then the end. Checkpoints note where the arm stands.
struct Lesson {
  std::function<Positions()> arm;
  Positions homed{}, cut{}, end{};
  // From the splash up to and with the gripper's cut.
  std::vector<Step> teaching();
  std::vector<Step> steps(bool withIo);
};

// A playback move of 1000 steps of the base (or more: each further jog
// adds 1000), point 1 at the speed given: the steps from the splash up to
// the playback's screen, the move not started; homed is run once the
// automatic reference is done.
std::vector<Step> toALongMove(int speed, int jogs = 1, std::function<void()> homed = {});
// From the playback's screen to the program's end.
std::vector<Step> toTheEnd();

}  // namespace korva::bridge
