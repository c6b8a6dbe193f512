// Key reading, the message line (confirmations and errors) and bounded
// number entry.
#pragma once

#include <cstdint>
#include <string>

namespace korva {

struct Korva;

enum ConfirmMessage {
  CONFIRM_ERASE_TRAJECTORY = 1,
  CONFIRM_END_PROGRAM = 2,
  CONFIRM_PLEASE_CONFIRM = 3,
  CONFIRM_DELETE_POINT = 4,
  CONFIRM_FILE_EXISTS = 5,
};

enum ErrorMessage {
  ERROR_NO_TRAJECTORY = 0,
  ERROR_POINT_LIMIT = 1,
  ERROR_ON_LAST_POINT = 2,
  ERROR_ON_FIRST_POINT = 3,
  ERROR_DELETE_POINT_0 = 4,
  ERROR_MODIFY_POINT_0 = 5,
  ERROR_NO_SUCH_FILE = 6,
  ERROR_WRIST_LIMIT = 7,
  ERROR_GRIP_LIMIT = 8,
  ERROR_OPEN_LIMIT = 9,
};

// Bounds of the pause and speed entries.
constexpr int16_t MAX_PAUSE = 999;  // 100 ms units
constexpr int16_t MIN_SPEED = 1;    // delay factor
constexpr int16_t MAX_SPEED = 99;

const std::string& confirmMessage(int n);
const std::string& errorMessage(int n);

// Waits for a key and stores it in lastKey.
void readKeyCode(Korva& k);
// Reads keys until an extended key or Esc; ordinary characters are ignored.
void readExtendedKey(Korva& k);
// Asks on the message line until O, o, N or n; lastKey.code holds the answer.
void askConfirmation(Korva& k, int a, int b);
inline bool confirmed(uint8_t code) {
  return code == 'O' || code == 'o';
}
// Shows error n with the bell; returns when a key waits, leaving it unread.
void showError(Korva& k, int n);
// The same for a message of the caller's own (UTF-8, without the " !!!").
void showErrorText(Korva& k, const std::string& message);
// Bounded integer entry in a field of width columns; lastKey.code holds the
// key that ended it (Esc, Enter, or the last character of a full field).
void enterNumber(Korva& k, int16_t& value, int column, int row, int width, int16_t min,
                 int16_t max);

void showPauseValue(Korva& k);
void enterPause(Korva& k);
void showSpeedValue(Korva& k);
void enterSpeed(Korva& k);

}  // namespace korva
