#pragma once
// Key combinations grabbed for the whole display, so they reach the player while another program has
// the focus. On X11 each is a passive grab on the root window; a combination another program holds
// stays theirs and is simply not ours. Under Wayland no program may grab keys: nothing is grabbed
// (one log line) and the media keys reach the player through MPRIS instead.
//
// Thread: UI thread only; presses are reported from the toolkit's main loop on that thread.

#include <functional>
#include <memory>
#include <string>

#include "hotkeys/global_hotkeys.h"

namespace lirevo::hotkeys {

class GlobalKeys {
  public:
    // onPress gets the id of the grab pressed; log gets one line per thing worth recording.
    GlobalKeys(std::function<void(int id)> onPress, std::function<void(const std::string&)> log);
    ~GlobalKeys();  // releases every grab
    GlobalKeys(const GlobalKeys&) = delete;
    GlobalKeys& operator=(const GlobalKeys&) = delete;

    // False where nothing can be grabbed (no X11 display).
    bool available() const;
    // Takes the combination under grab.id, replacing what that id held. Silently not ours when
    // another program holds it or the key does not exist on this keyboard.
    void grab(const Grab& grab);
    void release(int id);
    void releaseAll();

    struct Impl;

  private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace lirevo::hotkeys
