// Global key grabs on X11: XGrabKey on the root window, read back through a GDK filter on the same
// thread as the rest of the toolkit.
//
// A grab matches the modifier state exactly, so each combination is grabbed once for every state of
// the lock keys (Caps, Num and Scroll Lock, whose masks the modifier map gives) and on every keycode
// that carries its keysym. A combination another client holds answers with an asynchronous
// BadAccess, which Xlib's default handler would turn into an exit: every grab runs inside a GDK
// error trap that drops such errors.

#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <vector>

#include "hotkeys/global_keys.h"

namespace lirevo::hotkeys {
namespace {

// Virtual keys whose keysym is not found by a range (letters, digits, F-keys, keypad digits).
struct KeyMapping {
    unsigned key;
    KeySym sym;
};
// These are the same virtual keys kKeyNames in global_hotkeys.cpp names. A key missing from both
// the ranges and this table gets NoSymbol, and grab logs it and holds nothing.
constexpr KeyMapping kKeySyms[] = {
    {0x08, XK_BackSpace},
    {0x09, XK_Tab},
    {0x0D, XK_Return},
    {0x13, XK_Pause},
    {0x14, XK_Caps_Lock},
    {0x1B, XK_Escape},
    {0x20, XK_space},
    {0x21, XK_Page_Up},
    {0x22, XK_Page_Down},
    {0x23, XK_End},
    {0x24, XK_Home},
    {0x25, XK_Left},
    {0x26, XK_Up},
    {0x27, XK_Right},
    {0x28, XK_Down},
    {0x2C, XK_Print},
    {0x2D, XK_Insert},
    {0x2E, XK_Delete},
    {0x5B, XK_Super_L},
    {0x5C, XK_Super_R},
    {0x5D, XK_Menu},
    {0x6A, XK_KP_Multiply},
    {0x6B, XK_KP_Add},
    {0x6D, XK_KP_Subtract},
    {0x6E, XK_KP_Decimal},
    {0x6F, XK_KP_Divide},
    {0x90, XK_Num_Lock},
    {0x91, XK_Scroll_Lock},
    {0xAD, XF86XK_AudioMute},
    {0xAE, XF86XK_AudioLowerVolume},
    {0xAF, XF86XK_AudioRaiseVolume},
    {vk::MediaNext, XF86XK_AudioNext},
    {vk::MediaPrev, XF86XK_AudioPrev},
    {vk::MediaStop, XF86XK_AudioStop},
    {vk::MediaPlayPause, XF86XK_AudioPlay},
    {0xBA, XK_semicolon},
    {0xBB, XK_equal},
    {0xBC, XK_comma},
    {0xBD, XK_minus},
    {0xBE, XK_period},
    {0xBF, XK_slash},
    {0xC0, XK_grave},
    {0xDB, XK_bracketleft},
    {0xDC, XK_backslash},
    {0xDD, XK_bracketright},
    {0xDE, XK_apostrophe},
};

// Letters map to lowercase keysyms: 'P' (0x50) gives XK_a + 15, which is XK_p. F5 (0x74) gives
// XK_F1 + 4. This relies on the keysyms of each range being consecutive.
KeySym keySymFor(unsigned key) {
    if (key >= 'A' && key <= 'Z') return XK_a + (key - 'A');
    if (key >= '0' && key <= '9') return XK_0 + (key - '0');
    if (key >= vk::F1 && key <= vk::F24) return XK_F1 + (key - vk::F1);
    if (key >= vk::Numpad0 && key <= vk::Numpad0 + 9) return XK_KP_0 + (key - vk::Numpad0);
    for (const KeyMapping& k : kKeySyms) {
        if (k.key == key) return k.sym;
    }
    return NoSymbol;
}

// The lock bits (LockMask and whatever masks Num and Scroll Lock carry) are left out, so press
// compares only the chord the user chose.
constexpr unsigned kChordMask = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

// Modifiers 6 (Control|Shift) become ControlMask|ShiftMask. The Win bit maps to Mod4Mask.
unsigned xModifiers(unsigned modifiers) {
    unsigned mask = 0;
    if (modifiers & kModShift) mask |= ShiftMask;
    if (modifiers & kModControl) mask |= ControlMask;
    if (modifiers & kModAlt) mask |= Mod1Mask;
    if (modifiers & kModWin) mask |= Mod4Mask;
    return mask;
}

// It is declared ahead because start registers it before Impl is complete, and its body calls
// Impl::press.
GdkFilterReturn onRootEvent(GdkXEvent* xevent, GdkEvent*, gpointer data);

}  // namespace

// Holds every combination currently grabbed. While display is null, grab and release return at
// once, so the object stays inert.
struct GlobalKeys::Impl {
    // Keeps the translated mask and the keycodes found at grab time, so release ungrabs exactly
    // what was grabbed without looking the keys up again.
    struct Held {
        Grab grab;
        unsigned mask = 0;
        std::vector<KeyCode> keycodes;
    };

