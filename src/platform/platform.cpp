/*
 * Shows the screen before the program reads, tests for or waits for a key, and before a delay, so
 * output is visible by then. escapeWaiting is the exception and shows nothing. It may take one
 * byte early into lookedAt_, which readChar, keyPressed and waitForKey consult before the console.
 */
#include "platform/platform.h"

#include <cctype>
#include <utility>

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
  unsigned char c = lookedAt_ ? *std::exchange(lookedAt_, std::nullopt) : console.readByte();
  bool isScanCode = scanCodeNext_;
  // After 0, 0x48 the flag is false again, and 0x48, which is also 'H', keeps its case under Caps
  // Lock.
  scanCodeNext_ = !isScanCode && c == 0;
  if (!isScanCode && (bios.keyboardFlags & KBD_CAPS_LOCK) && std::isalpha(c)) {
    c = static_cast<unsigned char>(std::isupper(c) ? std::tolower(c) : std::toupper(c));
  }
  return c;
}

bool Platform::keyPressed() {
  present();
  return lookedAt_ || console.keyWaiting();
}

void Platform::waitForKey() {
  present();
  if (beforeKeyWait) beforeKeyWait();
  if (!lookedAt_) console.waitForKey();
}

bool Platform::escapeWaiting() {
  if (!lookedAt_) {
    if (!console.keyWaiting()) return false;
    lookedAt_ = console.readByte();
  }
  // The byte after an extended key's 0 is a scan code, not a key.
  return !scanCodeNext_ && *lookedAt_ == key::ESC;
}

void Platform::delayMilliseconds(uint32_t ms) {
  present();
  clock.waitMilliseconds(ms);
}

}  // namespace korva
