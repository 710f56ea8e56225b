/*
 * Builds the tabbed Options dialog from the rows of optionControls(): each page is a scrolled
 * panel in a notebook, built the first time it is shown and then filled from the fillOptions
 * snapshot taken at open. values() reads the controls that exist and keeps the snapshot's value
 * for the others; runOptionsDialog passes that result to applyOptions after OK and warns when
 * saving fails. The impulse response picker, the cache button and the order reset act at once
 * through OptionsActions and OptionsHooks. auditOptionsLayout builds every page without showing
 * the dialog and lists labelled controls narrower than their text needs.
 */
#include "app/options_dialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/dirdlg.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/stdpaths.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/content_size_wx.h"
#include "app/main_frame.h"
#include "app/options_hooks.h"
#include "app/window_glue_gtk.h"
#include "common/text.h"
#include "settings/app_settings.h"
#include "settings/localization.h"
#include "settings/options_model.h"
#include "tempo/tempo_processor.h"

namespace lirevo {
namespace {

// Window ids shared with the option table. Controls are found by FindWindow(id), so each must be
// unique within the dialog.
constexpr int kFormatChoice = 833;
constexpr int kBitrateChoice = 834;
constexpr int kTempoChoice = 572;
constexpr int kPresetChoice = 615;
constexpr int kImpulseButton = 922;
constexpr int kImpulseName = 921;
constexpr int kClearCacheButton = 764;
constexpr int kResetOrderButton = 578;
constexpr int kRecordingBrowse = 831;
constexpr int kDownloadsBrowse = 981;
constexpr int kSoundFontBrowse = 621;

// Pixels between a row's label and its control, and between OK and Cancel.
constexpr int kGap = 6;
// Labels longer than this stand above their control; explanations wrap at kWrapChars.
constexpr std::size_t kLabelBesideChars = 36;
// Passed to textWidthInChars, so a heading or note wraps at the width of about this many
// characters.
constexpr int kWrapChars = 60;

wxString ui(std::string_view key) {
    return wxString::FromUTF8(Translate(key));
}

std::string utf8(const wxString& text) {
    return text.ToStdString(wxConvUTF8);
}

// The text of a list item: the tempo processors name themselves; the rest are the table's.
std::string itemText(const OptionControl& control, std::size_t item) {
    // Tempo and preset lists take their names from the processor for the item's value; every other
    // list uses the table text, translated.
    const int value = control.items[item].value;
    if (control.id == kTempoChoice) return std::string(algorithmDisplayName(value));
    if (control.id == kPresetChoice) return std::string(rubberBandPresetName(value));
    return Translate(control.items[item].text);
}

// Headings and notes are static text; their words are folded into a neighbouring control's
// accessible description.
bool takesFocus(OptionKind kind) {
    return kind != OptionKind::Heading && kind != OptionKind::Note;
}

class OptionsDialog final : public wxDialog {
  public:
    OptionsDialog(wxWindow* parent, AppSettings& settings, OptionsActions& actions, const OptionsHooks& hooks)
        : wxDialog(parent, kOptionsDialogId, ui("Options"), wxDefaultPosition, wxDefaultSize,
                   wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
          m_settings(settings),
          m_actions(actions),
          m_hooks(hooks) {
        // An empty recording folder becomes the music folder, and stays so in the record.
        if (m_settings.recording.path.empty())
            m_settings.recording.path = utf8(wxStandardPaths::Get().GetUserDir(wxStandardPaths::Dir_Music));
        // The snapshot is taken after the recording path is filled in, so the page shows the music
        // folder and values() reports it unchanged.
        m_initial = fillOptions(m_settings);
        build();
        // Only the first page is built here; the others wait for the page-changed event or
        // switchPage.
        showPage(0);
    }

    // What the pages show; a page never opened shows what the dialog opened with.
    OptionValues values() const {
        // Starting from the snapshot keeps a page that was never built at its opening values:
        // FindWindow finds none of its controls.
        OptionValues v = m_initial;
        for (const OptionControl& c : optionControls()) {
            wxWindow* w = FindWindow(c.id);
            if (w == nullptr) continue;
            switch (c.kind) {
                case OptionKind::Check:
                    // The cast relies on the table's kind matching the widget that buildPage made
                    // for that id.
                    v.checks[c.id] = static_cast<wxCheckBox*>(w)->GetValue();
                    break;
                case OptionKind::Choice:
                    v.choices[c.id] = static_cast<wxChoice*>(w)->GetSelection();
                    break;
                case OptionKind::Number:
                case OptionKind::Text:
                case OptionKind::Password:
                    v.texts[c.id] = utf8(static_cast<wxTextCtrl*>(w)->GetValue());
                    break;
                // Headings, notes, read-only boxes, buttons and the device list are not read here;
                // the device is handled below.
                default:
                    break;
            }
        }
        // The device list is read on its own so that the line standing for the default device can
        // be reported as -1.
        v.device = selectedDevice();
        v.deviceAtOpen = m_deviceAtOpen;
        return v;
    }

  private:
    void build() {
        m_book = new wxNotebook(this, kOptionsNotebookId);
        setAccessibleName(m_book, Translate("Options"));
        for (int page = 0; page < kOptionsPageCount; ++page) {
            // A page scrolls when the screen is too small for it (large text on a small screen).
            auto* panel = new wxScrolledWindow(m_book, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                               wxVSCROLL | wxTAB_TRAVERSAL);
            // Vertical steps of one text line; a horizontal rate of 0 turns horizontal scrolling
            // off.
            panel->SetScrollRate(0, panel->GetCharHeight());
            m_pages.push_back(panel);
            // Only page 0 is selected as the notebook is filled.
            m_book->AddPage(panel, ui(optionsPageTitle(page)), page == 0);
        }
        // One flag per page, indexed like m_pages.
        m_built.assign(m_pages.size(), false);
        m_book->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, [this](wxBookCtrlEvent& e) {
            // A negative selection means no page, and nothing is built for it.
            if (e.GetSelection() >= 0) showPage(e.GetSelection());
            e.Skip();
        });

        auto* ok = new wxButton(this, wxID_OK, ui("BTN_OK"));
        auto* cancel = new wxButton(this, wxID_CANCEL, ui("BTN_CANCEL"));
        ok->SetDefault();
        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        buttons->AddStretchSpacer();
        buttons->Add(ok, 0, wxRIGHT, kGap);
        buttons->Add(cancel, 0);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(m_book, 1, wxALL | wxEXPAND, 8);
        sizer->Add(buttons, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, 8);
        SetSizer(sizer);

        // The char hook sees keys before the focused control does, so page switching and Escape
        // work from any control.
        Bind(wxEVT_CHAR_HOOK, &OptionsDialog::onCharHook, this);
        Bind(wxEVT_CHOICE, [this](wxCommandEvent& e) {
            // Changing the format enables or disables the bitrate list at once; Skip lets other
            // handlers see the event.
            if (e.GetId() == kFormatChoice) applyBitrateRule();
            e.Skip();
        });
        // One handler for every button; it dispatches on the window id.
        Bind(wxEVT_BUTTON, &OptionsDialog::onButton, this);
        presentAsDialog(this);
    }