    std::function<void(int)> onPress;
    std::function<void(const std::string&)> log;
    GdkDisplay* display = nullptr;  // null where nothing can be grabbed
    Display* x = nullptr;
    Window root = 0;
    GdkWindow* rootWindow = nullptr;
    std::vector<Held> held;

    // Registers the root-window filter with this Impl as its data. The filter must be removed
    // before the Impl goes away, which stop does. The constructor ignores the result; available
    // reads display instead.
    bool start() {
        GdkDisplay* d = gdk_display_get_default();
        if (!d || !GDK_IS_X11_DISPLAY(d)) {
            log("no X11 display (Wayland?): no global hotkeys grabbed; media keys reach the player through "
                "MPRIS");
            return false;
        }
        display = d;
        x = GDK_DISPLAY_XDISPLAY(d);
        rootWindow = gdk_get_default_root_window();
        root = GDK_WINDOW_XID(rootWindow);
        gdk_window_add_filter(rootWindow, onRootEvent, this);
        return true;
    }

    // Releases from the back so each erase is cheap. It then removes the filter and clears
    // display, which turns later grab and release calls into no-ops.
    void stop() {
        if (!display) return;
        while (!held.empty()) release(held.back().grab.id);
        gdk_window_remove_filter(rootWindow, onRootEvent, this);
        display = nullptr;
    }

    // Every state of the lock keys present on this keyboard, none included.
    std::vector<unsigned> lockStates() const {
        // Row mod of the modifier map belongs to the mask 1 << mod (Shift, Lock, Control,
        // Mod1..Mod5). A row holding the Num Lock key gives Num Lock's mask.
        unsigned numLock = 0, scrollLock = 0;
        if (XModifierKeymap* map = XGetModifierMapping(x)) {
            for (int mod = 0; mod < 8; ++mod) {
                for (int i = 0; i < map->max_keypermod; ++i) {
                    const KeyCode code = map->modifiermap[mod * map->max_keypermod + i];
                    if (code == 0) continue;
                    // Only the keysym at group 0, level 0 of each modifier key is compared.
                    const KeySym sym = XkbKeycodeToKeysym(x, code, 0, 0);
                    if (sym == XK_Num_Lock) numLock |= 1u << mod;
                    if (sym == XK_Scroll_Lock) scrollLock |= 1u << mod;
                }
            }
            XFreeModifiermap(map);
        }
        std::vector<unsigned> states;
        // Example: Num Lock on Mod2 and no Scroll Lock give {0, Mod2, Lock, Lock|Mod2}. The zero
        // Scroll Lock mask produces duplicates, and the find check drops them.
        for (const unsigned caps : {0u, static_cast<unsigned>(LockMask)}) {
            for (const unsigned num : {0u, numLock}) {
                for (const unsigned scroll : {0u, scrollLock}) {
                    const unsigned state = caps | num | scroll;
                    if (std::find(states.begin(), states.end(), state) == states.end())
                        states.push_back(state);
                }
            }
        }
        return states;
    }

    std::vector<KeyCode> keycodesFor(KeySym sym) const {
        std::vector<KeyCode> codes;
        int minCode = 0, maxCode = 0, perCode = 0;
        XDisplayKeycodes(x, &minCode, &maxCode);
        // The whole keyboard mapping is fetched once, then scanned. A keycode is added once, even
        // when the keysym appears in several of its columns.
        KeySym* syms = XGetKeyboardMapping(x, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode);
        if (!syms) return codes;
        for (int code = minCode; code <= maxCode; ++code) {
            for (int i = 0; i < perCode; ++i) {
                if (syms[(code - minCode) * perCode + i] == sym) {
                    codes.push_back(static_cast<KeyCode>(code));
                    break;
                }
            }
        }
        XFree(syms);
        return codes;
    }

