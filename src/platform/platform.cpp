#include "platform/platform.h"

#include <cctype>

namespace korva {

Platform::Platform(Screen& s, Console& c, Ports& p, Clock& k, DosFiles& f)
    : screen(s), console(c), ports(p), clock(k), files(f) {}

void Platform::present() {
  console.present(screen);
  shownVersion_ = screen.version();
  if (afterPresent) afterPresent();
}

unsigned char Platform::readChar() {
  present();
  if (beforeKeyWait) beforeKeyWait();
  unsigned char c = console.readByte();
  bool isScanCode = scanCodeNext_;
  scanCodeNext_ = !isScanCode && c == 0;
  if (!isScanCode && (bios.keyboardFlags & KBD_CAPS_LOCK) && std::isalpha(c)) {
    c = static_cast<unsigned char>(std::isupper(c) ? std::tolower(c) : std::toupper(c));
  }
  return c;
}

bool Platform::keyPressed() {
  present();
  return console.keyWaiting();
}

void Platform::waitForKey() {
  present();
  if (beforeKeyWait) beforeKeyWait();
  console.waitForKey();
}

void Platform::delayMilliseconds(uint32_t ms) {
  present();
  clock.waitMilliseconds(ms);
}

}  // namespace korva
