#pragma once
// One way of reaching a screen reader or speech service. Implementations live in platform files
// (speech-dispatcher on Linux; the Windows screen readers in *_windows.cpp) and in the speech log used
// by tests. All text is UTF-8.
//
// Thread: the UI thread only, like the ScreenReaderOutput that owns the drivers. No call may block for
// long: a driver that talks to a slow service does so from its own thread.

#include <string>
#include <string_view>

namespace lirevo {

class ScreenReaderDriver {
  public:
    virtual ~ScreenReaderDriver() = default;

    // Product name, for logs and diagnostics.
    virtual std::string name() const = 0;

    // Is the product running and reachable now. Cheap enough to be called on every announcement while
    // no driver is in use.
    virtual bool isAvailable() = 0;

    // Speak the text; with interrupt, what the product is saying is cut off first.
    virtual bool say(std::string_view text, bool interrupt) = 0;

    // Silence the product.
    virtual bool stop() = 0;

    // Show the text on the braille display; drivers without braille return true.
    virtual bool braille(std::string_view text) = 0;

    // Drop the connection or library so that the next use connects afresh.
    virtual void unload() = 0;
};

}  // namespace lirevo
