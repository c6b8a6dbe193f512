// What happens when a signal ends the program: the terminal is given back
// (its modes, and the bytes that leave the full screen), what still has to
// be written out or removed is flushed, then the signal ends the program as
// it would have without us, so the exit status shows it.
#pragma once

#include <string_view>

namespace korva {

// xterm's window title taken back from its stack (a terminal without the
// stack keeps it cleared).
constexpr std::string_view RESTORE_TITLE = "\x1b]2;\x07\x1b[23;0t";

// What a signal that ends the program still writes out or removes (the
// trace, the view's note), called from its handler once the terminal is
// given back: it may only use calls that are safe there, such as write(2).
using SignalFlush = void (*)();
// Each flush is run once per signal, in the order added; adding one twice
// runs it once.
void addSignalFlush(SignalFlush flush);
void runSignalFlush();

// A signal the program answers itself and goes on after (SIGXCPU, which
// drops the real-time priority): its handler is left alone and the terminal
// is not given back when it comes. Said before saveTerminalForSignals.
void keepOwnHandler(int signal);

// Before the terminal library takes the terminal: its modes and the
// actions the ending signals had.
void saveTerminalForSignals();
// Once the full screen is on: the bytes that give the terminal back (at
// most 511 are kept) and the handlers that write them.
void armTerminalRestore(std::string_view resetBytes);
// The full screen is being left the ordinary way: the handlers write nothing.
void disarmTerminalRestore();
// The signals' actions as they were before saveTerminalForSignals.
void giveBackSignals();

}  // namespace korva
