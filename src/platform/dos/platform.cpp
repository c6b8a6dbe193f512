/*
 * Hands the program its keys byte by byte, with the screen shown first by readChar, keyPressed and
 * waitForKey. Bytes fetched early in the search for Escape or a stop key wait in lookedAt_ and are
 * handed out before the console's. scanCodeNext_ says whether the next byte handed out is the
 * second half of an extended key.
 */
#include "platform/dos/platform.h"

#include <cctype>

namespace korva {

Platform::Platform(Screen& s, Console& c, Ports& p, Clock& k, DosFiles& f)
    : screen(s), console(c), ports(p), clock(k), files(f), hostSteps_(k) {}

void Platform::present() {
  console.present(screen);
  shownVersion_ = screen.version();
  tellScreenShown();
}

void Platform::tellScreenShown() {
  for (const Observer& o : observers_)
    if (o.screenShown) o.screenShown();
}

void Platform::tellWaitingForKey() {
  for (const Observer& o : observers_)
    if (o.waitingForKey) o.waitingForKey();
}

unsigned char Platform::takeByte() {
  unsigned char c;
  if (lookedAt_.empty()) {
    c = console.readByte();
  } else {
    c = lookedAt_.front();
    lookedAt_.pop_front();
  }
  // A 0 opens an extended key only when it is not itself a scan code: in 0, 0, 27 the second 0
  // ends the pair and 27 is a plain Escape.
  scanCodeNext_ = !scanCodeNext_ && c == 0;
  return c;
}

unsigned char Platform::readChar() {
  present();
  tellWaitingForKey();
  // Saved before takeByte moves the flag on: Home's scan code 0x47 is also 'G', which Caps Lock
  // would otherwise turn into 'g'.
  const bool isScanCode = scanCodeNext_;
  unsigned char c = takeByte();
  if (!isScanCode && (bios.keyboardFlags & KBD_CAPS_LOCK) && std::isalpha(c)) {
    c = static_cast<unsigned char>(std::isupper(c) ? std::tolower(c) : std::toupper(c));
  }
  return c;
}

bool Platform::keyPressed() {
  present();
  return !lookedAt_.empty() || console.keyWaiting();
}

void Platform::waitForKey() {
  present();
  tellWaitingForKey();
  if (lookedAt_.empty()) console.waitForKey();
}

bool Platform::escapeWaiting() {
  if (lookedAt_.empty()) {
    if (!console.keyWaiting()) return false;
    lookedAt_.push_back(console.readByte());
  }
  // The byte after an extended key's 0 is a scan code, not a key.
  return !scanCodeNext_ && lookedAt_.front() == key::ESC;
}

std::deque<unsigned char>::iterator Platform::firstStopKey() {
  bool scanCode = scanCodeNext_;
  for (auto at = lookedAt_.begin(); at != lookedAt_.end(); ++at) {
    if (!scanCode && (*at == key::ESC || *at == key::SPACE)) return at;
    scanCode = !scanCode && *at == 0;
  }
  return lookedAt_.end();
}

// The bytes already looked at hold no stop key: only new ones can bring one.
bool Platform::stopKeyTaken() {
  if (!console.keyMayWait()) return false;
  while (console.keyWaiting()) lookedAt_.push_back(console.readByte());
  const auto stop = firstStopKey();
  if (stop == lookedAt_.end()) return false;
  // Bytes before the stop key are dropped with it and later ones stay: of 'a', 27, 'b' only 'b' is
  // left.
  lookedAt_.erase(lookedAt_.begin(), stop + 1);
  scanCodeNext_ = false;
  return true;
}

void Platform::dropWaitingKeys() {
  lookedAt_.clear();
  while (console.keyWaiting()) console.readByte();
  scanCodeNext_ = false;
}

void Platform::delayMilliseconds(uint32_t ms) {
  showChanges();
  clock.waitMilliseconds(ms);
}

}  // namespace korva
