#pragma once
// What the player core asks of whatever shows it: the main window in the program, a recording fake in
// tests. The core never reaches the toolkit any other way.
// Thread: every call comes on the UI thread, except post().

#include <functional>
#include <string>

namespace lirevo {

class PlayerView {
  public:
    enum class Box { Error, Warning };
    virtual ~PlayerView() = default;

    // Speaks at once, cutting off what the program was saying.
    virtual void speak(const std::string& text) = 0;
    // A box the user must close; the text is also kept in the diagnostic log.
    virtual void showMessage(const std::string& text, const std::string& caption, Box kind) = 0;
    virtual void refreshStatus() {}
    virtual void refreshTitle() {}
    // The shuffle switch changed (the menu's check mark follows it).
    virtual void shuffleChanged(bool on) { (void)on; }
    // Runs fn on the UI thread soon; callable from any thread. Dropped once the view is gone.
    virtual void post(std::function<void()> fn) = 0;
    virtual void log(const std::string& category, const std::string& message) {
        (void)category;
        (void)message;
    }
};

}  // namespace lirevo