    // One page: its rows in table order, each control under or beside its label.
    void buildPage(wxPanel* panel, int page) {
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        std::string heading;  // said with the next control that takes the focus
        wxBoxSizer* lastRow = nullptr;
        // The id of the wide text box that ends the current row, or 0; a following picker button
        // that describes it joins that row.
        int lastTextId = 0;
        for (const OptionControl& c : optionControls()) {
            if (c.page != page) continue;
            const std::string label = Translate(c.label);
            if (c.kind == OptionKind::Heading || c.kind == OptionKind::Note) {
                // A heading's words wait in heading for the next focusable control; a note's words
                // go to the control named in c.describes.
                wxStaticText* info = newInfoText(panel, label);
                // Long explanations break into lines rather than widen the dialog past the screen.
                info->Wrap(textWidthInChars(info, kWrapChars));
                sizer->Add(info, 0, wxLEFT | wxRIGHT | wxTOP, 8);
                if (c.kind == OptionKind::Heading) {
                    heading = label;
                } else {
                    addDescription(c.describes, label);
                }
                continue;
            }
            // A button that describes the text box just placed sits at the right of that box's row
            // instead of on a row of its own.
            if (c.kind == OptionKind::Button && c.describes != 0 && c.describes == lastTextId && lastRow) {
                // A picker beside the box it fills.
                auto* button = new wxButton(panel, c.id, wxString::FromUTF8(label), wxDefaultPosition,
                                            wxDefaultSize, c.id == kImpulseButton ? wxBU_EXACTFIT : 0);
                if (c.id == kImpulseButton)
                    setAccessibleName(button, Translate("Browse for impulse response file"));
                lastRow->Add(button, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, kGap);
                // A heading just before a picker becomes the picker's description, since the
                // picker is the next control that takes the focus.
                if (!heading.empty()) {
                    addDescription(c.id, heading);
                    heading.clear();
                }
                continue;
            }
            wxWindow* control = nullptr;
            wxStaticText* labelText = nullptr;
            // A labelId of 0 means no separate label; a check box and a plain button carry their
            // label themselves.
            if (c.labelId != 0) labelText = new wxStaticText(panel, c.labelId, wxString::FromUTF8(label));
            switch (c.kind) {
                case OptionKind::Check:
                    control = new wxCheckBox(panel, c.id, wxString::FromUTF8(label));
                    break;
                case OptionKind::Choice: {
                    auto* choice = new wxChoice(panel, c.id);
                    for (std::size_t i = 0; i < c.items.size(); ++i)
                        choice->Append(wxString::FromUTF8(itemText(c, i)));
                    control = choice;
                    break;
                }
                case OptionKind::Device:
                    control = m_devices = new wxChoice(panel, c.id);
                    fillDevices();
                    break;
                case OptionKind::Number: {
                    auto* box = new wxTextCtrl(panel, c.id);
                    sizeFieldForText(box, 10);
                    control = box;
                    break;
                }
                case OptionKind::Text:
                case OptionKind::Password:
                case OptionKind::ReadOnly: {
                    const long style = c.kind == OptionKind::Password   ? wxTE_PASSWORD
                                       : c.kind == OptionKind::ReadOnly ? wxTE_READONLY
                                                                        : 0;
                    auto* box =
                        new wxTextCtrl(panel, c.id, wxEmptyString, wxDefaultPosition, wxDefaultSize, style);
                    sizeFieldForText(box, c.kind == OptionKind::ReadOnly ? 24 : 32);
                    control = box;
                    break;
                }
                case OptionKind::Button:
                    control = new wxButton(panel, c.id, wxString::FromUTF8(label));
                    break;
                default:
                    break;
            }
            // A kind with no widget adds nothing and leaves any pending heading for the next
            // control.
            if (control == nullptr) continue;
            // The label text is separate from the control, so the control gets the label's words,
            // without the mnemonic, as its accessible name.
            if (labelText) setAccessibleName(control, withoutMnemonic(label));
            if (!heading.empty() && takesFocus(c.kind)) {
                addDescription(c.id, heading);
                heading.clear();
            }
            // Reset on every new control, so a picker can join only the row placed just before it.
            lastRow = nullptr;
            lastTextId = 0;
            if (labelText == nullptr) {
                sizer->Add(control, 0, wxLEFT | wxRIGHT | wxTOP, 8);
                continue;
            }
            const bool wide = c.kind == OptionKind::Text || c.kind == OptionKind::Password ||
                              c.kind == OptionKind::ReadOnly;
            auto* row = new wxBoxSizer(wxHORIZONTAL);
            // For example, a 40-character check label is over kLabelBesideChars (36) and goes
            // above its control; text and password boxes always get a row of their own and stretch
            // across it.
            if (wide || label.size() > kLabelBesideChars) {
                // A long label, or a path's, goes above its control, which then has a row of its own.
                sizer->Add(labelText, 0, wxLEFT | wxRIGHT | wxTOP, 8);
                row->Add(control, wide ? 1 : 0, wxALIGN_CENTER_VERTICAL);
                sizer->Add(row, 0, wxLEFT | wxRIGHT | wxEXPAND, 8);
            } else {
                row->Add(labelText, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, kGap);
                row->Add(control, wide ? 1 : 0, wxALIGN_CENTER_VERTICAL);
                sizer->Add(row, 0, wxLEFT | wxRIGHT | wxTOP | wxEXPAND, 8);
            }
            lastRow = row;
            // Only wide boxes may take a picker beside them.
            lastTextId = wide ? c.id : 0;
        }
        sizer->AddSpacer(8);
        panel->SetSizer(sizer);
    }

