// Below the motor driver: the waits between its writes to the motor port,
// and where a move ends or is cut. The writes themselves go through the
// ports, so a trace and the live view see them whatever the backend.
//
// On the host's own clock (the simulated arm, the port device, ppdev) each
// write reaches the port at once and each wait is waited here. A board that
// keeps the timing itself (the USB bridge) is the motor port's backend too:
// it is sent the writes ahead, each with the waits before it, and the move's
// end waits until the board has played them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/dos/clock.h"
#include "platform/dos/console.h"
#include "platform/dos/motor_protocol.h"

namespace korva {

// Steps per motor, as many as a cut move did not make.
using UnplayedSteps = std::array<uint32_t, MOTOR_COUNT>;

class StepSink {
 public:
  virtual ~StepSink() = default;
  // Step path: no lock, no allocation, no terminal output.
  // A busy wait of a number of iterations (ITERATION_US each) after the
  // last write.
  virtual void wait(uint32_t iterations) = 0;
  // Step path. Whether the arm can no longer be reached (the board gone):
  // the driver then ends its move at the next pass, as on a stop.
  virtual bool lost() const { return false; }
  // Where a move that takes a stop asks for one, set as it starts (empty
  // as it ends), and what wakes a sleep when a stop key may have come: a
  // sink that waits for its arm looks there meanwhile.
  virtual void watchStops(std::function<bool()> stopRequested, KeyWakeFds wakeFds = NO_KEY_WAKE) {
    (void)stopRequested;
    (void)wakeFds;
  }
  // Step path. Whether a stop came while the sink waited: the arm was
  // stopped then, and the move ends at its next pass (stopHere).
  virtual bool stopTaken() const { return false; }
  // The move's last byte is written; returns once the arm has had them all,
  // or once a stop was taken.
  virtual void moveEnded() {}
  // The move stops here, at once: what was written and not yet played is
  // dropped. Returns the steps it held.
  virtual UnplayedSteps stopHere() { return {}; }
  // Why the arm can no longer be reached, one French line for the message
  // row; empty while it can.
  virtual std::string lostReason() const { return {}; }
  // Tries to reach a lost arm again (the board back and answering); true
  // when it is reached. Its position is then unknown until a new reference.
  virtual bool reachAgain() { return !lost(); }
};

// The host's clock times the steps: nothing is ever ahead of the arm.
class HostClockSink : public StepSink {
 public:
  explicit HostClockSink(Clock& clock) : clock_(clock) {}
  void wait(uint32_t iterations) override { clock_.waitIterations(iterations); }

 private:
  Clock& clock_;
};

}  // namespace korva
