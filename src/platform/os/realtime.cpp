#include "platform/os/realtime.h"

#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>

#include "platform/os/ending_signals.h"

namespace korva {

namespace {

// Above every thread of ordinary programs, below the kernel's interrupt
// threads (50), which must keep serving the devices.
constexpr int STEP_PRIORITY = 20;
constexpr const char* REAL_TIME_NOTICE =
    "KORVA: les pas des moteurs sont donnés en priorité temps réel (SCHED_FIFO).";
constexpr const char* NORMAL_NOTICE =
    "KORVA: les pas des moteurs sont donnés en priorité normale (temps réel non permis ici).";

constexpr const char* DROPPED_LINE =
    "Temps réel coupé par le noyau : les pas continuent en priorité normale.";
// The processor time the steps' thread may run without sleeping: the waits
// sleep within every millisecond, the longest work between two key waits
// (a file read, a compilation) takes a few tens of milliseconds.
constexpr rlim_t LONGEST_RUN_US = 200'000;

// Set before the handler can run; read in it.
std::atomic<pid_t> stepThread{0};
std::atomic<bool> dropped{false};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// On SIGXCPU: the steps' thread, and the thread that got the signal, go
// back to the normal policy. Only system calls and a lock-free flag here.
void dropToNormal(int) {
  const int savedErrno = errno;
  const sched_param normal{0};
  sched_setscheduler(stepThread.load(), SCHED_OTHER, &normal);
  sched_setscheduler(0, SCHED_OTHER, &normal);
  dropped.store(true);
  errno = savedErrno;
}

// The kernel's limit on a real-time run without a sleep, with the handler
// that answers it; never above the hard limit, which may be lower already.
void watchRealTimeRuns() {
  stepThread.store(gettid());
  struct sigaction action {};
  action.sa_handler = dropToNormal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGXCPU, &action, nullptr);
  // The move goes on after it: the full screen stays.
  keepOwnHandler(SIGXCPU);
  rlimit limit{};
  if (getrlimit(RLIMIT_RTTIME, &limit) != 0) return;
  limit.rlim_cur = std::min(limit.rlim_max, LONGEST_RUN_US);
  setrlimit(RLIMIT_RTTIME, &limit);
}

// The priority RLIMIT_RTPRIO lets an unprivileged process take, 0 for none.
int allowedPriority() {
  rlimit limit{};
  if (getrlimit(RLIMIT_RTPRIO, &limit) != 0) return 0;
  if (limit.rlim_cur == RLIM_INFINITY) return STEP_PRIORITY;
  return static_cast<int>(std::min<rlim_t>(limit.rlim_cur, STEP_PRIORITY));
}

// Locks what is mapped and, where no limit can later refuse a mapping,
// what will be: MCL_FUTURE against a finite RLIMIT_MEMLOCK would make
// allocations fail once the rights that bypass it are gone. A privileged
// process lifts the limit first, for after the drop. Failure only costs
// the odd page fault.
void lockMemory() {
  const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
  setrlimit(RLIMIT_MEMLOCK, &unlimited);
  rlimit limit{};
  const bool unbounded = getrlimit(RLIMIT_MEMLOCK, &limit) == 0 && limit.rlim_cur == RLIM_INFINITY;
  mlockall(unbounded ? MCL_CURRENT | MCL_FUTURE : MCL_CURRENT);
}

}  // namespace

std::string takeRealTimePriority() {
  // A privileged process may take more than its limit says.
  const int priority = geteuid() == 0 ? STEP_PRIORITY : allowedPriority();
  const sched_param param{priority};
  if (priority < 1) return NORMAL_NOTICE;
  // Watched before it starts.
  watchRealTimeRuns();
  if (sched_setscheduler(0, SCHED_FIFO, &param) != 0) return NORMAL_NOTICE;
  lockMemory();
  return REAL_TIME_NOTICE;
}

void leaveRealTimePriority(int niceness) {
  const sched_param normal{0};
  sched_setscheduler(0, SCHED_OTHER, &normal);
  // On Linux a thread's nice value is its own.
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), niceness);
}

std::string takeRealTimeDropLine() {
  return dropped.exchange(false) ? DROPPED_LINE : "";
}

bool threadRunsRealTime() {
  const int policy = sched_getscheduler(0);
  return policy == SCHED_FIFO || policy == SCHED_RR;
}

}  // namespace korva
