// Keys that come from outside the terminal (a page of the live view), from
// any thread, for the console to take among the terminal's own in the order
// they came. They are taken only while the full screen is on.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace korva {

class KeyInbox {
 public:
  KeyInbox();
  ~KeyInbox();
  KeyInbox(const KeyInbox&) = delete;
  KeyInbox& operator=(const KeyInbox&) = delete;

  // From any thread: queues the DOS key bytes, all or none; false while the
  // full screen is off or when as many bytes already wait as a burst of
  // typing could need.
  bool post(std::string_view bytes);

  // The console's side. While closed, posts are refused; closing drops
  // what was waiting.
  void open();
  void close();
  // Everything waiting, oldest first; empty when nothing is.
  std::string take();
  // Readable while keys may be waiting, for poll(); -1 when none could be made.
  int wakeFd() const { return wakeFd_; }
  // Whether bytes may be waiting, without the lock (a move looks at it
  // between two steps).
  bool mayHold() const { return mayHold_.load(std::memory_order_acquire); }

 private:
  // More than any page's burst of keys; a page cannot fill the memory.
  static constexpr size_t MOST_WAITING = 1024;

  int wakeFd_ = -1;
  std::mutex mutex_;
  std::string waiting_;
  bool open_ = false;
  std::atomic<bool> mayHold_ = false;
};

}  // namespace korva
