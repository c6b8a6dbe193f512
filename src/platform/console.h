// The user's terminal: the normal line-by-line terminal before and after the
// full-screen part, the rendering of the screen model, and the keyboard as
// DOS delivers it (a character, or 0 then a scan code).
#pragma once

#include <string_view>

#include "platform/screen_model.h"

namespace korva {

// DOS scan codes of the extended keys the program and its editor use.
namespace scan {
constexpr unsigned char F1 = 0x3B;  // F2..F10 follow up to 0x44
constexpr unsigned char F11 = 0x85;
constexpr unsigned char F12 = 0x86;
constexpr unsigned char SHIFT_F1 = 0x54;  // Shift-F2..F10 follow up to 0x5D
constexpr unsigned char HOME = 0x47;
constexpr unsigned char UP = 0x48;
constexpr unsigned char PAGE_UP = 0x49;
constexpr unsigned char LEFT = 0x4B;
constexpr unsigned char RIGHT = 0x4D;
constexpr unsigned char END = 0x4F;
constexpr unsigned char DOWN = 0x50;
constexpr unsigned char PAGE_DOWN = 0x51;
constexpr unsigned char INSERT = 0x52;
constexpr unsigned char DELETE = 0x53;
}  // namespace scan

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

  // Next DOS key byte, waiting for it.
  virtual unsigned char readByte() = 0;
  // Whether a key byte is waiting, without taking it.
  virtual bool keyWaiting() = 0;
  // Waits until a key byte is waiting, without taking it.
  virtual void waitForKey() = 0;
};

}  // namespace korva
