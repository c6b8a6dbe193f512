// The ending signals while the full screen is on: a signal that ends the
// program gives the terminal back first; a signal the program answers
// itself and goes on after (SIGXCPU, which drops the real-time priority)
// leaves the full screen as it is.
#include "platform/os/ending_signals.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <string>

#include "rig.h"

namespace korva {
namespace {

constexpr std::string_view RESET = "\x1b[0m";
constexpr std::string_view FLUSHED = "flushed, ";

std::atomic<bool> answered{false};

// Run by the handler that gives the terminal back, so it tells that it ran.
void markFlush() {
  if (write(STDOUT_FILENO, FLUSHED.data(), FLUSHED.size()) < 0) return;
}

void answer(int) {
  answered.store(true);
}

// In a child: the full screen armed, then the signal; what the child
// printed tells whether the terminal was given back and whether it went on.
test::ChildEnd raiseWhileFullScreen(int signal, bool ownHandler) {
  return test::inChild([=] {
    if (ownHandler) {
      struct sigaction action {};
      action.sa_handler = answer;
      sigemptyset(&action.sa_mask);
      sigaction(signal, &action, nullptr);
      keepOwnHandler(signal);
    }
    addSignalFlush(markFlush);
    saveTerminalForSignals();
    armTerminalRestore(RESET);
    raise(signal);
    const std::string after = answered.load() ? "answered, went on" : "went on";
    if (write(STDOUT_FILENO, after.data(), after.size()) < 0) return 1;
    return 0;
  });
}

TEST(EndingSignals, ASignalTheProgramAnswersItselfLeavesTheFullScreen) {
  const test::ChildEnd end = raiseWhileFullScreen(SIGXCPU, true);
  EXPECT_EQ(end.code, 0);
  EXPECT_EQ(end.output, "answered, went on");
}

TEST(EndingSignals, AnEndingSignalGivesTheTerminalBackFirst) {
  const test::ChildEnd end = raiseWhileFullScreen(SIGXCPU, false);
  EXPECT_EQ(end.code, 128 + SIGXCPU);
  EXPECT_EQ(end.output, FLUSHED);
}

}  // namespace
}  // namespace korva
