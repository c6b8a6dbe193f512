#include "platform/os/priority_mutex.h"

namespace korva {

PriorityInheritingMutex::PriorityInheritingMutex() {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  // Where the system has no priority inheritance, a plain mutex still
  // keeps the data whole.
  pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
  if (pthread_mutex_init(&mutex_, &attributes) != 0) pthread_mutex_init(&mutex_, nullptr);
  pthread_mutexattr_destroy(&attributes);
}

PriorityInheritingMutex::~PriorityInheritingMutex() {
  pthread_mutex_destroy(&mutex_);
}

void PriorityInheritingMutex::lock() {
  pthread_mutex_lock(&mutex_);
}

void PriorityInheritingMutex::unlock() {
  pthread_mutex_unlock(&mutex_);
}

}  // namespace korva