    // A page's controls are made the first time it is shown: the dialog opens with one page to build
    // rather than thirteen, and each is filled from the values the dialog opened with.
    void showPage(int page) {
        // Out-of-range pages and pages already built are left as they are, so calling this again
        // is harmless.
        if (page < 0 || page >= static_cast<int>(m_pages.size()) || m_built[static_cast<std::size_t>(page)])
            return;
        m_built[static_cast<std::size_t>(page)] = true;
        wxScrolledWindow* panel = m_pages[static_cast<std::size_t>(page)];
        // The hotkeys page is built by the hook; without a hook it stays empty, though the loop
        // below still runs over its table rows.
        if (page == kHotkeysPage) {
            if (m_hooks.buildHotkeysPage) m_hooks.buildHotkeysPage(panel);
        } else {
            buildPage(panel, page);
        }
        for (const OptionControl& c : optionControls()) {
            if (c.page != page) continue;
            wxWindow* w = FindWindow(c.id);
            if (w == nullptr) continue;
            // Descriptions gathered while building are set only now, once every control on the
            // page exists.
            if (const auto d = m_descriptions.find(c.id); d != m_descriptions.end())
                setAccessibleDescription(w, d->second);
            if (const auto on = m_initial.checks.find(c.id); on != m_initial.checks.end())
                static_cast<wxCheckBox*>(w)->SetValue(on->second);
            if (const auto item = m_initial.choices.find(c.id); item != m_initial.choices.end())
                static_cast<wxChoice*>(w)->SetSelection(item->second);
            if (const auto text = m_initial.texts.find(c.id); text != m_initial.texts.end())
                static_cast<wxTextCtrl*>(w)->ChangeValue(wxString::FromUTF8(text->second));
        }
        // The page just built may hold the format and bitrate lists, so their rule is applied
        // again.
        applyBitrateRule();
        // Every page is sized again, because the page just built may need more room than the
        // others.
        fitPages();
    }

