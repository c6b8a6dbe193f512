#include "platform/os/ending_signals.h"

#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>

namespace korva {

namespace {

// As many as the program has things to flush.
std::array<std::atomic<SignalFlush>, 4> signalFlushes{};

// What a signal handler needs to give the terminal back, prepared while
// the full screen starts: handlers may only write and set modes.
struct SignalRestore {
  int fd = -1;
  bool haveModes = false;
  termios modes{};  // the normal terminal's modes
  char reset[512] = {};
  size_t resetLength = 0;
};

SignalRestore restoreState;
volatile sig_atomic_t fullScreenOn = 0;

// The terminal library installs handlers of its own for these; they must
// not outlive the full screen.
constexpr int LIBRARY_SIGNALS[] = {SIGTSTP, SIGWINCH};

// Every signal whose default action ends the process: termination
// requests, timers, crashes. SIGKILL and SIGSTOP cannot be caught.
constexpr int ENDING_SIGNALS[] = {
    SIGHUP,    SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
    SIGFPE,    SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
    SIGXCPU,   SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// Handlers read these, so they are filled before any is installed: the
// actions found at the start, by signal number.
struct sigaction savedActions[NSIG];
bool isSaved[NSIG];
// Signals whose own handler lets the program go on: never taken over.
std::atomic<bool> ownHandler[NSIG];

template <typename F>
void forEachEndingSignal(F f) {
  for (int s : ENDING_SIGNALS) f(s);
  // Real-time signals end the process too.
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) f(s);
}

extern "C" void restoreTerminalAndReraise(int signal) {
  if (fullScreenOn) {
    fullScreenOn = 0;
    const SignalRestore& r = restoreState;
    if (r.haveModes) tcsetattr(r.fd, TCSANOW, &r.modes);
    if (r.resetLength > 0) {
      ssize_t ignored = write(r.fd, r.reset, r.resetLength);
      (void)ignored;
    }
  }
  runSignalFlush();
  // Ends the way the signal would have ended the program without us, so
  // the exit status shows it (a crash signal repeats once we return).
  if (signal > 0 && signal < NSIG && isSaved[signal])
    sigaction(signal, &savedActions[signal], nullptr);
  raise(signal);
}

void saveSignalAction(int signal) {
  isSaved[signal] = sigaction(signal, nullptr, &savedActions[signal]) == 0;
}

void saveSignalActions() {
  forEachEndingSignal(saveSignalAction);
  for (int s : LIBRARY_SIGNALS) saveSignalAction(s);
}

void installRestoringHandlers() {
  struct sigaction action {};
  action.sa_handler = restoreTerminalAndReraise;
  sigemptyset(&action.sa_mask);
  forEachEndingSignal([&](int s) {
    // A signal the user chose to ignore (nohup) stays ignored.
    if (!isSaved[s] || savedActions[s].sa_handler == SIG_IGN || ownHandler[s].load()) return;
    sigaction(s, &action, nullptr);
  });
}

void restoreSignalActions() {
  auto restore = [](int s) {
    if (isSaved[s]) sigaction(s, &savedActions[s], nullptr);
  };
  forEachEndingSignal(restore);
  for (int s : LIBRARY_SIGNALS) restore(s);
}

// The fd the terminal library drives and its modes, read before it changes them.
void saveTerminalModes() {
  restoreState = SignalRestore{};
  restoreState.fd = isatty(STDOUT_FILENO) ? STDOUT_FILENO : STDIN_FILENO;
  restoreState.haveModes = tcgetattr(restoreState.fd, &restoreState.modes) == 0;
}

void appendBytes(SignalRestore& r, std::string_view bytes) {
  for (char c : bytes)
    if (r.resetLength + 1 < sizeof r.reset) r.reset[r.resetLength++] = c;
}

}  // namespace

void addSignalFlush(SignalFlush flush) {
  for (auto& slot : signalFlushes) {
    SignalFlush empty = nullptr;
    if (slot.load() == flush || slot.compare_exchange_strong(empty, flush)) return;
  }
}

void runSignalFlush() {
  for (const auto& slot : signalFlushes)
    if (SignalFlush flush = slot.load()) flush();
}

void keepOwnHandler(int signal) {
  if (signal > 0 && signal < NSIG) ownHandler[signal].store(true);
}

void saveTerminalForSignals() {
  saveTerminalModes();
  saveSignalActions();
}

void armTerminalRestore(std::string_view resetBytes) {
  appendBytes(restoreState, resetBytes);
  installRestoringHandlers();
  fullScreenOn = 1;
}

void disarmTerminalRestore() {
  fullScreenOn = 0;
}

void giveBackSignals() {
  restoreSignalActions();
}

}  // namespace korva
