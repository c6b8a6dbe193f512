// The user's terminal: the normal line-by-line terminal before and after the
// full-screen part, the rendering of the screen model, and the keyboard as
// DOS delivers it (a character, or 0 then a scan code).
#pragma once

#include <array>
#include <string_view>

#include "platform/dos/key_codes.h"
#include "platform/dos/screen_model.h"

namespace korva {

using KeyWakeFds = std::array<int, 2>;
constexpr KeyWakeFds NO_KEY_WAKE = {-1, -1};

class Console {
 public:
  virtual ~Console() = default;

  // Normal terminal, before the full screen starts or after it ends.
  virtual void clearNormalScreen() = 0;
  virtual void printLine(std::string_view utf8) = 0;

  // The full-screen part: from begin to end the screen model is shown.
  virtual void beginFullScreen() = 0;
  virtual void endFullScreen() = 0;
  // Shows the model as it stands now (and sounds new bells).
  virtual void present(const Screen& screen) = 0;
  // The rows the full screen has now: the model's last row is seen only
  // where there are SCREEN_ROWS or more.
  virtual int rows() const = 0;

  // Next DOS key byte, waiting for it.
  virtual unsigned char readByte() = 0;
  // Whether a key byte is waiting, without taking it.
  virtual bool keyWaiting() = 0;
  // Waits until a key byte is waiting, without taking it.
  virtual void waitForKey() = 0;
  // Whether a key byte may have come, cheap enough for a move's steps: no
  // lock, no allocation, no output. It may say yes when none has.
  virtual bool keyMayWait() = 0;
  // Descriptors that poll() finds readable when a key byte may have come,
  // -1 where there is none: who waits in a move sleeps on them and still
  // sees a stop key at once.
  virtual KeyWakeFds keyWakeFds() const { return NO_KEY_WAKE; }
};

}  // namespace korva
