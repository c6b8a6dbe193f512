#include "screen/dialogs.h"

#include <array>

#include "screen/frame.h"
#include "screen/ui.h"

namespace korva {

namespace {

// Index 0 is unused: the confirmations are numbered from 1.
const std::array<std::string, 6> CONFIRM_MESSAGES = {
    "",
    "La trajectoire en cours sera effacée.",
    "Sortie du programme.",
    "Veuillez confirmer (O/N) : ",
    "Suppression du point courant.",
    "Ce fichier existe déja.",
};

// "déja" and "Il n'ya" are the program's own spellings.
const std::array<std::string, 14> ERROR_MESSAGES = {
    "Il n'ya pas de trajectoire en cours.",
    "On ne peut aller au-delà de 1000 points.",
    "Vous êtes déja sur le dernier point.",
    "Vous êtes déja sur premier point.",
    "Suppression impossible sur le point 0.",
    "Modification impossible sur le point 0.",
    "Ce fichier n'existe pas.",
    "Vous avez atteint la limite de rotation de la pince.",
    "Vous avez atteint la limite de serrage de la pince.",
    "Vous avez atteint la limite d'ouverture de la pince.",
    "Vous avez atteint la limite de rotation de la base.",
    "Vous avez atteint la limite de rotation de l'épaule.",
    "Vous avez atteint la limite de rotation du coude.",
    "Vous avez atteint la limite de rotation de la main.",
};

const std::string& tableEntry(const auto& table, int n) {
  static const std::string none;
  if (n < 0 || n >= static_cast<int>(table.size())) return none;
  return table[n];
}

constexpr int MESSAGE_COLUMN = 2;
constexpr char ERROR_MARK[] = " !!!";

// Shared by confirmations and errors: the centred line in white on row 21.
void showMessageLine(Ui& k, std::string lineBuffer) {
  clearWindow(k, WINDOW_BAR);
  centreText(lineBuffer);
  writeAt(k, MESSAGE_COLUMN, MESSAGE_ROW, lineBuffer, colour::WHITE, colour::BLACK);
}

bool confirmed(uint8_t code) {
  return code == 'O' || code == 'o';
}

bool isAnswer(uint8_t code) {
  return code == 'O' || code == 'o' || code == 'N' || code == 'n';
}

// What enterNumber has typed so far; "A" marks a place never typed into.
constexpr size_t DIGIT_BUFFER_LENGTH = 6;
using DigitBuffer = std::array<char, DIGIT_BUFFER_LENGTH>;

void blankField(Ui& k, int column, int row, int width) {
  k.dos.screen.gotoXY(column, row);
  k.dos.screen.write(std::string(width + 1, ' '));
}

// Writes digits[count - i] at lastColumn - i for i = 0 .. count.
void redrawDigits(Ui& k, const DigitBuffer& digits, int count, int lastColumn, int row) {
  for (int i = 0; i <= count; ++i) {
    k.dos.screen.gotoXY(lastColumn - i, row);
    k.dos.screen.write(std::string(1, digits[count - i]));
  }
}

// The typed text as a number: "" and "-" give 0. Six characters at most,
// so the value always fits before the bounds are checked.
long typedNumber(const DigitBuffer& digits, int count) {
  long number = 0;
  bool negative = count > 0 && digits[0] == '-';
  for (int i = negative ? 1 : 0; i < count; ++i) number = number * 10 + (digits[i] - '0');
  return negative ? -number : number;
}

// One attempt at the field: returns when width characters are typed or on
// Esc or Enter, with that key in lastKey.code and the count typed.
int typeIntoField(Ui& k, DigitBuffer& digits, int column, int row, int width) {
  Screen& screen = k.dos.screen;
  uint8_t& code = k.lastKey().code;
  blankField(k, column, row, width);
  screen.gotoXY(column + width, row);
  int count = 0;
  code = key::NONE;
  while (count < width && code != key::ESC && code != key::ENTER) {
    // Plain character reading: an extended key is a 0 then its scan code.
    code = k.dos.readChar();
    if (code == key::BACKSPACE && count > 0) {
      blankField(k, column, row, width);
      --count;
      digits[count] = ' ';
      redrawDigits(k, digits, count, column + width, row);
      screen.gotoXY(column + width, row);
    } else if ((code >= '0' && code <= '9') || (code == '-' && count == 0)) {
      digits[count] = static_cast<char>(code);
      redrawDigits(k, digits, count, column + width - 1, row);
      screen.gotoXY(column + width, row);
      ++count;
    }
  }
  return count;
}

constexpr int PAUSE_COLUMN = 23;
constexpr int SPEED_COLUMN = 49;
constexpr int ENTRY_ROW = 20;
constexpr int PAUSE_WIDTH = 4;
constexpr int SPEED_WIDTH = 3;

constexpr int PAUSE_VALUE_COLUMN = 24;
constexpr int VALUE_WIDTH = 3;

// A value inside a bar item, then the cursor out of the cell.
void showBarValue(Ui& k, int column, int16_t value) {
  writeAt(k, column, ENTRY_ROW, rightAligned(value, VALUE_WIDTH), colour::BLACK,
          colour::LIGHT_GREY);
  setCursorShape(k, CURSOR_OFF_CELL, CURSOR_OFF_CELL);
}

}  // namespace

const std::string& confirmMessage(ConfirmMessage n) {
  return tableEntry(CONFIRM_MESSAGES, n);
}

const std::string& errorMessage(ErrorMessage n) {
  return tableEntry(ERROR_MESSAGES, n);
}

KeyCode readKeyCode(Ui& k) {
  KeyCode key;
  key.code = k.dos.readChar();
  if (key.code == key::EXTENDED) {
    key.special = true;
    key.code = k.dos.readChar();
  }
  if (key.code == key::ESC) key.special = true;
  k.lastKey() = key;
  return key;
}

KeyCode readExtendedKey(Ui& k) {
  KeyCode key;
  do {
    key = readKeyCode(k);
  } while (!key.special);
  return key;
}

bool askConfirmation(Ui& k, ConfirmMessage a, ConfirmMessage b) {
  return askConfirmationText(k, "Attention! " + confirmMessage(a) + " " + confirmMessage(b));
}

bool askConfirmationText(Ui& k, const std::string& question) {
  showMessageLine(k, question);
  // Only the code byte counts, so an extended key whose scan code reads as
  // O or N answers too, as it did on DOS.
  uint8_t answer;
  do {
    answer = readKeyCode(k).code;
  } while (!isAnswer(answer));
  setColors(k, colour::LIGHT_GREY, colour::BLACK);
  return confirmed(answer);
}

void showError(Ui& k, ErrorMessage n) {
  showErrorText(k, errorMessage(n));
}

void showErrorText(Ui& k, const std::string& text) {
  showMessageLine(k, " " + text + ERROR_MARK);
  k.dos.screen.writeBytes(std::string(1, static_cast<char>(BEL)));
  // The key is left for the screen that showed the error.
  k.dos.waitForKey();
}

uint8_t enterNumber(Ui& k, int16_t& value, int column, int row, int width, int16_t min,
                    int16_t max) {
  DigitBuffer digits;
  digits.fill('A');
  showCursor(k);
  setColors(k, colour::BLACK, colour::LIGHT_GREY);
  while (true) {
    int count = typeIntoField(k, digits, column, row, width);
    if (k.lastKey().isEsc()) break;
    long number = typedNumber(digits, count);
    if (number >= min && number <= max) {
      value = static_cast<int16_t>(number);
      break;
    }
  }
  setColors(k, colour::LIGHT_GREY, colour::BLACK);
  hideCursor(k);
  return k.lastKey().code;
}

void showPauseValue(Ui& k) {
  showBarValue(k, PAUSE_VALUE_COLUMN, k.dialog.pauseEntry);
}

void enterPause(Ui& k, int16_t& pointPause) {
  enterNumber(k, k.dialog.pauseEntry, PAUSE_COLUMN, ENTRY_ROW, PAUSE_WIDTH, 0, MAX_PAUSE);
  pointPause = k.dialog.pauseEntry;
  k.lastKey().code = key::F1;
}

void showSpeedValue(Ui& k) {
  showBarValue(k, SPEED_COLUMN, k.dialog.speedEntry);
}

void enterSpeed(Ui& k, int16_t& pointSpeed) {
  enterNumber(k, k.dialog.speedEntry, SPEED_COLUMN, ENTRY_ROW, SPEED_WIDTH, MIN_SPEED, MAX_SPEED);
  pointSpeed = k.dialog.speedEntry;
  k.lastKey().code = key::F2;
}

}  // namespace korva
