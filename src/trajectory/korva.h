// The program's state: one plain struct per owner plus the platform. A test
// builds a fresh one in a line, so nothing leaks between runs. The mode
// screens (the teachings, the test and modification, the playback, the file
// menu) and the program's entry work on it; the floors below take only the
// owners they use.
#pragma once

#include <functional>
#include <string>

#include "cartesian/cartesian.h"
#include "drive/jog.h"
#include "drive/machine.h"
#include "drive/motor_driver.h"
#include "drive/reference.h"
#include "ioprog/directive_run.h"
#include "ioprog/directive_table.h"
#include "platform/dos/platform.h"
#include "platform/dos/ports.h"
#include "recovery/recovery.h"
#include "screen/bars.h"
#include "screen/keys.h"
#include "screen/ui.h"
#include "trajectory/playback.h"
#include "trajectory/teaching.h"
#include "trajectory/trajectory.h"
#include "trajectory/work_snapshot.h"

namespace korva {

struct FileMenuState {
  std::string trajectoryFileName;  // the name last entered
};

// What the status row (files/status_row.h) is told by the host and keeps
// of the work.
struct StatusRowState {
  PortBackend motorBackend = PortBackend::Sim;  // names the arm
  std::string viewAddress;                      // the watch-only view's; empty when it is off
  std::string workFile;        // the file the work was last saved to or loaded from
  std::string confirmation;    // of the last save, load or recovery...
  WorkSnapshot confirmedWork;  // ...shown while the work is still this
};

struct Korva : Ui {
  explicit Korva(Platform& p) : Ui(p), driver(p) {}

  StartupFindings startup;
  IoCard ioCard;
  IoProgram ioProgram;
  MenuState menu;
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
  WorkCopyState workCopy;  // the trajectory's copy
  StatusRowState statusRow;
  // Told each run of a point's directives (the live view's log).
  DirectiveWatcher onDirectiveDecision;

  DirectiveRun directiveRun() { return {dos, ioCard, ioProgram, directives, onDirectiveDecision}; }
};

// A bar with the values the program's state gives it.
inline void showBar(Korva& k, BarNumber n) {
  showBar(k, n, BarValues{k.startup.cartesianOffered(), k.playback.cycleCount});
}

}  // namespace korva
