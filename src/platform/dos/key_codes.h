// The DOS key bytes the program reads: a character, or 0 then the scan code
// of an extended key. One home for both, in a namespace so the names never
// meet the terminal library's KEY_* macros.
#pragma once

#include <cstdint>

namespace korva::key {

constexpr uint8_t NONE = 0;
constexpr uint8_t EXTENDED = 0;  // the byte before a scan code
constexpr uint8_t BACKSPACE = 8;
constexpr uint8_t ENTER = 13;
constexpr uint8_t ESC = 27;
constexpr uint8_t SPACE = 32;

// Scan codes of the extended keys the program and its editor use.
constexpr uint8_t F1 = 0x3B;
constexpr uint8_t F2 = 0x3C;
constexpr uint8_t F3 = 0x3D;
constexpr uint8_t F4 = 0x3E;
constexpr uint8_t F5 = 0x3F;
constexpr uint8_t F6 = 0x40;  // F7..F10 follow up to 0x44
constexpr uint8_t F11 = 0x85;
constexpr uint8_t F12 = 0x86;
constexpr uint8_t SHIFT_F1 = 0x54;  // Shift-F3..F10 follow up to 0x5D
constexpr uint8_t SHIFT_F2 = 0x55;
constexpr uint8_t SHIFT_F11 = 0x87;
constexpr uint8_t SHIFT_F12 = 0x88;
constexpr uint8_t HOME = 0x47;
constexpr uint8_t UP = 0x48;
constexpr uint8_t PAGE_UP = 0x49;
constexpr uint8_t LEFT = 0x4B;
constexpr uint8_t RIGHT = 0x4D;
constexpr uint8_t END = 0x4F;
constexpr uint8_t DOWN = 0x50;
constexpr uint8_t PAGE_DOWN = 0x51;
constexpr uint8_t INSERT = 0x52;
constexpr uint8_t DELETE = 0x53;

}  // namespace korva::key
