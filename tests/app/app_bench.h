// The program on the rig's screen, ports, clock and files, with a console
// the test watches while it runs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rig.h"
#include "watching_console.h"

namespace korva::test {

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
