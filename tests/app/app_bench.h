// The program on the rig's screen, ports, clock and files, with a console
// the test watches while it runs: what the message line said and how far
// the screen had changed each time the screen was shown. A message that the
// next key dismisses at once is gone by the time the test looks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rig.h"
#include "screen/frame.h"

namespace korva::test {

inline std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

class WatchingConsole : public HeadlessConsole {
 public:
  struct Shown {
    uint64_t version;     // the screen model's change counter
    std::string message;  // row 21 inside the frame, trimmed
  };

  void present(const Screen& screen) override {
    HeadlessConsole::present(screen);
    shown.push_back({screen.version(), trimmed(screen.text(MESSAGE_ROW, 2, 78))});
  }
  // An error line waits for a key without reading it: with the script done,
  // end the run there instead of waiting for ever.
  bool keyWaiting() override {
    if (keysLeft() == 0) throw HeadlessKeysExhausted{};
    return true;
  }

  bool showedMessage(const std::string& text) const {
    for (const Shown& s : shown)
      if (s.message == text) return true;
    return false;
  }

  std::vector<Shown> shown;
};

struct AppBench {
  Rig rig;
  WatchingConsole console;
  Platform platform{rig.screen, console, rig.ports, rig.clock, rig.files};
  Korva k{platform};

  AppBench() { platform.bios.firstParallelPort = rig.platform.bios.firstParallelPort; }

  void type(const std::string& keys) { console.type(keys); }
  int run(const std::vector<std::string>& args = {}) {
    try {
      return runKorva(k, args);
    } catch (const HeadlessKeysExhausted&) {
      return -1;
    }
  }
  // Runs one screen of the program until its keys run out.
  void runUntilKeysEnd(const std::function<void(Korva&)>& screen) {
    try {
      screen(k);
      ADD_FAILURE() << "the screen returned before its keys ran out";
    } catch (const HeadlessKeysExhausted&) {
    }
  }
  std::string row(int r) const { return rig.row(r); }
};

}  // namespace korva::test
