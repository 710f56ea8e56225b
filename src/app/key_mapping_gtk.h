#pragma once
// Turns a toolkit key event into the virtual key, physical position and modifiers our tables use.

#include "app/keyboard_help.h"

class wxKeyEvent;

namespace lirevo {

// PC set-1 scan code from an X11 hardware key code (evdev codes are scan codes plus 8).
inline int scanCodeFromX11KeyCode(unsigned rawKeyCode) {
    return rawKeyCode >= 8 ? static_cast<int>(rawKeyCode) - 8 : 0;
}

// vk from the toolkit's key code, falling back to the physical position for the number row and
// punctuation, which differ between layouts (the French number row still gives VK '1'..'0').
std::uint32_t virtualKeyFor(int wxKeyCode, int scanCode);

KeyPress keyPressFromEvent(const wxKeyEvent& event);

// True while a menu (the menu bar after F10 or Alt, or a popup) holds the keyboard: its keys then
// belong to the menu, not to the player.
bool menuHasKeyboard();

}  // namespace lirevo
