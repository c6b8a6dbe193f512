// Key bytes for editor scripts: control letters and extended keys.
#pragma once

#include <string>

#include "platform/dos/key_codes.h"
#include "platform/terminal/headless_console.h"

namespace korva::test {

inline std::string ctrl(char letter) {
  return std::string(1, static_cast<char>(letter - 'A' + 1));
}
inline std::string ctrlK(char letter) {
  return ctrl('K') + letter;
}
inline std::string ctrlQ(char letter) {
  return ctrl('Q') + letter;
}
inline const std::string SAVE_AND_EXIT = ctrlK('D');
inline const std::string QUIT = ctrlK('Q');

}  // namespace korva::test
