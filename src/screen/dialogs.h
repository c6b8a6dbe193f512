// Key reading, the message line (confirmations and errors) and bounded
// number entry.
#pragma once

#include <cstdint>
#include <string>

#include "screen/keys.h"

namespace korva {

struct Ui;

enum ConfirmMessage : uint8_t {
  CONFIRM_ERASE_TRAJECTORY = 1,
  CONFIRM_END_PROGRAM = 2,
  CONFIRM_PLEASE_CONFIRM = 3,
  CONFIRM_DELETE_POINT = 4,
  CONFIRM_FILE_EXISTS = 5,
};

enum ErrorMessage : uint8_t {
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
  // Not in the DOS program: a step that would take a position past what
  // its 16-bit word holds.
  ERROR_BASE_LIMIT = 10,
  ERROR_SHOULDER_LIMIT = 11,
  ERROR_ELBOW_LIMIT = 12,
  ERROR_HAND_LIMIT = 13,
};

// Bounds of the pause and speed entries.
constexpr int16_t MAX_PAUSE = 999;  // 100 ms units
constexpr int16_t MIN_SPEED = 1;    // delay factor
constexpr int16_t MAX_SPEED = 99;

const std::string& confirmMessage(ConfirmMessage n);
const std::string& errorMessage(ErrorMessage n);

// Waits for a key; it is also left in lastKey for the screens that follow.
KeyCode readKeyCode(Ui& k);
// Reads keys until an extended key or Esc; ordinary characters are ignored.
KeyCode readExtendedKey(Ui& k);
// Asks on the message line until O, o, N or n; true for O or o. lastKey.code
// holds the answer.
bool askConfirmation(Ui& k, ConfirmMessage a, ConfirmMessage b);
// The same for a question built at run time, shown as it is.
bool askConfirmationText(Ui& k, const std::string& question);
// Shows error n with the bell; returns when a key waits, leaving it unread.
void showError(Ui& k, ErrorMessage n);
// The same for a message built at run time.
void showErrorText(Ui& k, const std::string& text);
// Bounded integer entry in a field of width columns; returns the key that
// ended it (Esc, Enter, or the last character of a full field), which is also
// left in lastKey.code.
uint8_t enterNumber(Ui& k, int16_t& value, int column, int row, int width, int16_t min,
                    int16_t max);

// The "Pause :" and "Vitesse :" items of the jog bar: pauseEntry and
// speedEntry shown, or typed in their place and stored into the point's
// field; lastKey is then F1 or F2, so an Esc in the field ends only the entry.
void showPauseValue(Ui& k);
void enterPause(Ui& k, int16_t& pointPause);
void showSpeedValue(Ui& k);
void enterSpeed(Ui& k, int16_t& pointSpeed);

}  // namespace korva