    // Each page as large as its controls need, but never taller than the screen leaves room for: the
    // rest scrolls, and a control that takes the focus is scrolled into view.
    void fitPages() {
        // GetFromWindow gives -1 when the window is on no display; max(0, ...) falls back to the
        // first display.
        const wxRect screen =
            wxDisplay(static_cast<unsigned>(std::max(0, wxDisplay::GetFromWindow(this)))).GetClientArea();
        // The tabs, the buttons, the margins and the title bar take about eight lines.
        const int room = std::max(screen.height - 8 * GetCharHeight(), 10 * GetCharHeight());
        // Room for a vertical scrollbar, taken as the width of two characters.
        const int scrollbar = textWidthInChars(this, 2);
        for (wxScrolledWindow* page : m_pages) {
            wxSize needed = page->GetSizer() ? page->GetSizer()->GetMinSize() : wxSize(0, 0);
            if (needed.y > room) {
                needed.y = room;
                // A page cut to the room it has gets wider by the scrollbar, so its controls are
                // not covered.
                needed.x += scrollbar;
            }
            page->SetMinSize(needed);
            refuseFocus(page);
        }
        // The dialog is sized again around the new page sizes.
        fitToContent(this);
    }

    void addDescription(int id, const std::string& text) {
        // Several descriptions for one control are joined with a space, for example a heading
        // followed by a note.
        std::string& d = m_descriptions[id];
        if (!d.empty()) d += ' ';
        d += text;
    }

