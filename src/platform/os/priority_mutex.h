// A mutex that lends the priority of the thread waiting on it to the thread
// holding it (PTHREAD_PRIO_INHERIT): a real-time thread that finds it held
// by a thread at normal priority waits only for that thread's critical
// section, never for the other threads the scheduler would run before it.
// Keep what runs under it short and free of allocations and system calls:
// the wait it may cost is that section, nothing more.
#pragma once

#include <pthread.h>

namespace korva {

class PriorityInheritingMutex {
 public:
  PriorityInheritingMutex();
  ~PriorityInheritingMutex();
  PriorityInheritingMutex(const PriorityInheritingMutex&) = delete;
  PriorityInheritingMutex& operator=(const PriorityInheritingMutex&) = delete;

  // BasicLockable, for std::lock_guard.
  void lock();
  void unlock();

 private:
  pthread_mutex_t mutex_;
};

}  // namespace korva
