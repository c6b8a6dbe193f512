// The rig's program, with a helper to run one screen until its keys end.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rig.h"
#include "watching_console.h"

namespace korva::test {

struct ScreenRunner {
  ScreenRunner() : ScreenRunner(RigOptions{}) {}
  explicit ScreenRunner(RigOptions options) : rig(options) {}

  Rig rig;
  WatchingConsole& console = rig.console;
  Platform& platform = rig.platform;
  Korva& k = rig.korva;

  void type(const std::string& keys) { rig.type(keys); }
  void typeWhenAsked(const std::string& keys) { rig.typeWhenAsked(keys); }
  int run(const std::vector<std::string>& args = {}) { return rig.run(args); }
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