    void fillDevices() {
        // -1 means no device was chosen, so the default is in use.
        const int current = m_actions.currentDevice();
        int shown = -1;
        for (const OptionDevice& device : m_actions.devices()) {
            const int line = m_devices->Append(wxString::FromUTF8(device.name));
            m_deviceIndices.push_back(device.index);
            // The line shown is the current device or, when none is chosen, the first device
            // marked default.
            if (device.index == current || (shown < 0 && current == -1 && device.isDefault)) shown = line;
        }
        if (shown >= 0) m_devices->SetSelection(shown);
        // What OK compares with: the device in use, shown as the default device when none is chosen.
        m_deviceAtOpen = current == -1 ? -1 : selectedDevice();
        m_shownAtOpen = shown;
    }

    int selectedDevice() const {
        if (m_devices == nullptr) return -1;
        const int line = m_devices->GetSelection();
        // With no line selected, the device at open is reported, which counts as no change.
        if (line < 0 || line >= static_cast<int>(m_deviceIndices.size())) return m_deviceAtOpen;
        // The line shown for "the default" stands for the default until the user picks another.
        if (m_deviceAtOpen == -1 && line == m_shownAtOpen) return -1;
        return m_deviceIndices[static_cast<std::size_t>(line)];
    }

    void applyBitrateRule() {
        auto* format = dynamic_cast<wxChoice*>(FindWindow(kFormatChoice));
        wxWindow* bitrate = FindWindow(kBitrateChoice);
        // The bitrate list is enabled only when bitrateApplies accepts the selected format's
        // index.
        if (format && bitrate) bitrate->Enable(bitrateApplies(format->GetSelection()));
    }

    void setText(int id, const std::string& text) {
        // Does nothing when the box does not exist, as on a page not yet built.
        if (auto* box = dynamic_cast<wxTextCtrl*>(FindWindow(id))) box->ChangeValue(wxString::FromUTF8(text));
    }
    std::string text(int id) const {
        auto* box = dynamic_cast<wxTextCtrl*>(FindWindow(id));
        return box ? utf8(box->GetValue()) : std::string();
    }

