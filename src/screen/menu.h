// The loop every function-key menu runs: the menu shown, the key pressed
// runs its choice, until Esc at the menu itself.
#pragma once

#include <cstdint>
#include <span>

#include "screen/dialogs.h"
#include "screen/keys.h"

namespace korva {

// What Esc left by a choice does: the main menu and the test menus show
// themselves again; the file menu and the I/O programs' menu end with it.
enum class EscAfterChoice { SHOWS_MENU, ENDS_MENU };

// A function key of a menu and what it runs.
template <typename State>
struct MenuChoice {
  uint8_t key;
  void (*run)(State&);
};

// Any other extended key only shows the menu again. Returns with lastKey
// at Esc.
template <typename State>
void runMenu(State& k, void (*show)(State&), std::span<const MenuChoice<State>> choices,
             EscAfterChoice esc) {
  for (;;) {
    show(k);
    const KeyCode pressed = readExtendedKey(k);
    if (pressed.isEsc()) return;
    for (const MenuChoice<State>& choice : choices)
      if (pressed.code == choice.key) choice.run(k);
    if (esc == EscAfterChoice::ENDS_MENU && k.lastKey().isEsc()) return;
  }
}

}  // namespace korva
