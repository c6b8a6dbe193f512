// What the screen helpers draw on and read: the platform (screen model,
// keyboard, BIOS flags) and the key and entry fields every screen shares.
// The program's state extends it, so a screen helper takes the whole
// program where one is at hand and a bare Ui in a test or a tool.
#pragma once

#include "platform/platform.h"
#include "screen/keys.h"

namespace korva {

struct Ui {
  explicit Ui(Platform& p) : dos(p) {}

  Platform& dos;
  DialogState dialog;

  KeyCode& lastKey() { return dialog.lastKey; }
};

}  // namespace korva
