#include "platform/dos/key_inbox.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace korva {

KeyInbox::KeyInbox() : wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

KeyInbox::~KeyInbox() {
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

bool KeyInbox::post(std::string_view bytes) {
  if (wakeFd_ < 0) return false;
  {
    std::lock_guard lock(mutex_);
    if (!open_ || waiting_.size() + bytes.size() > MOST_WAITING) return false;
    waiting_ += bytes;
    mayHold_.store(true, std::memory_order_release);
  }
  const uint64_t one = 1;
  ssize_t ignored = ::write(wakeFd_, &one, sizeof one);  // full only after 2^64 - 2 posts
  (void)ignored;
  return true;
}

void KeyInbox::open() {
  std::lock_guard lock(mutex_);
  open_ = true;
}

void KeyInbox::close() {
  std::lock_guard lock(mutex_);
  open_ = false;
  waiting_.clear();
  mayHold_.store(false, std::memory_order_release);
}

// The wake is consumed before the bytes are: a post in between leaves its
// wake for the next poll, never bytes without one.
std::string KeyInbox::take() {
  if (wakeFd_ >= 0) {
    uint64_t count = 0;
    ssize_t ignored = ::read(wakeFd_, &count, sizeof count);
    (void)ignored;
  }
  std::lock_guard lock(mutex_);
  std::string bytes;
  bytes.swap(waiting_);
  mayHold_.store(false, std::memory_order_release);
  return bytes;
}

}  // namespace korva
