#pragma once
// The notification-area icon the window hides to. Added the first time the window hides and kept
// until the program ends. When the desktop has no notification area, the window minimises instead of
// hiding, so it can always be found again from the task list. UI thread only.

#include <functional>
#include <memory>

class wxTaskBarIcon;

namespace lirevo {

class TrayIcon {
  public:
    // onCommand receives the tray menu's and the double click's command ids.
    explicit TrayIcon(std::function<void(int)> onCommand);
    ~TrayIcon();

    // Whether the desktop offers a notification area at all.
    static bool available();
    // Adds the icon when it is not there yet; false when it could not be added.
    bool add();
    bool added() const { return m_added; }
    void remove();

  private:
    std::function<void(int)> m_onCommand;
    std::unique_ptr<wxTaskBarIcon> m_icon;
    bool m_added = false;
};

}  // namespace lirevo
