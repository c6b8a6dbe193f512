// The practice page's clock. The program's time is an account that each
// wait moves on by its length, as the virtual clock's. In real time the
// account is kept in step with the browser's clock: once it is a few
// milliseconds ahead, the program sleeps (emscripten_sleep), which gives
// the page back to the browser; the steps of a move then come in short
// bursts at the rate of the real arm. Fast ("rapide"), the waits return at
// once, and the page is given back every few milliseconds of work.
#pragma once

#include <cstdint>

#include "platform/dos/clock.h"

namespace korva {

class BrowserClock : public Clock {
 public:
  BrowserClock();
  void setFast(bool fast);
  bool fast() const { return fast_; }

  void waitIterations(uint32_t iterations) override { wait(uint64_t{iterations} * ITERATION_US); }
  int readSeconds() override;
  void waitMilliseconds(uint32_t ms) override { wait(uint64_t{ms} * 1000); }
  uint64_t nowMicroseconds() override;
  void restartSchedule() override { keepToBrowser(); }

 private:
  // Ahead of the browser's clock by this much, the program sleeps it off.
  static constexpr int64_t SLEEP_LEAD_US = 8000;
  // Behind by more than this, the program was held up (a key wait, a busy
  // page): the lateness is dropped, not made up with a rush of steps.
  static constexpr int64_t DROPPED_LAG_US = 50000;
  // The page is given back at least this often, whatever the clock.
  static constexpr double GIVE_BACK_MS = 30;

  void wait(uint64_t us);
  // The account less the browser's time since the origin.
  int64_t lead() const;
  void keepToBrowser();
  void giveBackWhenDue();

  bool fast_ = false;
  uint64_t now_ = 0;       // the account, in microseconds
  double originMs_;        // the browser's time where the account was 0
  double givenBackMs_;     // when the page was last given back
  int daySecondsAtStart_;  // the time of day's seconds when made
};

}  // namespace korva
