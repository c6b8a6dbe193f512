/*
 * Feeds scripted and posted key bytes through one queue, and keeps printed lines, the full-screen
 * flag and a presentation count in memory. Reads drain the inbox into the queue first; an empty
 * queue then throws instead of blocking.
 */
#include "platform/terminal/headless_console.h"

#include "platform/dos/screen_model.h"

namespace korva {

void HeadlessConsole::type(std::string_view bytes) {
  takePosted();
  for (char c : bytes) keys_.push_back(static_cast<unsigned char>(c));
}

// Leaves posted keys in the inbox, unlike keyWaiting(), which moves them to the queue.
bool HeadlessConsole::keyMayWait() {
  return !keys_.empty() || inbox_.mayHold();
}

void HeadlessConsole::takePosted() {
  for (char c : inbox_.take()) keys_.push_back(static_cast<unsigned char>(c));
}

void HeadlessConsole::beginFullScreen() {
  fullScreen_ = true;
  inbox_.open();
}

void HeadlessConsole::endFullScreen() {
  fullScreen_ = false;
  inbox_.close();
}

void HeadlessConsole::clearNormalScreen() {
  normalLines_.clear();
}

void HeadlessConsole::printLine(std::string_view utf8) {
  normalLines_.emplace_back(utf8);
}

void HeadlessConsole::present(const Screen&) {
  ++presentations_;
}

bool HeadlessConsole::keyWaiting() {
  takePosted();
  return !keys_.empty();
}

void HeadlessConsole::waitForKey() {
  if (!keyWaiting()) throw HeadlessKeysExhausted{};
}

unsigned char HeadlessConsole::readByte() {
  // Throws when the queue is empty, so front() below has a byte to take.
  waitForKey();
  unsigned char c = keys_.front();
  keys_.pop_front();
  ++keysRead_;
  return c;
}

namespace keys {

std::string extended(unsigned char scanCode) {
  // The counted constructor keeps the zero byte; a "\0" literal would convert to an empty string.
  return std::string(1, '\0') + static_cast<char>(scanCode);
}

std::string f(int n) {
  // n counts from 1: f(3) is 0, then key::F1 + 2.
  return extended(static_cast<unsigned char>(key::F1 + n - 1));
}

std::string shiftF(int n) {
  return extended(static_cast<unsigned char>(key::SHIFT_F1 + n - 1));
}

}  // namespace keys

}  // namespace korva
