#include "platform/realtime.h"

#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace korva {

namespace {

// Above every thread of ordinary programs, below the kernel's interrupt
// threads (50), which must keep serving the devices.
constexpr int STEP_PRIORITY = 20;
constexpr const char* REAL_TIME_NOTICE =
    "KORVA: les pas des moteurs sont donnés en priorité temps réel (SCHED_FIFO).";
constexpr const char* NORMAL_NOTICE =
    "KORVA: les pas des moteurs sont donnés en priorité normale (temps réel non permis ici).";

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
  if (priority < 1 || sched_setscheduler(0, SCHED_FIFO, &param) != 0) return NORMAL_NOTICE;
  lockMemory();
  return REAL_TIME_NOTICE;
}

void leaveRealTimePriority(int niceness) {
  const sched_param normal{0};
  sched_setscheduler(0, SCHED_OTHER, &normal);
  // On Linux a thread's nice value is its own.
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), niceness);
}

bool threadRunsRealTime() {
  const int policy = sched_getscheduler(0);
  return policy == SCHED_FIFO || policy == SCHED_RR;
}

}  // namespace korva
