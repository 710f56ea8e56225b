#pragma once
// The main window's status bar. wxGTK's wxStatusBar draws its own text, which the accessibility tree
// never sees; this strip is three native labels in a panel with the status-bar role, so the screen
// reader's "read status bar" command finds it and reads the labels. UI thread only.

#include <wx/panel.h>

#include <array>
#include <string>

class wxStaticText;

namespace lirevo {

class StatusStrip : public wxPanel {
  public:
    explicit StatusStrip(wxWindow* parent);

    // Sets the three parts; labels whose text did not change are left alone, so a refresh four times a
    // second sends the screen reader no change events while nothing moves.
    void setParts(const std::array<std::string, 3>& parts);
    const std::array<std::string, 3>& parts() const { return m_parts; }

  private:
    std::array<wxStaticText*, 3> m_labels{};
    std::array<std::string, 3> m_parts;
    std::array<int, 3> m_sampleWidths{};  // pixels, in the labels' font
};

}  // namespace lirevo
