// A headless console the test watches while the program runs: what the
// message line said each time the screen was shown. A message that the next
// key dismisses at once is gone by the time the test looks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/headless_console.h"
#include "screen/frame.h"

namespace korva::test {

constexpr std::string_view ERROR_MARK = " !!!";

inline std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

class WatchingConsole : public HeadlessConsole {
 public:
  struct Shown {
    uint64_t version;     // the screen model's change counter
    std::string message;  // row 21 inside the frame, trimmed
  };

  void present(const Screen& screen) override {
    HeadlessConsole::present(screen);
    std::string message = trimmed(screen.text(MESSAGE_ROW, 2, 78));
    bool changed = shown.empty() || shown.back().message != message;
    if (changed && message.ends_with(ERROR_MARK)) errors.push_back(message);
    shown.push_back({screen.version(), message});
  }

  bool showedMessage(const std::string& text) const {
    for (const Shown& s : shown)
      if (s.message == text) return true;
    return false;
  }

  std::vector<Shown> shown;
  std::vector<std::string> errors;  // error lines, each time one appeared
};

}  // namespace korva::test
