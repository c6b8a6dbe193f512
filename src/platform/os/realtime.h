// Real-time priority for the thread that drives the steps, where the host
// allows it: SCHED_FIFO when RLIMIT_RTPRIO grants a priority or the process
// starts privileged, with its memory locked so no page fault lands inside a
// wait. Taken before privileges are dropped: the right may go with them,
// the priority stays. The kernel watches it too: a thread that runs
// RLIMIT_RTTIME without sleeping (only a fault spins that long) gets
// SIGXCPU, and the program goes on at normal priority.
#pragma once

#include <string>

namespace korva {

// Gives the calling thread real-time priority if it may have it, and the
// one line that says which priority runs. Every thread it starts later
// inherits the priority.
std::string takeRealTimePriority();

// The calling thread (a helper: the trace's writer, the view's server)
// takes its turn after the steps: the normal policy, at the nice value given.
void leaveRealTimePriority(int niceness = 0);

// Whether the calling thread runs under a real-time policy.
bool threadRunsRealTime();

// The line that tells the program went back to normal priority on the
// kernel's SIGXCPU, once; empty otherwise.
std::string takeRealTimeDropLine();

}  // namespace korva
