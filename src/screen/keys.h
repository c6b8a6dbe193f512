// Keys as the program reads them: one code byte (a character or the scan
// code of an extended key) and a flag for extended keys and Esc.
#pragma once

#include <cstdint>

namespace korva {

struct KeyCode {
  uint8_t code = 0;
  bool special = false;  // an extended key, or Esc

  bool isEsc() const;
  // An extended key of this scan code; the character of the same code is not.
  bool isExtended(uint8_t scanCode) const { return special && code == scanCode; }
};

constexpr uint8_t KEY_NONE = 0;
constexpr uint8_t KEY_EXTENDED = 0;
constexpr uint8_t KEY_ESC = 27;
constexpr uint8_t KEY_ENTER = 13;
constexpr uint8_t KEY_BACKSPACE = 8;
constexpr uint8_t KEY_F1 = 0x3B;
constexpr uint8_t KEY_F2 = 0x3C;
constexpr uint8_t KEY_F3 = 0x3D;
constexpr uint8_t KEY_F4 = 0x3E;
constexpr uint8_t KEY_F5 = 0x3F;
constexpr uint8_t KEY_F6 = 0x40;
constexpr uint8_t KEY_SHIFT_F1 = 0x54;
constexpr uint8_t KEY_SHIFT_F2 = 0x55;

inline bool KeyCode::isEsc() const {
  return code == KEY_ESC;
}

// The keys and entry fields every screen shares.
struct DialogState {
  KeyCode lastKey;
  int16_t pauseEntry = 0;  // 100 ms units, as shown in the "Pause :" item
  int16_t speedEntry = 0;  // delay factor 1..99, as shown in "Vitesse :"
};

}  // namespace korva
