// The program's state: one plain struct per owner plus the platform. A test
// builds a fresh one in a line, so nothing leaks between runs.
#pragma once

#include <functional>

#include "app/main_menu.h"
#include "app/startup.h"
#include "cartesian/cartesian.h"
#include "drive/jog.h"
#include "drive/motor_driver.h"
#include "drive/reference.h"
#include "files/file_menu.h"
#include "ioprog/directive_table.h"
#include "ioprog/run_step.h"
#include "platform/platform.h"
#include "recovery/recovery.h"
#include "screen/bars.h"
#include "screen/keys.h"
#include "screen/ui.h"
#include "trajectory/playback.h"
#include "trajectory/teaching.h"
#include "trajectory/trajectory.h"

namespace korva {

struct Korva : Ui {
  explicit Korva(Platform& p) : Ui(p), driver(p) {}

  StartupState startup;
  MenuState menu;
  DriverWords driverWords;
  MotorDriver driver;
  ReferenceState reference;
  JogState jog;
  Trajectory trajectory;
  TeachingState teaching;
  PlaybackState playback;
  CartesianState cartesian;
  DirectiveTable directives{};
  FileMenuState fileMenu;
  RecoveryState recovery;
  // Told each run of a point's directives (the live view's log).
  std::function<void(const DirectiveDecision&)> onDirectiveDecision;
};

// A bar with the values the program's state gives it.
inline void showBar(Korva& k, BarNumber n) {
  showBar(k, n, BarValues{k.startup.cartesianOffered(), k.playback.cycleCount});
}

}  // namespace korva
