// What the screen helpers draw on and read: the platform (screen model,
// keyboard, BIOS flags) and the key and entry fields every screen shares.
// The program's state extends it, so a screen helper takes the whole
// program where one is at hand and a bare Ui in a test or a tool.
#pragma once

#include <string>

#include "platform/dos/platform.h"
#include "screen/keys.h"

namespace korva {

struct Ui {
  explicit Ui(Platform& p) : dos(p) {}

  Platform& dos;
  DialogState dialog;
  // The title on row 2 without its blanks, as the live view names the mode;
  // empty while none is shown.
  std::string shownTitle;

  KeyCode& lastKey() { return dialog.lastKey; }
};

}  // namespace korva
