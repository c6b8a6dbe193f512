// Playing the trajectory back for a number of cycles ("Restitution").
#pragma once

#include <cstdint>

namespace korva {

struct Korva;

constexpr int16_t MAX_CYCLE_COUNT = 9999;

struct PlaybackState {
  int16_t cycleCount = 0;   // cycles to run; 0: until stopped
  int16_t cycleNumber = 0;  // cycles started in the current run
  // Whether a cycle ran since playback was entered: the arm then stands on
  // the loop-back point, or where a stop left it. The cycle number cannot
  // tell, as it wraps round after 32767 cycles of a count of 0.
  bool hasRun = false;
};

// Returns on Esc with the arm on point 0 and currentPoint = 0.
void playTrajectory(Korva& k);
void showCycleHeader(Korva& k);
void showProgress(Korva& k);

}  // namespace korva