    void pickFolder(int box, const char* title) {
        // The picker opens at the folder now in the box.
        wxDirDialog picker(this, ui(title), wxString::FromUTF8(text(box)),
                           wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
        if (picker.ShowModal() == wxID_OK) setText(box, utf8(picker.GetPath()));
    }

    // Returns an empty string on Cancel; callers leave their box unchanged then.
    std::string pickFile(const char* title, const char* filter, const std::string& start) {
        wxFileDialog picker(this, ui(title), wxString::FromUTF8(start), wxEmptyString, ui(filter),
                            wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        return picker.ShowModal() == wxID_OK ? utf8(picker.GetPath()) : std::string();
    }

    void onButton(wxCommandEvent& e) {
        switch (e.GetId()) {
            case wxID_OK:
                // Ends the dialog without reading anything; runOptionsDialog reads the values
                // afterwards.
                EndModal(wxID_OK);
                return;
            case kRecordingBrowse:
                // 830 is the id of the recording folder box that the picker fills, as 980 below is
                // the downloads box and 620 the SoundFont box.
                pickFolder(830, "Select recording output folder");
                return;
            case kDownloadsBrowse:
                pickFolder(980, "Select downloads folder");
                return;
            case kSoundFontBrowse: {
                const std::string path =
                    pickFile("Select SoundFont file", "SoundFont Files (*.sf2;*.sf3;*.sfz)|*.sf2;*.sf3;*.sfz",
                             text(620));
                if (!path.empty()) setText(620, path);
                return;
            }
            case kImpulseButton:
                chooseImpulseResponse();
                return;
            case kClearCacheButton:
                // The hook receives the dialog, so the cache boxes it shows belong to the dialog
                // while it is open.
                if (m_hooks.clearVideoCache) m_hooks.clearVideoCache(this);
                return;
            case kResetOrderButton:
                m_actions.resetOrder();
                return;
            default:
                // Other buttons, Cancel among them, go on to wx's default handling.
                e.Skip();
        }
    }

    // Acts at once: the new response plays from now on and is kept in the record, whatever OK or
    // Cancel do later.
    void chooseImpulseResponse() {
        const std::string path = pickFile("Select Impulse Response file",
                                          "IR Files (*.wav;*.flac;*.ogg;*.mp3)|*.wav;*.flac;*.ogg;*.mp3",
                                          m_settings.dspEffects.convolutionIR);
        if (path.empty()) return;
        std::string error;
        // On failure loadImpulseResponse fills error, which is shown; the stored path stays as it
        // was.
        if (!m_actions.loadImpulseResponse(path, error)) {
            messageBox(error, Translate("Error"), wxOK | wxICON_ERROR, this);
            return;
        }
        m_settings.dspEffects.convolutionIR = path;
        // The shown name comes from fillOptions on the updated settings, so it is the name the
        // dialog would have opened with.
        setText(kImpulseName, fillOptions(m_settings).texts[kImpulseName]);
    }

    void onCharHook(wxKeyEvent& event) {
        const int key = event.GetKeyCode();
        const int mods = event.GetModifiers();
        // Modifiers are compared exactly, so Ctrl+Alt+Tab, for instance, is not taken.
        const bool ctrl = mods == wxMOD_CONTROL;
        const bool ctrlShift = mods == (wxMOD_CONTROL | wxMOD_SHIFT);
        if ((ctrl || ctrlShift) && key == WXK_TAB) {
            switchPage(ctrlShift ? -1 : 1);
            return;
        }
        if (ctrl && (key == WXK_PAGEDOWN || key == WXK_PAGEUP)) {
            switchPage(key == WXK_PAGEDOWN ? 1 : -1);
            return;
        }
        // Escape closes the dialog with Cancel only when no modifier is held.
        if (key == WXK_ESCAPE && mods == wxMOD_NONE) {
            EndModal(wxID_CANCEL);
            return;
        }
        event.Skip();
    }

    // The next or previous page, and the focus on its first control.
    void switchPage(int step) {
        const int count = static_cast<int>(m_book->GetPageCount());
        // Wraps around: with 13 pages, page 0 and a step of -1 give (0 - 1 + 13) % 13 = 12.
        const int page = (m_book->GetSelection() + step + count) % count;
        // The page is built before it is selected; the page-changed event that follows finds it
        // built and does nothing.
        showPage(page);
        m_book->SetSelection(static_cast<std::size_t>(page));
        focusFirstControl(page);
    }

  public:
    std::vector<TruncatedControl> audit() {
        // Every page is built, since only built pages can be measured.
        for (int page = 0; page < kOptionsPageCount; ++page) showPage(page);
        // Never shown, the dialog has no size of its own yet, and the toolkit gives notebook pages their
        // size only once it is on screen: give the dialog the size it would open with and each page the
        // notebook's area (a few pixels of frame more than a shown page has), so its controls get the
        // widths the sizers give them.
        SetSize(GetBestSize());
        Layout();
        const wxSize area = m_book->GetClientSize();
        std::vector<TruncatedControl> found;
        for (wxScrolledWindow* page : m_pages) {
            page->SetSize(area);
            page->FitInside();
            page->Layout();
            // Each page is measured after taking the notebook's client size.
            auditChildren(page, found);
        }
        return found;
    }

    void focusFirstControl(int page) {
        wxWindow* panel = m_book->GetPage(static_cast<std::size_t>(page));
        for (wxWindow* child : panel->GetChildren()) {
            // The first child, in creation order, that is shown, enabled and focusable; when a
            // page has none, the focus goes to the notebook.
            if (child->IsShown() && child->IsEnabled() && child->CanAcceptFocus()) {
                child->SetFocus();
                return;
            }
        }
        m_book->SetFocus();
    }

  private:
    void auditChildren(wxWindow* parent, std::vector<TruncatedControl>& found) {
        for (wxWindow* child : parent->GetChildren()) {
            // Children are checked before the window itself, so controls nested in rows are found
            // too.
            auditChildren(child, found);
            // Only static text, check boxes and buttons are measured, and only when they have a
            // label.
            const bool measured = dynamic_cast<wxStaticText*>(child) || dynamic_cast<wxCheckBox*>(child) ||
                                  dynamic_cast<wxButton*>(child);
            if (!measured || child->GetLabel().empty()) continue;
            const int needed = preferredWidth(child);
            const int has = child->GetSize().x;
            // A control is reported when its width is smaller than preferredWidth says its label
            // needs.
            if (has < needed)
                found.push_back({child->GetId(), utf8(child->GetClassInfo()->GetClassName()),
                                 utf8(static_cast<wxControl*>(child)->GetLabelText()), needed, has});
        }
    }

    AppSettings& m_settings;
    OptionsActions& m_actions;
    const OptionsHooks& m_hooks;
    wxNotebook* m_book = nullptr;
    std::vector<wxScrolledWindow*> m_pages;
    // Read and written only through showPage.
    std::vector<bool> m_built;  // per page: its controls exist
    OptionValues m_initial;
    wxChoice* m_devices = nullptr;
    // Device index for each line of m_devices, in the order they were appended.
    std::vector<int> m_deviceIndices;  // per line of the device list
    // The device in use when the dialog opened, -1 for the default.
    int m_deviceAtOpen = -1;
    // The line selected when the dialog opened, -1 if none.
    int m_shownAtOpen = -1;
    // Accessible descriptions by control id, built up by addDescription and set in showPage.
    std::map<int, std::string> m_descriptions;
};

}  // namespace

std::vector<TruncatedControl> auditOptionsLayout(wxWindow* parent, AppSettings& settings,
                                                 OptionsActions& actions, const OptionsHooks& hooks) {
    // The dialog is built and measured but never shown, and is destroyed on return.
    OptionsDialog dialog(parent, settings, actions, hooks);
    return dialog.audit();
}

bool runOptionsDialog(wxWindow* parent, AppSettings& settings, OptionsActions& actions,
                      const OptionsHooks& hooks) {
    OptionsDialog dialog(parent, settings, actions, hooks);
    // The first control of page 0 gets the focus before the dialog is shown.
    dialog.focusFirstControl(0);
    if (dialog.ShowModal() != wxID_OK) return false;
    // Read before hiding, while every built control still exists.
    const OptionValues values = dialog.values();
    dialog.Hide();
    const OkResult result = applyOptions(values, settings, actions);
    // The changes are already in effect; only saving them failed, and the error text is added when
    // there is one.
    if (!result.saved) {
        std::string text =
            Translate("The settings could not be saved. The changes stay in effect until Lirevo closes.");
        if (!result.saveError.empty()) text += "\n\n" + result.saveError;
        messageBox(text, Translate("Options"), wxOK | wxICON_WARNING, parent);
    }
    // True whenever OK was pressed, even if saving failed.
    return true;
}

}  // namespace lirevo