    // The lock states are read again on each call. Every keycode is then grabbed or ungrabbed once
    // per lock state.
    void take(const Held& h, bool on) {
        const std::vector<unsigned> locks = lockStates();
        // Errors from these requests, such as BadAccess for a combination another client holds,
        // are caught by this trap and dropped when it is popped.
        gdk_x11_display_error_trap_push(display);
        for (const KeyCode code : h.keycodes) {
            for (const unsigned lock : locks) {
                if (on) {
                    XGrabKey(x, code, h.mask | lock, root, False, GrabModeAsync, GrabModeAsync);
                } else {
                    XUngrabKey(x, code, h.mask | lock, root);
                }
            }
        }
        // XFlush sends the queued requests before the trap is popped.
        XFlush(x);
        gdk_x11_display_error_trap_pop_ignored(display);
    }

    void grab(const Grab& g) {
        if (!display) return;
        // Releasing first lets a reused id replace its old combination instead of adding a second
        // one.
        release(g.id);
        const KeySym sym = keySymFor(g.key);
        Held h{g, xModifiers(g.modifiers), sym == NoSymbol ? std::vector<KeyCode>{} : keycodesFor(sym)};
        // The id is not kept in held. Its presses are never reported, and releasing it later does
        // nothing.
        if (h.keycodes.empty()) {
            log("no key on this keyboard for " + hotkeyText(g.modifiers, g.key));
            return;
        }
        take(h, true);
        held.push_back(std::move(h));
    }

    void release(int id) {
        if (!display) return;
        const auto it =
            std::find_if(held.begin(), held.end(), [id](const Held& h) { return h.grab.id == id; });
        if (it == held.end()) return;
        // The entry is copied before erase because erase invalidates the iterator.
        const Held gone = *it;
        held.erase(it);
        // This ungrab also removes the server grab that any other held entry with the same mask
        // and keycodes relied on. That is why the loop below takes those entries again.
        take(gone, false);
        // Another entry with the same combination shared that grab: it keeps it.
        for (const Held& h : held) {
            if (h.mask == gone.mask && h.keycodes == gone.keycodes) take(h, true);
        }
    }

    bool press(KeyCode code, unsigned state) {
        // With Num Lock on, Ctrl+P arrives as ControlMask|Mod2Mask. Masking leaves ControlMask,
        // which matches a Ctrl+P grab.
        const unsigned chord = state & kChordMask;
        for (const Held& h : held) {
            if (h.mask == chord &&
                std::find(h.keycodes.begin(), h.keycodes.end(), code) != h.keycodes.end()) {
                // When several entries share a combination, the first one in held gets the press.
                onPress(h.grab.id);
                return true;
            }
        }
        return false;
    }
};

namespace {

GdkFilterReturn onRootEvent(GdkXEvent* xevent, GdkEvent*, gpointer data) {
    const auto* event = static_cast<const XEvent*>(xevent);
    // Key releases and all other events go on to GDK untouched.
    if (event->type != KeyPress) return GDK_FILTER_CONTINUE;
    auto* impl = static_cast<GlobalKeys::Impl*>(data);
    // A matched press is removed so GDK does not process it further. An unmatched press continues.
    return impl->press(static_cast<KeyCode>(event->xkey.keycode), event->xkey.state) ? GDK_FILTER_REMOVE
                                                                                     : GDK_FILTER_CONTINUE;
}

}  // namespace

GlobalKeys::GlobalKeys(std::function<void(int id)> onPress, std::function<void(const std::string&)> log)
    : m_impl(std::make_unique<Impl>()) {
    // The callbacks are set before start, because start may already log.
    m_impl->onPress = std::move(onPress);
    m_impl->log = std::move(log);
    m_impl->start();
}

GlobalKeys::~GlobalKeys() {
    m_impl->stop();
}

bool GlobalKeys::available() const {
    return m_impl->display != nullptr;
}
void GlobalKeys::grab(const Grab& grab) {
    m_impl->grab(grab);
}
void GlobalKeys::release(int id) {
    m_impl->release(id);
}

// Unlike stop, this keeps the filter and display, so grabs can be taken again afterwards.
void GlobalKeys::releaseAll() {
    while (!m_impl->held.empty()) m_impl->release(m_impl->held.back().grab.id);
}

}  // namespace lirevo::hotkeys
