/*
 * Builds the modal event editor as a two-column grid of labelled controls. It fills the controls
 * from the edited event, or from defaults for a new one, and saves through the Store on OK.
 * build() creates and lays out every control, names it for accessibility and binds its handlers.
 * showSource() swaps the file row and the station row as the source choice changes, and
 * fitDayRange() keeps the day within the chosen month. accept() checks the fields, converts the
 * local date and time, then adds or updates; only a successful save sets the id that
 * runScheduleEventDialog returns.
 */
#include "app/schedule_event_dialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/datetime.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include "app/content_size_wx.h"
#include "app/window_glue_gtk.h"
#include "common/text.h"
#include "scheduler/event_form.h"
#include "scheduler/schedule_rules.h"
#include "settings/localization.h"
#include "store/store.h"

namespace lirevo {
namespace {

// Our own ids stay out of wx's stock range (4999-5999).
enum {
    kDialogId = 880,
    kNameEdit = 881,
    kActionChoice = 882,
    kSourceChoice = 883,
    kFileEdit = 884,
    kBrowseButton = 885,
    kStationChoice = 886,
    kYearSpin = 887,
    kHourSpin = 888,
    kRepeatChoice = 889,
    kEnabledCheck = 890,
    kDurationEdit = 891,
    kStopChoice = 892,
    kMonthSpin = 893,
    kDaySpin = 894,
    kMinuteSpin = 895,
};

// Item lists in code order: the selected index is the stored code.
constexpr const char* kActionItems[] = {"Playback", "Recording", "Both"};
// The index of "Radio" is compared with ScheduleSource::RadioStation in showSource and accept, so
// the two must agree.
constexpr const char* kSourceItems[] = {"File", "Radio"};
// The selected index is stored as the event's repeatType.
constexpr const char* kRepeatItems[] = {"Once", "Daily", "Weekly", "Weekdays", "Weekends", "Monthly"};
// The selected index is stored as the event's stopAction.
constexpr const char* kStopItems[] = {"Both", "Playback only", "Recording only"};

// The patterns behind the browse dialog's "All Supported" filter, separated by semicolons as wx
// file dialog wildcards expect.
constexpr const char* kAudioPatterns =
    "*.mp3;*.wav;*.ogg;*.oga;*.flac;*.m4a;*.m4b;*.wma;*.aac;*.opus;*.aiff;*.ape;*.wv;*.mid;*.midi";

// Used to start a new event one hour after the current time.
constexpr int kSecondsPerHour = 3600;

// Translates a key and builds the wxString from UTF-8, so non-ASCII translations display intact.
wxString ui(const char* key) {
    return wxString::FromUTF8(Translate(key));
}

// The reverse of ui: control text back to UTF-8 for the checks and the store.
std::string utf8(const wxString& text) {
    return text.ToStdString(wxConvUTF8);
}

// N is deduced from the array, so the items appended and the range check come from the same list.
template <std::size_t N>
wxChoice* newChoice(wxWindow* parent, int id, const char* const (&items)[N], int code) {
    auto* choice = new wxChoice(parent, id);
    for (const char* item : items) choice->Append(ui(item));
    // A code the list does not know (a damaged row) shows the first item.
    choice->SetSelection(code >= 0 && code < static_cast<int>(N) ? code : 0);
    return choice;
}

class ScheduleEventDialog : public wxDialog {
  public:
    ScheduleEventDialog(wxWindow* parent, Store& store, const ScheduledEvent* editing,
                        const std::optional<std::string>& currentItem)
        : wxDialog(parent, kDialogId, ui(editing ? "Edit Scheduled Event" : "Add Scheduled Event"),
                   wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
          m_store(store),
          m_stations(store.listFavorites()) {
        if (editing) m_event = *editing;
        build(editing != nullptr, currentItem);
    }

    std::optional<std::int64_t> savedId() const { return m_savedId; }

  private:
    wxStaticText* label(const char* key) { return new wxStaticText(this, wxID_ANY, ui(key)); }

    // Right-aligned spin with arrow-key stepping. Example: the year spin (max 9999) is made 10
    // characters wide, and every other spin 7.
    wxSpinCtrl* spin(int id, int min, int max, int value) {
        auto* s = new wxSpinCtrl(this, id, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                 wxSP_ARROW_KEYS | wxALIGN_RIGHT, min, max, value);
        // Wide enough for its widest value and the arrows, in the user's text size.
        s->SetMinSize(wxSize(textWidthInChars(s, max >= 1000 ? 10 : 7), -1));
        return s;
    }

    void build(bool editing, const std::optional<std::string>& currentItem) {
        // A new event starts an hour from now; an edited one shows its own local time.
        const std::int64_t when =
            editing ? m_event.scheduledTime : static_cast<std::int64_t>(std::time(nullptr)) + kSecondsPerHour;
        // Falls back to 2000-01-01 00:00 when the time cannot be turned into a local date.
        const LocalDateTime local = localDateTimeOf(when).value_or(LocalDateTime{2000, 1, 1, 0, 0});

        m_name = new wxTextCtrl(this, kNameEdit, wxString::FromUTF8(editing ? m_event.name : std::string()));
        // The field itself refuses text past kEventNameMaxChars, so an over-long name never
        // reaches accept.
        m_name->SetMaxLength(kEventNameMaxChars);
        sizeFieldForText(m_name, 40);
        m_action = newChoice(this, kActionChoice, kActionItems, editing ? m_event.action : 0);
        m_source = newChoice(this, kSourceChoice, kSourceItems, editing ? m_event.sourceType : 0);
        // An edited file event shows its path, and an edited radio event an empty field. A new
        // event starts with the playlist's current item, or empty when there is none.
        const std::string file = editing ? (m_event.sourceType == 0 ? m_event.sourcePath : std::string())
                                         : currentItem.value_or(std::string());
        m_file = new wxTextCtrl(this, kFileEdit, wxString::FromUTF8(file));
        m_file->SetMaxLength(kEventFileMaxChars);
        sizeFieldForText(m_file, 40);
        m_browse =
            new wxButton(this, kBrowseButton, ui("..."), wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
        m_station = new wxChoice(this, kStationChoice);
        int stationLine = m_stations.empty() ? -1 : 0;
        for (std::size_t i = 0; i < m_stations.size(); ++i) {
            m_station->Append(wxString::FromUTF8(m_stations[i].name));
            if (editing && m_stations[i].id == m_event.radioStationId) stationLine = static_cast<int>(i);
        }
        if (stationLine >= 0) m_station->SetSelection(stationLine);
        // The year is clamped into the spin's own range of 1970 to 9999.
        m_year = spin(kYearSpin, 1970, 9999, std::clamp(local.year, 1970, 9999));
        m_month = spin(kMonthSpin, 1, 12, local.month);
        m_day = spin(kDaySpin, 1, 31, local.day);
        m_hour = spin(kHourSpin, 0, 23, local.hour);
        m_minute = spin(kMinuteSpin, 0, 59, local.minute);
        // Runs once all date spins hold the loaded values, so a loaded day is checked against its
        // own month right away.
        fitDayRange();
        m_repeat = newChoice(this, kRepeatChoice, kRepeatItems, editing ? m_event.repeatType : 0);
        m_enabled = new wxCheckBox(this, kEnabledCheck, ui("&Enabled"));
        m_enabled->SetValue(editing ? m_event.enabled : true);
        m_duration =
            new wxTextCtrl(this, kDurationEdit, wxString::Format("%d", editing ? m_event.duration : 0),
                           wxDefaultPosition, wxDefaultSize, 0, wxTextValidator(wxFILTER_DIGITS));
        m_duration->SetMaxLength(10);
        sizeFieldForText(m_duration, 8);
        m_stop = newChoice(this, kStopChoice, kStopItems, editing ? m_event.stopAction : 0);
        auto* ok = new wxButton(this, wxID_OK, ui("BTN_OK"));
        auto* cancel = new wxButton(this, wxID_CANCEL, ui("BTN_CANCEL"));
        ok->SetDefault();
        // Escape ends the dialog as Cancel, which leaves m_savedId empty.
        SetEscapeId(wxID_CANCEL);

        auto* grid = new wxFlexGridSizer(2, 6, 8);
        grid->AddGrowableCol(1, 1);
        // Each call adds one grid row. A null left side becomes a spacer, so the checkbox stays in
        // the right column. The right side may be a control or a nested row sizer, told apart by
        // dynamic_cast.
        const auto add = [grid](wxWindow* left, wxObject* right) {
            if (left) {
                grid->Add(left, 0, wxALIGN_CENTER_VERTICAL);
            } else {
                grid->AddSpacer(0);
            }
            if (auto* window = dynamic_cast<wxWindow*>(right)) grid->Add(window, 0, wxEXPAND);
            if (auto* sizer = dynamic_cast<wxSizer*>(right)) grid->Add(sizer, 0, wxEXPAND);
        };
        auto* fileRow = new wxBoxSizer(wxHORIZONTAL);
        fileRow->Add(m_file, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
        fileRow->Add(m_browse, 0, wxALIGN_CENTER_VERTICAL);
        auto* dateRow = new wxBoxSizer(wxHORIZONTAL);
        dateRow->Add(m_year, 0, wxRIGHT, 4);
        dateRow->Add(m_month, 0, wxRIGHT, 4);
        dateRow->Add(m_day, 0);
        auto* timeRow = new wxBoxSizer(wxHORIZONTAL);
        timeRow->Add(m_hour, 0, wxRIGHT, 4);
        timeRow->Add(m_minute, 0);
        auto* durationRow = new wxBoxSizer(wxHORIZONTAL);
        durationRow->Add(m_duration, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
        m_minutesText = newInfoText(this, Translate("minutes (0 = no limit)"));
        durationRow->Add(m_minutesText, 0, wxALIGN_CENTER_VERTICAL);

        // Both labels are kept as members so showSource can hide them along with their controls.
        m_fileLabel = label("&File:");
        m_stationLabel = label("Ra&dio:");
        add(label("&Name:"), m_name);
        add(label("&Action:"), m_action);
        add(label("&Source:"), m_source);
        add(m_fileLabel, fileRow);
        add(m_stationLabel, m_station);
        add(label("&Date:"), dateRow);
        add(label("&Time:"), timeRow);
        add(label("&Repeat:"), m_repeat);
        add(nullptr, m_enabled);
        add(label("D&uration:"), durationRow);
        add(label("S&top:"), m_stop);

        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        buttons->AddStretchSpacer();
        buttons->Add(ok, 0, wxRIGHT, 6);
        buttons->Add(cancel, 0);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(grid, 1, wxALL | wxEXPAND, 8);
        sizer->Add(buttons, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, 8);
        SetSizer(sizer);

        // Each control's accessible name is its label without the mnemonic. The date and time
        // spins add which part they are, for example "Date: month".
        setAccessibleName(m_name, withoutMnemonic(Translate("&Name:")));
        setAccessibleName(m_action, withoutMnemonic(Translate("&Action:")));
        setAccessibleName(m_source, withoutMnemonic(Translate("&Source:")));
        setAccessibleName(m_file, withoutMnemonic(Translate("&File:")));
        setAccessibleName(m_browse, Translate("Select Audio File"));
        setAccessibleName(m_station, withoutMnemonic(Translate("Ra&dio:")));
        const std::string date = withoutMnemonic(Translate("&Date:")) + " ";
        const std::string time = withoutMnemonic(Translate("&Time:")) + " ";
        setAccessibleName(m_year, date + Translate("year"));
        setAccessibleName(m_month, date + Translate("month"));
        setAccessibleName(m_day, date + Translate("day"));
        setAccessibleName(m_hour, time + Translate("hours"));
        setAccessibleName(m_minute, time + Translate("minutes"));
        setAccessibleName(m_repeat, withoutMnemonic(Translate("&Repeat:")));
        setAccessibleName(
            m_duration, withoutMnemonic(Translate("D&uration:")) + " " + Translate("minutes (0 = no limit)"));
        setAccessibleName(m_stop, withoutMnemonic(Translate("S&top:")));
        presentAsDialog(this);

        m_source->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { showSource(); });
        m_browse->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { browse(); });
        // Both year and month refit the day range, since February's length depends on the year.
        m_year->Bind(wxEVT_SPINCTRL, [this](wxSpinEvent&) { fitDayRange(); });
        m_month->Bind(wxEVT_SPINCTRL, [this](wxSpinEvent&) { fitDayRange(); });
        // OK runs accept directly and never skips the event, so the dialog stays open when a check
        // or the save fails; accept ends it itself.
        ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { accept(); });

        // Called last, so the first visible row matches the source loaded into m_source.
        showSource();
        m_name->SetFocus();
    }

    // The file field and its button while the source is a file, the station list while it is a station.
    void showSource() {
        // Any selection other than the radio index counts as a file source.
        const bool file = m_source->GetSelection() != static_cast<int>(ScheduleSource::RadioStation);
        m_fileLabel->Show(file);
        m_file->Show(file);
        m_browse->Show(file);
        m_stationLabel->Show(!file);
        m_station->Show(!file);
        Layout();
        // Layout and then fitToContent, so the dialog resizes to the rows left visible.
        fitToContent(this);
    }

    // The day goes no further than the month's last.
    void fitDayRange() {
        // wx months count from zero, hence the -1. Example: month 2 of 2023 gives 28 days, so a
        // day of 31 drops to 28 and the range becomes 1 to 28; in 2024 it is 29.
        const int days = wxDateTime::GetNumberOfDays(static_cast<wxDateTime::Month>(m_month->GetValue() - 1),
                                                     m_year->GetValue());
        // The value is lowered before SetRange narrows the range.
        if (m_day->GetValue() > days) m_day->SetValue(days);
        m_day->SetRange(1, days);
    }

    void browse() {
        // wx wildcard pairs, description|pattern, joined with "|".
        const wxString wildcard =
            ui("All Supported") + "|" + kAudioPatterns + "|" + ui("All Files (*.*)") + "|*";
        // The file dialog opens in the field's folder with its file name filled in; an empty field
        // gives an empty folder and name.
        const wxFileName current(m_file->GetValue());
        wxFileDialog dialog(this, ui("Select Audio File"), current.GetPath(), current.GetFullName(), wildcard,
                            wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        if (dialog.ShowModal() == wxID_OK) m_file->SetValue(dialog.GetPath());
        // Focus returns to the file field whether a file was picked or the dialog was cancelled.
        m_file->SetFocus();
    }

    void warn(EventFormProblem problem) {
        wxMessageBox(ui(eventFormProblemText(problem)), ui("Add Schedule"), wxOK | wxICON_WARNING, this);
        // Focus goes to the field the problem is about: the name, the station list, or the file
        // field for any other problem.
        wxWindow* field = problem == EventFormProblem::NoName      ? static_cast<wxWindow*>(m_name)
                          : problem == EventFormProblem::NoStation ? static_cast<wxWindow*>(m_station)
                                                                   : static_cast<wxWindow*>(m_file);
        field->SetFocus();
    }

    void accept() {
        // Only the fields checkEventForm reads are gathered before the check; the rest are read
        // once it passes.
        EventFormFields fields;
        fields.name = utf8(m_name->GetValue());
        fields.sourceType = m_source->GetSelection();
        fields.stationSelected = m_station->GetSelection() != wxNOT_FOUND;
        fields.file = utf8(m_file->GetValue());
        if (const EventFormProblem problem = checkEventForm(fields); problem != EventFormProblem::None) {
            warn(problem);
            return;
        }
        // Starts from the loaded event, so its id and any stored fields the form does not show are
        // kept.
        ScheduledEvent e = m_event;
        e.name = fields.name;
        e.action = m_action->GetSelection();
        e.sourceType = fields.sourceType;
        if (e.sourceType == static_cast<int>(ScheduleSource::RadioStation)) {
            // The address as it is now: the event keeps playing it if the favourite changes or goes.
            const FavoriteStation& station = m_stations[static_cast<std::size_t>(m_station->GetSelection())];
            e.sourcePath = station.url;
            e.radioStationId = station.id;
        } else {
            e.sourcePath = fields.file;
            // A file event carries station id 0.
            e.radioStationId = 0;
        }
        e.repeatType = m_repeat->GetSelection();
        e.enabled = m_enabled->GetValue();
        e.duration = durationFromText(utf8(m_duration->GetValue()));
        e.stopAction = m_stop->GetSelection();
        // If the date and time cannot be converted, nothing is saved and the failure box below is
        // shown.
        const std::optional<std::int64_t> time =
            timeOfLocal({m_year->GetValue(), m_month->GetValue(), m_day->GetValue(), m_hour->GetValue(),
                         m_minute->GetValue()});
        // A loaded event has a non-zero id; a new one keeps the default 0.
        const bool adding = m_event.id == 0;
        bool saved = false;
        if (time) {
            e.scheduledTime = *time;
            if (adding) {
                const std::int64_t id = m_store.addScheduledEvent(e);
                // addScheduledEvent signals failure with -1.
                saved = id != -1;
                if (saved) m_savedId = id;
            } else {
                saved = m_store.updateScheduledEvent(e.id, e);
                if (saved) m_savedId = e.id;
            }
        }
        if (!saved) {
            wxMessageBox(ui(adding ? "Failed to add scheduled event." : "Failed to update scheduled event."),
                         ui(adding ? "Add Schedule" : "Edit Schedule"), wxOK | wxICON_ERROR, this);
            return;
        }
        // Reached only after a successful save, so m_savedId is set whenever the dialog ends with
        // OK.
        EndModal(wxID_OK);
    }

    Store& m_store;
    std::vector<FavoriteStation> m_stations;  // the station list's lines
    ScheduledEvent m_event;                   // id 0 for a new event
    // Empty unless a save succeeded.
    std::optional<std::int64_t> m_savedId;
    wxTextCtrl* m_name = nullptr;
    wxChoice* m_action = nullptr;
    wxChoice* m_source = nullptr;
    wxStaticText* m_fileLabel = nullptr;
    wxTextCtrl* m_file = nullptr;
    wxButton* m_browse = nullptr;
    wxStaticText* m_stationLabel = nullptr;
    wxChoice* m_station = nullptr;
    wxSpinCtrl* m_year = nullptr;
    wxSpinCtrl* m_month = nullptr;
    wxSpinCtrl* m_day = nullptr;
    wxSpinCtrl* m_hour = nullptr;
    wxSpinCtrl* m_minute = nullptr;
    wxChoice* m_repeat = nullptr;
    wxCheckBox* m_enabled = nullptr;
    wxTextCtrl* m_duration = nullptr;
    wxStaticText* m_minutesText = nullptr;
    wxChoice* m_stop = nullptr;
};

}  // namespace

std::optional<std::int64_t> runScheduleEventDialog(wxWindow* parent, Store& store,
                                                   const ScheduledEvent* editing,
                                                   const std::optional<std::string>& currentItem) {
    ScheduleEventDialog dialog(parent, store, editing, currentItem);
    dialog.ShowModal();
    // ShowModal's result is not used; the saved id alone tells the caller whether anything was
    // stored.
    return dialog.savedId();
}

}  // namespace lirevo
