#include "platform/web/browser_console.h"

#include <emscripten.h>

#include <string>

namespace korva {

namespace {

// The page's hooks, when it set them (Module.korvaLine, Module.korvaBell).
EM_JS(void, pageLine, (const char* text), {
  if (Module.korvaLine) Module.korvaLine(UTF8ToString(text));
});
EM_JS(void, pageBell, (), {
  if (Module.korvaBell) Module.korvaBell();
});

// A key wait gives the page back until the page posts a key: the wait
// goes on as soon as the key comes, not at the next look.
EM_ASYNC_JS(void, sleepUntilPosted, (), {
  const posted = new Promise(function(resolve) { Module.korvaPosted = resolve; });
  await posted;
});
EM_JS(void, wakeKeyWait, (), {
  const resume = Module.korvaPosted;
  Module.korvaPosted = null;
  if (resume) resume();
});

}  // namespace

bool BrowserConsole::post(std::string_view bytes) {
  if (!fullScreen_ || keys_.size() + bytes.size() > MOST_WAITING) return false;
  for (char c : bytes) keys_.push_back(static_cast<unsigned char>(c));
  wakeKeyWait();
  return true;
}

void BrowserConsole::clearNormalScreen() {
  pageLine("");
}

void BrowserConsole::printLine(std::string_view utf8) {
  pageLine(std::string(utf8).c_str());
}

void BrowserConsole::endFullScreen() {
  fullScreen_ = false;
  keys_.clear();
}

void BrowserConsole::present(const Screen& screen) {
  if (screen.bellCount() == bellsSounded_) return;
  bellsSounded_ = screen.bellCount();
  pageBell();
}

void BrowserConsole::waitForKey() {
  while (keys_.empty()) sleepUntilPosted();
}

unsigned char BrowserConsole::readByte() {
  waitForKey();
  const unsigned char c = keys_.front();
  keys_.pop_front();
  return c;
}

}  // namespace korva
