// Keys as the program reads them: one code byte (a character or the scan
// code of an extended key) and a flag for extended keys and Esc.
#pragma once

#include <cstdint>

#include "platform/dos/key_codes.h"

namespace korva {

struct KeyCode {
  uint8_t code = 0;
  bool special = false;  // an extended key, or Esc

  bool isEsc() const;
  // An extended key of this scan code; the character of the same code is not.
  bool isExtended(uint8_t scanCode) const { return special && code == scanCode; }
};

inline bool KeyCode::isEsc() const {
  return code == key::ESC;
}

// The keys and entry fields every screen shares.
struct DialogState {
  KeyCode lastKey;
  int16_t pauseEntry = 0;  // 100 ms units, as shown in the "Pause :" item
  int16_t speedEntry = 0;  // delay factor 1..99, as shown in "Vitesse :"
};

}  // namespace korva
