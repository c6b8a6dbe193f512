/*
 * Builds each change to progress, path or decisions as a fresh immutable object on the program's
 * thread, then swaps its pointer in under the mutex; readers keep a shared pointer and copy at
 * leisure. Progress is changed by copying the current one, editing the copy and replacing it
 * whole, which relies on a single writing thread. Decisions go into a ring and screens into one
 * slot, both counted so that a reader can ask for what is new.
 */
#include "view/view_state.h"

#include <algorithm>
#include <utility>

#include "view/wait_reason.h"

namespace korva {

void ViewState::replaceProgress(Progress next) {
  std::shared_ptr<const Progress> swapped = std::make_shared<const Progress>(std::move(next));
  {
    std::lock_guard lock(mutex_);
    progress_.swap(swapped);
  }
  // The old progress is freed here, outside the lock, or by the server
  // after its last reading.
}

void ViewState::setProgress(int16_t point, int16_t pointCount, int16_t cycle,
                            const std::string& mode) {
  Progress next = progressNow();
  // The wait reason belongs to the point it was given for; a new cycle or mode on the same point
  // keeps it.
  if (point != next.point) next.waiting.clear();
  next.point = point;
  next.pointCount = pointCount;
  next.cycle = cycle;
  next.mode = mode;
  replaceProgress(std::move(next));
}

bool ViewState::progressDue() {
  const auto now = std::chrono::steady_clock::now();
  if (now < progressDueAt_) return false;
  // Counted from now, not from the last due time: a true at 100 ms gives false at 120 and true at
  // 140, with no catching up.
  progressDueAt_ = now + PROGRESS_INTERVAL;
  return true;
}

void ViewState::setFrame(const std::array<int32_t, 6>& offset,
                         const ReferenceCalibration& reference) {
  Progress next = progressNow();
  next.frameOffset = offset;
  next.reference = reference;
  replaceProgress(std::move(next));
}

void ViewState::setPath(std::vector<PathPoint> path) {
  auto swapped = std::make_shared<const std::vector<PathPoint>>(std::move(path));
  std::lock_guard lock(mutex_);
  path_.swap(swapped);
}

void ViewState::addDecision(DirectiveDecision decision) {
  Progress next = progressNow();
  // Must come before the decision is moved from below.
  next.waiting = waitReason(decision);
  auto progress = std::make_shared<const Progress>(std::move(next));
  auto added = std::make_shared<const DirectiveDecision>(std::move(decision));
  // Declared last, so released first: the replaced progress and decision are freed after it.
  std::lock_guard lock(mutex_);
  progress_.swap(progress);
  decisions_[decisionCount_ % KEPT_DECISIONS].swap(added);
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
  const std::shared_ptr<const Progress> progress = take(progress_);
  s.point = progress->point;
  s.pointCount = progress->pointCount;
  s.cycle = progress->cycle;
  s.mode = progress->mode;
  s.waiting = progress->waiting;
  s.frameOffset = progress->frameOffset;
  s.reference = progress->reference;
  return s;
}

std::vector<PathPoint> ViewState::path() const {
  // The temporary pointer lives until the copy is made, so a setPath meanwhile cannot free the
  // vector.
  return *take(path_);
}

std::vector<DirectiveDecision> ViewState::decisionsAfter(uint64_t seen, uint64_t& next) const {
  std::vector<std::shared_ptr<const DirectiveDecision>> held;
  held.reserve(KEPT_DECISIONS);  // before the lock: nothing allocated under it
  {
    std::lock_guard lock(mutex_);
    next = decisionCount_;
    // With 250 decisions added, first is 50: seen 10 gets the 200 kept, seen 240 the last 10.
    // Taking the smaller count stops the subtraction wrapping below zero early on.
    const uint64_t first = decisionCount_ - std::min<uint64_t>(decisionCount_, KEPT_DECISIONS);
    for (uint64_t n = std::max(seen, first); n < decisionCount_; ++n)
      held.push_back(decisions_[n % KEPT_DECISIONS]);
  }
  std::vector<DirectiveDecision> out;
  out.reserve(held.size());
  for (const auto& decision : held) out.push_back(*decision);
  return out;
}

bool ViewState::screenAfter(uint64_t& seen, ScreenFrame& frame) const {
  std::lock_guard lock(mutex_);
  if (screenCopies_ == seen) return false;
  // Jumps to the latest copy: a reader at 3 when 7 were taken gets only the seventh.
  seen = screenCopies_;
  frame = screen_;
  return true;
}

}  // namespace korva
