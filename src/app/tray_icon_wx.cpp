/*
 * Wraps a wxTaskBarIcon in a TrayIcon that adds and removes it on request. The private subclass
 * builds the right-click menu on demand and sends each chosen id, and a double click's restore id,
 * to the callback given at construction. add creates the native icon only when the desktop has a
 * notification area, and remove deletes it, so a later add builds a fresh one.
 */
#include "app/tray_icon_wx.h"

#include <wx/artprov.h>
#include <wx/menu.h>
#include <wx/taskbar.h>

#include "app/commands.h"
#include "settings/localization.h"

namespace lirevo {

namespace {

// wx asks the icon for its menu at each right click; the chosen command comes back to the icon.
class TrayTaskBarIcon : public wxTaskBarIcon {
  public:
    explicit TrayTaskBarIcon(std::function<void(int)> onCommand) : m_onCommand(std::move(onCommand)) {
        // A left double click on the icon counts as the Restore command.
        Bind(wxEVT_TASKBAR_LEFT_DCLICK, [this](wxTaskBarIconEvent&) { m_onCommand(cmd::TrayRestore); });
        // Menu picks arrive as wxEVT_MENU on the icon itself and are passed on by id.
        Bind(wxEVT_MENU, [this](wxCommandEvent& event) { m_onCommand(event.GetId()); });
    }

  protected:
    // Builds a fresh menu on every right click; wxTaskBarIcon deletes the popup menu after use.
    wxMenu* CreatePopupMenu() override {
        struct Entry {
            int id;
            const char* text;
        };
        // An entry with id 0 marks a separator.
        static constexpr Entry kEntries[] = {{cmd::TrayRestore, "&Restore"},
                                             {0, nullptr},
                                             {cmd::PlayPause, "&Play/Pause"},
                                             {cmd::Stop, "&Stop"},
                                             {cmd::Previous, "P&revious"},
                                             {cmd::Next, "&Next"},
                                             {0, nullptr},
                                             {cmd::TrayExit, "E&xit"}};
        auto* menu = new wxMenu();
        for (const Entry& e : kEntries) {
            if (e.id == 0) {
                menu->AppendSeparator();
            } else {
                // The text keeps its ampersand, so the translated label still carries its mnemonic
                // letter.
                menu->Append(e.id, wxString::FromUTF8(Translate(e.text)));
            }
        }
        return menu;
    }

  private:
    std::function<void(int)> m_onCommand;
};

}  // namespace

TrayIcon::TrayIcon(std::function<void(int)> onCommand) : m_onCommand(std::move(onCommand)) {}

TrayIcon::~TrayIcon() {
    remove();
}

bool TrayIcon::available() {
    return wxTaskBarIcon::IsAvailable();
}

bool TrayIcon::add() {
    // Calling again after a success changes nothing and reports true.
    if (m_added) return true;
    if (!available()) return false;
    if (!m_icon) m_icon = std::make_unique<TrayTaskBarIcon>(m_onCommand);
    const wxIcon icon = wxArtProvider::GetIcon(wxART_EXECUTABLE_FILE, wxART_OTHER, wxSize(22, 22));
    // m_added holds SetIcon's result, so a failed add leaves the object in place for the next try.
    m_added = m_icon->SetIcon(icon, "Lirevo");
    return m_added;
}

void TrayIcon::remove() {
    // Removes the native icon only when one was shown; the object is then released either way.
    if (m_icon && m_added) m_icon->RemoveIcon();
    m_added = false;
    // wx deletes a taskbar icon's native parts when the object goes; the owner outlives it.
    m_icon.reset();
}

}  // namespace lirevo
