#pragma once
// The window of an update download in progress: a gauge with its text ("Downloading update: 40%"),
// that text also the window's description, and Cancel (Escape too). Modeless: the download runs on a
// worker and the player stays usable meanwhile. UI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class wxWindow;

namespace lirevo {

class UpdateProgressDialog {
  public:
    // Shows the window over parent with the focus on Cancel. onCancel runs once, when the user
    // cancels (Cancel, Escape or the window's close button); the window then stays, its button
    // disabled, until this object goes.
    UpdateProgressDialog(wxWindow* parent, std::function<void()> onCancel);
    ~UpdateProgressDialog();  // closes the window when it is still there
    UpdateProgressDialog(const UpdateProgressDialog&) = delete;
    UpdateProgressDialog& operator=(const UpdateProgressDialog&) = delete;

    // Bytes of the archive so far and the length its server announced (0: unknown, the gauge then
    // only shows activity).
    void setProgress(std::uint64_t received, std::uint64_t announced);

  private:
    struct Window;
    std::shared_ptr<Window> m_window;  // shared with the window's handlers
};

// "Downloading update: 40%" (translated), the window's text and what is spoken at each quarter.
std::string updateProgressText(int percent);

}  // namespace lirevo
