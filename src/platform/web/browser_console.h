// The console of the practice page: the program runs in the browser's one
// thread, so a wait for a key gives the page back to the browser
// (under ASYNCIFY) until the page posts one. The page
// reads the screen from the view's state; the console sounds the bells
// and hands the normal terminal's lines to the page.
#pragma once

#include <cstddef>
#include <deque>
#include <string_view>

#include "platform/dos/console.h"

namespace korva {

class BrowserConsole : public Console {
 public:
  // From the page: queues the DOS key bytes, all or none; false while the
  // full screen is off or as many bytes wait as a burst of typing needs.
  bool post(std::string_view bytes);

  void clearNormalScreen() override;
  void printLine(std::string_view utf8) override;
  void beginFullScreen() override { fullScreen_ = true; }
  void endFullScreen() override;
  void present(const Screen& screen) override;
  int rows() const override { return SCREEN_ROWS; }
  unsigned char readByte() override;
  bool keyWaiting() override { return !keys_.empty(); }
  void waitForKey() override;
  bool keyMayWait() override { return !keys_.empty(); }

 private:
  // More than any page's burst of keys, as the view's inbox holds.
  static constexpr size_t MOST_WAITING = 1024;

  std::deque<unsigned char> keys_;
  bool fullScreen_ = false;
  int bellsSounded_ = 0;
};

}  // namespace korva
