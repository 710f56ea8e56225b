/*
 * Translates wxWidgets key events into the Windows virtual-key numbers of commands.h plus a
 * physical scan code, so the key table, keyboard help and the hotkey dialog compare keys in one
 * set of numbers. virtualKeyFor decides the virtual key. keyPressFromEvent adds the modifiers and,
 * for letters, the layout's name. menuHasKeyboard asks GTK whether a menu holds the keyboard.
 */
#include "app/key_mapping_gtk.h"

#include <gtk/gtk.h>
#include <wx/defs.h>
#include <wx/event.h>

#include "app/commands.h"

namespace lirevo {

std::uint32_t virtualKeyFor(int code, int scan) {
    // The main block by position: digits and punctuation move between layouts, their commands do not.
    if (scan >= 2 && scan <= 11) return scan == 11 ? '0' : static_cast<std::uint32_t>('1' + scan - 2);
    // The punctuation keys also come from their position, so for them the toolkit's key code is
    // never consulted.
    switch (scan) {
        case 12:
            return vk::OemMinus;
        case 13:
            return vk::OemPlus;
        case 26:
            return vk::OemOpenBracket;
        case 27:
            return vk::OemCloseBracket;
        case 39:
            return vk::OemSemicolon;
        case 40:
            return vk::OemQuote;
        case 41:
            return vk::OemTilde;
        case 43:
            return vk::OemBackslash;
        case 51:
            return vk::OemComma;
        case 52:
            return vk::OemPeriod;
        case 53:
            return vk::OemSlash;
        default:
            break;
    }
    // Letters, by contrast, follow the layout: the key that prints 'q' gives 'Q' wherever it sits.
    // Lower case is folded to the upper case that virtual keys use.
    if (code >= 'a' && code <= 'z') return static_cast<std::uint32_t>(code - 'a' + 'A');
    if (code >= 'A' && code <= 'Z') return static_cast<std::uint32_t>(code);
    if (code >= '0' && code <= '9') return static_cast<std::uint32_t>(code);
    // The toolkit's F1 to F24 codes and keypad digit codes run in order, so an offset maps them:
    // WXK_F1 + 4 gives vk::F1 + 4.
    if (code >= WXK_F1 && code <= WXK_F24) return vk::F1 + static_cast<std::uint32_t>(code - WXK_F1);
    if (code >= WXK_NUMPAD0 && code <= WXK_NUMPAD9)
        return vk::Numpad0 + static_cast<std::uint32_t>(code - WXK_NUMPAD0);
    // Keypad variants fold onto the main keys, so keypad Page Up and Page Up both give vk::Prior.
    switch (code) {
        case WXK_BACK:
            return vk::Back;
        case WXK_TAB:
            return vk::Tab;
        case WXK_RETURN:
        case WXK_NUMPAD_ENTER:
            return vk::Return;
        case WXK_ESCAPE:
            return vk::Escape;
        case WXK_SPACE:
        case WXK_NUMPAD_SPACE:
            return vk::Space;
        case WXK_SHIFT:
            return vk::Shift;
        case WXK_CONTROL:
            return vk::Control;
        case WXK_ALT:
            return vk::Menu;
        case WXK_CAPITAL:
            return vk::Capital;
        case WXK_NUMLOCK:
            return vk::NumLock;
        case WXK_SCROLL:
            return vk::Scroll;
        case WXK_WINDOWS_LEFT:
            return vk::LWin;
        case WXK_WINDOWS_RIGHT:
            return vk::RWin;
        case WXK_WINDOWS_MENU:
            return vk::Apps;
        case WXK_PAUSE:
            return vk::Pause;
        case WXK_PAGEUP:
        case WXK_NUMPAD_PAGEUP:
            return vk::Prior;
        case WXK_PAGEDOWN:
        case WXK_NUMPAD_PAGEDOWN:
            return vk::Next;
        case WXK_END:
        case WXK_NUMPAD_END:
            return vk::End;
        case WXK_HOME:
        case WXK_NUMPAD_HOME:
            return vk::Home;
        case WXK_LEFT:
        case WXK_NUMPAD_LEFT:
            return vk::Left;
        case WXK_UP:
        case WXK_NUMPAD_UP:
            return vk::Up;
        case WXK_RIGHT:
        case WXK_NUMPAD_RIGHT:
            return vk::Right;
        case WXK_DOWN:
        case WXK_NUMPAD_DOWN:
            return vk::Down;
        case WXK_INSERT:
        case WXK_NUMPAD_INSERT:
            return vk::Insert;
        case WXK_DELETE:
        case WXK_NUMPAD_DELETE:
            return vk::Delete;
        case WXK_MULTIPLY:
        case WXK_NUMPAD_MULTIPLY:
            return vk::Multiply;
        case WXK_ADD:
        case WXK_NUMPAD_ADD:
            return vk::Add;
        case WXK_SUBTRACT:
        case WXK_NUMPAD_SUBTRACT:
            return vk::Subtract;
        case WXK_DECIMAL:
        case WXK_NUMPAD_DECIMAL:
            return vk::Decimal;
        case WXK_DIVIDE:
        case WXK_NUMPAD_DIVIDE:
            return vk::Divide;
        // 0 means no virtual key; the hotkey dialog ignores such a press.
        default:
            return 0;
    }
}

KeyPress keyPressFromEvent(const wxKeyEvent& event) {
    KeyPress key;
    key.scanCode = scanCodeFromX11KeyCode(event.GetRawKeyFlags());
    const int code = event.GetKeyCode();
    key.vk = virtualKeyFor(code, key.scanCode);
    key.ctrl = event.RawControlDown();
    key.shift = event.ShiftDown();
    key.alt = event.AltDown();
    // Letters are named as the user's layout prints them (the US A position says "Q" in French).
    if (code >= 'A' && code <= 'Z') key.layoutName = std::string(1, static_cast<char>(code));
    if (code >= 'a' && code <= 'z') key.layoutName = std::string(1, static_cast<char>(code - 'a' + 'A'));
    return key;
}

bool menuHasKeyboard() {
    // A GTK grab held by a menu shell, which covers the menu bar and its menus, means the keys go
    // to the menu.
    GtkWidget* grab = gtk_grab_get_current();
    return grab && GTK_IS_MENU_SHELL(grab);
}

}  // namespace lirevo
