#pragma once
// What the player core asks of whatever shows it: the main window in the program, a recording fake in
// tests. The core never reaches the toolkit any other way.
// Thread: every call comes on the UI thread, except post().

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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
    // Questions the user answers in a dialog. The call returns at once; the answer comes later,
    // on the UI thread, once the dialog closes: the index of the choice or the text entered, nothing
    // when the user cancelled. A view that cannot ask answers nothing at once. Texts arrive translated.
    struct ChoiceQuestion {
        std::string title;
        std::string prompt;
        std::vector<std::string> choices;
        int initial = 0;  // the choice selected when the dialog opens
    };
    struct TextQuestion {
        std::string title;
        std::string prompt;
        std::string initial;  // shown selected, so typing replaces it
    };
    virtual void askChoice(const ChoiceQuestion& question, std::function<void(std::optional<int>)> answer) {
        (void)question;
        answer(std::nullopt);
    }
    virtual void askText(const TextQuestion& question,
                         std::function<void(std::optional<std::string>)> answer) {
        (void)question;
        answer(std::nullopt);
    }
    virtual void log(const std::string& category, const std::string& message) {
        (void)category;
        (void)message;
    }
    // The window the video engine draws into: shown (the window grown to hold a picture when it is
    // small), with its native id once it exists; 0 when there is none.
    virtual std::int64_t showVideoHost() { return 0; }
    // Hidden again, the window back at its size and out of full screen.
    virtual void hideVideoHost() {}
};

}  // namespace lirevo
