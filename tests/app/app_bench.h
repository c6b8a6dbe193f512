// The rig's program, with a helper to run one screen until its keys end.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "rig.h"
#include "watching_console.h"

namespace korva::test {

struct AppBench {
  AppBench() : AppBench(RigOptions{}) {}
  explicit AppBench(RigOptions options) : rig(options) {
    platform.beforeKeyWait = [this] {
      if (console.keysLeft() == 0 && !later_.empty()) {
        type(later_.front());
        later_.pop_front();
      }
    };
  }

  Rig rig;
  WatchingConsole& console = rig.console;
  Platform& platform = rig.platform;
  Korva& k = rig.korva;

  void type(const std::string& keys) { rig.type(keys); }
  // Keys typed only once the program waits for a key with none left, as a
  // user types them after seeing the screen: a homing, which stops on an Esc
  // typed while it runs, does not see them.
  void typeWhenAsked(const std::string& keys) { later_.push_back(keys); }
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

 private:
  std::deque<std::string> later_;
};

}  // namespace korva::test
