// The platform as the program sees it: the DOS services, each a short
// delegation to a host object chosen at start-up (terminal or headless
// console, real or simulated ports, real or virtual clock).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "platform/dos/clock.h"
#include "platform/dos/console.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/ports.h"
#include "platform/dos/screen_model.h"
#include "platform/dos/step_sink.h"

namespace korva {

// The emulated BIOS data area words the program reads and writes.
struct Bios {
  uint8_t keyboardFlags = 0;           // segment 0x40, offset 0x17
  uint16_t firstParallelPort = 0x378;  // segment 0x40, offset 8
};

constexpr uint8_t KBD_NUM_LOCK = 0x20;
constexpr uint8_t KBD_CAPS_LOCK = 0x40;

class Platform {
 public:
  Platform(Screen& screen, Console& console, Ports& ports, Clock& clock, DosFiles& files);

  Screen& screen;
  Console& console;
  Ports& ports;
  Clock& clock;
  DosFiles& files;
  Bios bios;
  // Whoever follows the program from its own thread (the work's copy, the
  // simulator's state file, the live view); either call may be empty.
  struct Observer {
    std::function<void()> screenShown = {};    // after each screen shown
    std::function<void()> waitingForKey = {};  // before each key wait
  };
  // Told from now on, after every observer added before it; not to be
  // called from an observer.
  void addObserver(Observer observer) { observers_.push_back(std::move(observer)); }

  // One DOS key byte, waiting for it; the screen is shown first. While the
  // Caps Lock flag is on a typed letter has its case swapped, as a forced
  // Caps Lock does; the scan code after a 0 is left alone.
  unsigned char readChar();
  // Whether a key is waiting, without taking it.
  bool keyPressed();
  // Waits until a key is waiting, without taking it.
  void waitForKey();
  // Whether the next key waiting is Esc, without taking it or any other key.
  bool escapeWaiting();
  // Whether Esc or Space has come, to stop a move between two steps: it is
  // taken with the keys typed before it; keys without one wait their turn.
  // Step path while no key comes: no lock, no allocation, no output.
  bool stopKeyTaken();
  // Drops every key byte waiting; not a wait for a key.
  void dropWaitingKeys();
  // Shows what was written since the screen was last shown, then waits.
  void delayMilliseconds(uint32_t ms);
  // Step path: busyWait, outb and inb run between two steps of a move, so
  // they only wait or reach the ports: no lock, no allocation, no terminal
  // output. The screen is shown before the move starts (showChanges).
  void busyWait(uint32_t iterations) { steps_->wait(iterations); }
  void outb(uint16_t port, uint8_t value) { ports.outb(port, value); }
  uint8_t inb(uint16_t port) { return ports.inb(port); }
  int readSeconds() { return clock.readSeconds(); }
  // What times the motor port's writes: the clock, unless a backend that
  // keeps the timing itself is set.
  StepSink& steps() { return *steps_; }
  void setStepSink(StepSink& sink) { steps_ = &sink; }
  // Shows the screen model as it stands.
  void present();
  // Shows the screen model if it changed since it was last shown.
  void showChanges() {
    if (screen.version() != shownVersion_) present();
  }

 private:
  // The next key byte, without showing the screen first; tells a scan code
  // apart from a key.
  unsigned char takeByte();
  // Where the first stop key among the bytes looked at lies, or their end.
  std::deque<unsigned char>::iterator firstStopKey();

  void tellScreenShown();
  void tellWaitingForKey();

  HostClockSink hostSteps_;
  StepSink* steps_ = &hostSteps_;
  std::vector<Observer> observers_;
  uint64_t shownVersion_ = ~uint64_t{0};
  bool scanCodeNext_ = false;
  // Key bytes taken from the console to look at (escapeWaiting,
  // stopKeyTaken); readChar hands them out first.
  std::deque<unsigned char> lookedAt_;
};

}  // namespace korva
