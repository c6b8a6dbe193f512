/*
 * Gathers what the program's thread reports about the arm and gives the reader copies of it.
 * Motors and port bytes live in atomics and take no lock; progress, frame, path, decisions and
 * screen share one mutex, held just long enough to copy or move them. Decisions and screen copies
 * are counted, so a reader passes back the number it last got and receives what came after it.
 */
#include "view/view_state.h"

#include <utility>

#include "view/wait_reason.h"

namespace korva {

namespace {

// A page that connects late still gets the recent decisions.
constexpr size_t KEPT_DECISIONS = 200;

}  // namespace

void ViewState::setProgress(int16_t point, int16_t pointCount, int16_t cycle,
                            const std::string& mode) {
  std::lock_guard lock(mutex_);
  // A wait reason belongs to the point it was decided on, so it survives repeated reports of that
  // point and goes when the arm reaches another.
  if (point != point_) waiting_.clear();
  point_ = point;
  pointCount_ = pointCount;
  cycle_ = cycle;
  mode_ = mode;
}

bool ViewState::progressDue() {
  const auto now = std::chrono::steady_clock::now();
  if (now < progressDueAt_) return false;
  progressDueAt_ = now + PROGRESS_INTERVAL;
  return true;
}

void ViewState::setFrame(const std::array<int32_t, 6>& offset,
                         const ReferenceCalibration& reference) {
  std::lock_guard lock(mutex_);
  frameOffset_ = offset;
  reference_ = reference;
}

void ViewState::setPath(std::vector<PathPoint> path) {
  std::lock_guard lock(mutex_);
  path_ = std::move(path);
}

void ViewState::addDecision(DirectiveDecision decision) {
  std::lock_guard lock(mutex_);
  // Must come before the push, which moves the decision's contents away.
  waiting_ = waitReason(decision);
  decisions_.push_back(std::move(decision));
  if (decisions_.size() > KEPT_DECISIONS) decisions_.pop_front();
  ++decisionCount_;
}

std::array<int32_t, 6> ViewState::motors() const {
  std::array<int32_t, 6> out{};
  for (size_t axis = 0; axis < motors_.size(); ++axis)
    out[axis] = motors_[axis].load(std::memory_order_relaxed);
  return out;
}

// Two copies of 4 KB and the lock, nothing more on the program's thread:
// which rows changed, if any, the server works out.
void ViewState::showScreen(const Screen& screen) {
  // Compared without the lock because this thread alone uses screenCopied_; its all-ones start
  // lets a screen at version 0 through.
  if (screen.version() == screenCopied_) return;
  screenCopied_ = screen.version();
  const ScreenFrame frame = ScreenFrame::of(screen);
  std::lock_guard lock(mutex_);
  screen_ = frame;
  ++screenCopies_;
}

ViewSnapshot ViewState::snapshot() const {
  ViewSnapshot s;
  s.motors = motors();
  s.inputs = inputs_.load(std::memory_order_relaxed);
  s.outputs = outputs_.load(std::memory_order_relaxed);
  std::lock_guard lock(mutex_);
  s.point = point_;
  s.pointCount = pointCount_;
  s.cycle = cycle_;
  s.mode = mode_;
  s.waiting = waiting_;
  s.frameOffset = frameOffset_;
  s.reference = reference_;
  return s;
}

std::vector<PathPoint> ViewState::path() const {
  std::lock_guard lock(mutex_);
  return path_;
}

std::vector<DirectiveDecision> ViewState::decisionsAfter(uint64_t seen, uint64_t& next) const {
  std::lock_guard lock(mutex_);
  next = decisionCount_;
  // Number of the oldest decision kept: after 250 additions 200 remain, so first is 50, and a
  // reader asking from 10 gets 50 to 249, with next at 250.
  const uint64_t first = decisionCount_ - decisions_.size();
  std::vector<DirectiveDecision> out;
  for (uint64_t n = std::max(seen, first); n < decisionCount_; ++n)
    out.push_back(decisions_[n - first]);
  return out;
}

bool ViewState::screenAfter(uint64_t& seen, ScreenFrame& frame) const {
  std::lock_guard lock(mutex_);
  if (screenCopies_ == seen) return false;
  seen = screenCopies_;
  frame = screen_;
  return true;
}

}  // namespace korva
