#include "platform/web/browser_clock.h"

#include <emscripten.h>

#include <ctime>

namespace korva {

namespace {

constexpr uint64_t US_PER_SECOND = 1000000;
constexpr int SECONDS_PER_MINUTE = 60;

}  // namespace

BrowserClock::BrowserClock()
    : originMs_(emscripten_get_now()),
      givenBackMs_(originMs_),
      daySecondsAtStart_(static_cast<int>(std::time(nullptr) % SECONDS_PER_MINUTE)) {}

void BrowserClock::setFast(bool fast) {
  fast_ = fast;
  keepToBrowser();
}

int64_t BrowserClock::lead() const {
  return static_cast<int64_t>(now_) -
         static_cast<int64_t>((emscripten_get_now() - originMs_) * 1000);
}

void BrowserClock::keepToBrowser() {
  originMs_ = emscripten_get_now() - static_cast<double>(now_) / 1000;
}

void BrowserClock::giveBackWhenDue() {
  if (emscripten_get_now() - givenBackMs_ < GIVE_BACK_MS) return;
  emscripten_sleep(0);
  givenBackMs_ = emscripten_get_now();
}

void BrowserClock::wait(uint64_t us) {
  now_ += us;
  if (fast_) {
    giveBackWhenDue();
    return;
  }
  const int64_t ahead = lead();
  if (ahead < -DROPPED_LAG_US) {
    keepToBrowser();
  } else if (ahead > SLEEP_LEAD_US) {
    emscripten_sleep(static_cast<unsigned>(ahead / 1000));
    givenBackMs_ = emscripten_get_now();
  }
  giveBackWhenDue();
}

// The DOS time requests are answered from the account without waiting, as
// the Linux clocks answer them: the start-up's calibration counts the same
// requests a second on any machine and does not hold the first screen.
int BrowserClock::readSeconds() {
  now_ += TIME_REQUEST_US;
  originMs_ -= static_cast<double>(TIME_REQUEST_US) / 1000;
  const uint64_t seconds = daySecondsAtStart_ + now_ / US_PER_SECOND;
  return static_cast<int>(seconds % SECONDS_PER_MINUTE);
}

uint64_t BrowserClock::nowMicroseconds() {
  if (!fast_ && lead() < -DROPPED_LAG_US) keepToBrowser();
  return now_;
}

}  // namespace korva
