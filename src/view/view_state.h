// What the live view shows, shared between the program's thread, which
// writes it, and the view's server thread, which reads it. A port write
// costs at most one relaxed atomic store, so the step waits are undisturbed;
// the rarer changes (progress, taught path, directive decisions, the screen)
// go through a priority-inheriting mutex under which neither thread
// allocates or frees: each change is made aside and swapped in as a
// pointer, each reading takes the pointer and copies outside the lock. The
// program's thread, finding the lock held by the server (at nice 10), so
// waits only for a few pointer copies, at its own priority.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "drive/reference.h"
#include "ioprog/directive_run.h"
#include "platform/dos/screen_model.h"
#include "platform/os/priority_mutex.h"
#include "platform/ports/port_follower.h"
#include "view/screen_json.h"

namespace korva {

// One consistent reading of the fast-changing state.
struct ViewSnapshot {
  std::array<int32_t, 6> motors{};  // steps from where the arm started
  uint8_t inputs = 0xFF;            // input byte as the port reads it (active low)
  uint8_t outputs = 0;              // last byte written to the output port
  int16_t point = 0;                // currentPoint
  int16_t pointCount = 0;
  int16_t cycle = 0;  // cycle number of the playback under way
  std::string mode;   // the title shown
  // The program's positions are the motors' less this offset: the arm
  // started anywhere, the program counts from its reference.
  std::array<int32_t, 6> frameOffset{};
  ReferenceCalibration reference;  // POSITION.INI's angles, when read
  // Why the I/O program holds the arm on its point ("attend E0"), until
  // a decision moves it on or the arm stands on another point.
  std::string waiting;
  bool operator==(const ViewSnapshot&) const = default;
};

// A tool point of the taught path, in mm.
struct PathPoint {
  double x = 0, y = 0, z = 0;
  bool operator==(const PathPoint&) const = default;
};

// The view's motors are moved by the port follower's decoder alone: the
// one place that knows, for the view, where the arm is.
class ViewState : public PortListener {
 public:
  // Written by the program's thread.
  // Step path: these six are each one relaxed atomic, no lock, no allocation.
  void setMotor(int axis, int32_t steps) { motors_[axis].store(steps, std::memory_order_relaxed); }
  void setInputs(uint8_t byte) { inputs_.store(byte, std::memory_order_relaxed); }
  void setOutputs(uint8_t byte) { outputs_.store(byte, std::memory_order_relaxed); }
  // The port accesses, as the host's observer hands them on.
  void motorStepped(int axis, int delta) override {
    motors_[axis].fetch_add(delta, std::memory_order_relaxed);
  }
  void outputsWritten(uint8_t byte) override { setOutputs(byte); }
  void inputsRead(uint8_t byte) override { setInputs(byte); }
  // The rest take the lock and allocate: never on the step path.
  // Point, count, cycle and mode, at key waits and after each playback move.
  void setProgress(int16_t point, int16_t pointCount, int16_t cycle, const std::string& mode);
  // Whether progress shown now would reach the pages: no more often than
  // their stream sends it. Marks the time when it would.
  bool progressDue();
  // Where the program's positions count from, told while the arm is idle.
  void setFrame(const std::array<int32_t, 6>& offset, const ReferenceCalibration& reference);
  void setPath(std::vector<PathPoint> path);
  void addDecision(DirectiveDecision decision);
  // The text screen as it is shown now; a copy of its cells under the lock
  // when it changed since the last one, nothing more.
  void showScreen(const Screen& screen);

  // The motors alone, without the lock.
  std::array<int32_t, 6> motors() const;

  // Read by the server.
  ViewSnapshot snapshot() const;
  std::vector<PathPoint> path() const;
  // Decisions after the given sequence number; next receives the number to ask next.
  std::vector<DirectiveDecision> decisionsAfter(uint64_t seen, uint64_t& next) const;
  // The screen when it has changed since the copy numbered seen: copied to
  // frame, seen moved on; false when the reader has it already.
  bool screenAfter(uint64_t& seen, ScreenFrame& frame) const;

 private:
  // The stream's pace, 30 events a second at most.
  static constexpr std::chrono::milliseconds PROGRESS_INTERVAL{33};
  // A page that connects late still gets the recent decisions.
  static constexpr size_t KEPT_DECISIONS = 200;

  // What changes at the program's pace, replaced whole.
  struct Progress {
    int16_t point = 0;
    int16_t pointCount = 0;
    int16_t cycle = 0;
    std::string mode;
    std::string waiting;
    std::array<int32_t, 6> frameOffset{};
    ReferenceCalibration reference;
  };
  // The progress as it is, to change aside: the program's thread alone
  // replaces it, so it reads it without the lock.
  Progress progressNow() const { return *progress_; }
  void replaceProgress(Progress next);
  // The slot's pointer, taken under the lock.
  template <typename T>
  std::shared_ptr<const T> take(const std::shared_ptr<const T>& slot) const {
    std::lock_guard lock(mutex_);
    return slot;
  }

  std::array<std::atomic<int32_t>, 6> motors_{};
  // The program's thread alone reads and writes it.
  std::chrono::steady_clock::time_point progressDueAt_{};
  std::atomic<uint8_t> inputs_{0xFF};
  std::atomic<uint8_t> outputs_{0};

  mutable PriorityInheritingMutex mutex_;
  // Under mutex_: pointers swapped, counters, the screen's fixed cells.
  std::shared_ptr<const Progress> progress_ = std::make_shared<const Progress>();
  std::shared_ptr<const std::vector<PathPoint>> path_ =
      std::make_shared<const std::vector<PathPoint>>();
  // Decision n in slot n % KEPT_DECISIONS.
  std::array<std::shared_ptr<const DirectiveDecision>, KEPT_DECISIONS> decisions_;
  uint64_t decisionCount_ = 0;  // decisions ever added
  ScreenFrame screen_;
  uint64_t screenCopies_ = 0;  // copies taken; 0: none yet
  // The program's thread alone: the screen model's version last copied.
  uint64_t screenCopied_ = ~uint64_t{0};
};

}  // namespace korva
