/*
 * Builds the modal Internet Radio dialog on a notebook with two pages: Favorites, backed by a
 * FavoritesModel over the store, and Search, which queries station directories. Searches and
 * stream address lookups run as jobs on RadioJobs. Each job holds the shared DialogLink: its
 * abandon flag stops the job's fetches after the dialog closes, and its weak reference lets the
 * answer, posted back through callOnMainWindow, reach searchDone or resolved only while the dialog
 * exists. A char hook takes page switching, Escape and the list keys before any control sees them.
 * m_busy lets only one job run at a time and holds the busy cursor while it runs.
 */
#include "app/radio_dialog.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/clipbrd.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include <chrono>
#include <utility>

#include "app/content_size_wx.h"
#include "app/main_frame.h"
#include "app/radio_favorites.h"
#include "app/speech_queue.h"
#include "app/station_dialog.h"
#include "app/window_glue_gtk.h"
#include "common/text.h"
#include "radio/station_search.h"
#include "radio/stream_resolution.h"
#include "radio/web_fetch.h"
#include "settings/localization.h"
#include "web/http_client.h"

namespace lirevo {

namespace {

enum {
    kDialogId = 850,
    kTabs = 851,
    kFavoritesList = 852,
    kAddButton = 853,
    kImportButton = 854,
    kSearchText = 855,
    kSearchButton = 856,
    kResultsList = 857,
    kAddToFavoritesButton = 858,
    kSourceChoice = 859,
    kExportButton = 863,
    kCountryCombo = 864,
    kCountryLabel = 865,
    kStationsLabel = 866,
};

// Limits the country and search fields as typed, and the text again when it is read for a query.
constexpr std::size_t kMaxSearchChars = 255;

// The order matters: runSearch casts the choice index straight to radio::StationSource, and
// applySourceRule takes index 0 as Radio Browser.
constexpr const char* kSourceNames[] = {"RadioBrowser", "TuneIn", "iHeartRadio"};
// Always the first entry of the country box; countryQuery reads it, translated or not, as no
// country.
constexpr const char* kAnyCountry = "(Any)";
constexpr const char* kFavoritesHelp = "Enter = play, Delete = remove, Escape = close";
constexpr const char* kSearchHelp = "Enter = play, Escape = close";

// GTK matches file name patterns with their letter case: each pattern is given in both.
constexpr const char* kImportPatterns[][2] = {
    {"Playlist Files", "*.m3u;*.M3U;*.m3u8;*.M3U8;*.pls;*.PLS"},
    {"M3U Playlists", "*.m3u;*.M3U;*.m3u8;*.M3U8"},
    {"PLS Playlists", "*.pls;*.PLS"},
};
constexpr const char* kExportPatterns[][2] = {
    {"M3U Playlist", "*.m3u;*.M3U"},
    {"All Files (*.*)", "*"},
};

wxString ui(std::string_view key) {
    return wxString::FromUTF8(Translate(key));
}

std::string utf8(const wxString& text) {
    return text.ToStdString(wxConvUTF8);
}

// Joins the pairs into a wxFileDialog wildcard of label|patterns entries with translated labels;
// kExportPatterns, for example, gives "M3U Playlist|*.m3u;*.M3U|All Files (*.*)|*".
template <std::size_t N>
wxString fileFilter(const char* const (&patterns)[N][2]) {
    wxString filter;
    for (std::size_t i = 0; i < N; ++i) {
        if (i) filter += "|";
        filter += ui(patterns[i][0]) + "|" + patterns[i][1];
    }
    return filter;
}

// Empty text is skipped, so callers can pass a model answer that is empty when nothing happened.
void speakNow(const std::string& text) {
    if (!text.empty()) speak(text, true);
}

// What to do with a result's stream address once it is known.
enum class StreamUse { Play, Copy, AddToFavorites };

// The dialog as the workers see it. The weak reference is set, read and cleared on the UI thread
// only (the dialog clears it as it closes, so a worker that drops the last reference later destroys
// an empty one); the flag stops the workers' fetches once the dialog has closed.
struct DialogLink {
    wxWeakRef<wxDialog> dialog;
    // Each job gets this flag as an aliasing shared_ptr into the link, so the whole link stays
    // alive for as long as any job holds its flag.
    std::atomic<bool> abandon{false};
};

class RadioDialog : public wxDialog {
  public:
    RadioDialog(wxWindow* parent, const RadioDialogContext& context)
        : wxDialog(parent, kDialogId, ui("Internet Radio"), wxDefaultPosition, wxDefaultSize,
                   wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
          m_context(context),
          m_favorites(context.store),
          m_link(std::make_shared<DialogLink>()) {
        // Workers' callbacks find the dialog only through this reference; it empties when the
        // dialog is destroyed or when the destructor releases it.
        m_link->dialog = this;
        m_tabs = new wxNotebook(this, kTabs);
        setAccessibleName(m_tabs, Translate("Internet Radio"));
        m_tabs->AddPage(buildFavoritesPage(), ui("Favorites"), true);
        m_tabs->AddPage(buildSearchPage(), ui("Search"), false);
        auto* close = new wxButton(this, wxID_CANCEL, ui("BTN_CLOSE"));
        // Escape and the Close button both end the modal loop with wxID_CANCEL.
        SetEscapeId(wxID_CANCEL);

        auto* bottom = new wxBoxSizer(wxHORIZONTAL);
        bottom->AddStretchSpacer();
        bottom->Add(close, 0);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(m_tabs, 1, wxALL | wxEXPAND, 7);
        sizer->Add(bottom, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, 7);
        SetSizer(sizer);
        fitToContent(this);

        presentAsDialog(this, Translate(kFavoritesHelp));
        // Every control of the dialog, the lists included, hears the page keys before it.
        Bind(wxEVT_CHAR_HOOK, &RadioDialog::onCharHook, this);

        // The country box is filled or its loading started before favorites are read from the
        // store, listed and focused.
        startCountryList();
        m_favorites.reload();
        fillFavorites();
        m_favoritesList->SetFocus();
    }

    ~RadioDialog() override {
        // Running fetches are stopped and the weak reference emptied first; a callback already
        // queued then finds no dialog and does nothing.
        m_link->abandon.store(true);
        m_link->dialog.Release();
        // The listener outlives the dialog, and its callback captures this, so the callback is
        // cleared.
        if (m_context.countryListener) m_context.countryListener->arrived = nullptr;
        // A job still running at close never reaches searchDone or resolved, so the busy cursor it
        // started is ended here.
        if (m_busy) wxEndBusyCursor();
    }

  private:
    wxPanel* buildFavoritesPage() {
        auto* page = new wxPanel(m_tabs);
        m_favoritesList =
            new wxListBox(page, kFavoritesList, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_SINGLE);
        sizeListForText(m_favoritesList, 40, 10);
        auto* add = new wxButton(page, kAddButton, ui("&Add..."));
        auto* importButton = new wxButton(page, kImportButton, ui("&Import..."));
        auto* exportButton = new wxButton(page, kExportButton, ui("&Export..."));
        wxStaticText* help = newInfoText(page, Translate(kFavoritesHelp));

        // The key hint on top, as in the program's other lists; the buttons under the list, on the right.
        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        buttons->AddStretchSpacer();
        buttons->Add(add, 0, wxRIGHT, 6);
        buttons->Add(importButton, 0, wxRIGHT, 6);
        buttons->Add(exportButton, 0);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(help, 0, wxLEFT | wxRIGHT | wxTOP, 7);
        sizer->Add(m_favoritesList, 1, wxALL | wxEXPAND, 7);
        sizer->Add(buttons, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, 7);
        page->SetSizer(sizer);

        setAccessibleName(m_favoritesList, Translate("Favorites"));
        setAccessibleDescription(m_favoritesList, Translate(kFavoritesHelp));
        focusListItself(m_favoritesList);

        m_favoritesList->Bind(
            wxEVT_LISTBOX, [this](wxCommandEvent&) { m_favorites.select(m_favoritesList->GetSelection()); });
        m_favoritesList->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { playFavorite(); });
        add->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { addStation(); });
        importButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { importStations(); });
        exportButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { exportStations(); });
        return page;
    }

    wxPanel* buildSearchPage() {
        auto* page = new wxPanel(m_tabs);
        const std::string sourceLabelText = Translate("&Source:");
        auto* sourceLabel = new wxStaticText(page, wxID_ANY, wxString::FromUTF8(sourceLabelText));
        m_source = new wxChoice(page, kSourceChoice);
        // Source names are shown as they are, without translation.
        for (const char* name : kSourceNames) m_source->Append(name);
        m_source->SetSelection(0);
        const std::string countryLabelText = Translate("Co&untry:");
        m_countryLabel = new wxStaticText(page, kCountryLabel, wxString::FromUTF8(countryLabelText));
        m_country = new wxComboBox(page, kCountryCombo);
        m_country->SetMinSize(wxSize(textWidthInChars(m_country, 18), -1));
        m_country->SetMaxLength(kMaxSearchChars);
        // The box starts with only "(Any)"; startCountryList adds the names once they are known.
        fillCountries({});
        m_searchText = new wxTextCtrl(page, kSearchText);
        m_searchText->SetMaxLength(kMaxSearchChars);
        sizeFieldForText(m_searchText, 30);
        auto* search = new wxButton(page, kSearchButton, ui("&Search"));
        const std::string stationsLabelText = Translate("S&tations:");
        auto* stationsLabel = new wxStaticText(page, kStationsLabel, wxString::FromUTF8(stationsLabelText));
        m_results =
            new wxListBox(page, kResultsList, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_SINGLE);
        sizeListForText(m_results, 40, 8);
        auto* addToFavorites = new wxButton(page, kAddToFavoritesButton, ui("Add to &Favorites"));
        wxStaticText* help = newInfoText(page, Translate(kSearchHelp));

        auto* top = new wxBoxSizer(wxHORIZONTAL);
        top->Add(sourceLabel, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
        top->Add(m_source, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 12);
        top->Add(m_countryLabel, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
        top->Add(m_country, 1, wxALIGN_CENTER_VERTICAL);
        auto* query = new wxBoxSizer(wxHORIZONTAL);
        query->Add(m_searchText, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
        query->Add(search, 0, wxALIGN_CENTER_VERTICAL);
        auto* bottom = new wxBoxSizer(wxHORIZONTAL);
        bottom->AddStretchSpacer();
        bottom->Add(addToFavorites, 0);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(help, 0, wxLEFT | wxRIGHT | wxTOP, 7);
        sizer->Add(top, 0, wxALL | wxEXPAND, 7);
        sizer->Add(query, 0, wxLEFT | wxRIGHT | wxEXPAND, 7);
        sizer->Add(stationsLabel, 0, wxLEFT | wxRIGHT | wxTOP, 7);
        sizer->Add(m_results, 1, wxLEFT | wxRIGHT | wxEXPAND, 7);
        sizer->Add(bottom, 0, wxALL | wxEXPAND, 7);
        page->SetSizer(sizer);
        m_searchPage = page;

        setAccessibleName(m_source, withoutMnemonic(sourceLabelText));
        setAccessibleName(m_country, withoutMnemonic(countryLabelText));
        setAccessibleName(m_searchText, Translate("Search"));
        setAccessibleDescription(m_searchText, Translate(kSearchHelp));
        setAccessibleName(m_results, withoutMnemonic(stationsLabelText));
        setAccessibleDescription(m_results, Translate(kSearchHelp));
        focusListItself(m_results);

        m_source->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { applySourceRule(); });
        search->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { runSearch(); });
        m_results->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { useResult(StreamUse::Play); });
        addToFavorites->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { useResult(StreamUse::AddToFavorites); });
        return page;
    }

    // The country is asked of Radio Browser only.
    void applySourceRule() {
        // Index 0 is Radio Browser, following the order of kSourceNames.
        const bool radioBrowser = m_source->GetSelection() == 0;
        m_countryLabel->Show(radioBrowser);
        m_country->Show(radioBrowser);
        // Lays out again so that the row closes up or reopens the space of the hidden controls.
        m_searchPage->Layout();
    }

    void onCharHook(wxKeyEvent& event) {
        const int key = event.GetKeyCode();
        // Modifiers must match exactly: Ctrl with Shift is not ctrl here, so each combination is
        // tested on its own.
        const bool ctrl = event.GetModifiers() == wxMOD_CONTROL;
        const bool ctrlShift = event.GetModifiers() == (wxMOD_CONTROL | wxMOD_SHIFT);
        if ((ctrl || ctrlShift) && key == WXK_TAB) {
            switchPage(ctrlShift ? -1 : 1);
            return;
        }
        if (ctrl && (key == WXK_PAGEDOWN || key == WXK_PAGEUP)) {
            switchPage(key == WXK_PAGEDOWN ? 1 : -1);
            return;
        }
        // Escape with any modifier held falls through to the controls.
        if (key == WXK_ESCAPE && event.GetModifiers() == wxMOD_NONE) {
            EndModal(wxID_CANCEL);
            return;
        }
        const bool enter = key == WXK_RETURN || key == WXK_NUMPAD_ENTER;
        wxWindow* focus = FindFocus();
        // Keys the favorites list does not take go on to the tests below.
        if (focus == m_favoritesList && onFavoritesKey(key, event.GetModifiers(), enter)) return;
        if (focus == m_results && event.GetModifiers() == wxMOD_NONE && enter) {
            useResult(StreamUse::Play);
            return;
        }
        if (focus == m_results && ctrl && key == 'C') {
            useResult(StreamUse::Copy);
            return;
        }
        // Enter after typing a country searches as well.
        if ((focus == m_searchText || focus == m_country) && event.GetModifiers() == wxMOD_NONE && enter) {
            runSearch();
            return;
        }
        // Unhandled keys go on to the focused control as usual.
        event.Skip();
    }

    bool onFavoritesKey(int key, int modifiers, bool enter) {
        if (modifiers == wxMOD_NONE) {
            if (enter) {
                playFavorite();
            } else if (key == WXK_DELETE || key == WXK_NUMPAD_DELETE) {
                removeFavorite();
            } else if (key == WXK_F2) {
                editFavorite();
            } else {
                return false;
            }
            return true;
        }
        // Only Ctrl alone reaches the tests below; with Shift or Alt added, nothing is handled
        // here.
        if (modifiers != wxMOD_CONTROL) return false;
        if (key == WXK_UP || key == WXK_NUMPAD_UP || key == WXK_DOWN || key == WXK_NUMPAD_DOWN) {
            // The model is given the list's selection first, so the move applies to the line the
            // list shows.
            syncFavoriteSelection();
            const int direction = key == WXK_UP || key == WXK_NUMPAD_UP ? -1 : 1;
            const std::string said = m_favorites.moveSelected(direction);
            // An empty answer means nothing moved, so the list is rebuilt only after a move, and
            // fillFavorites reselects the moved line from the model.
            if (!said.empty()) fillFavorites();
            speakNow(said);
            return true;
        }
        if (key == 'C') {
            syncFavoriteSelection();
            const std::string url = m_favorites.playUrl();
            // Nothing is said when no station is selected or the clipboard could not take the
            // text.
            if (!url.empty() && copyText(url)) speakNow(Translate("URL copied"));
            return true;
        }
        return false;
    }

    // Ctrl+Tab and the others: the next or previous page, and the focus on its main control.
    void switchPage(int step) {
        const int count = static_cast<int>(m_tabs->GetPageCount());
        // Adding count before the modulo keeps the index positive: with 2 pages, stepping back
        // from page 0 gives (0 - 1 + 2) % 2 = 1.
        const int page = (m_tabs->GetSelection() + step + count) % count;
        m_tabs->SetSelection(static_cast<std::size_t>(page));
        // The dialog's help text follows the page shown.
        presentAsDialog(this, Translate(page == 0 ? kFavoritesHelp : kSearchHelp));
        if (page == 0) {
            m_favoritesList->SetFocus();
        } else {
            // The country row is brought in line with the chosen source each time the Search page
            // shows.
            applySourceRule();
            m_searchText->SetFocus();
        }
    }

    // ---- Favorites ----

    void fillFavorites() {
        wxArrayString lines;
        for (const std::string& line : m_favorites.lines()) lines.Add(wxString::FromUTF8(line));
        m_favoritesList->Set(lines);
        // A negative model selection leaves the rebuilt list with no line selected.
        if (m_favorites.selection() >= 0) m_favoritesList->SetSelection(m_favorites.selection());
    }

    void syncFavoriteSelection() { m_favorites.select(m_favoritesList->GetSelection()); }

    void playFavorite() {
        syncFavoriteSelection();
        const std::string url = m_favorites.playUrl();
        // Nothing plays when no station is selected or no play callback was given.
        if (!url.empty() && m_context.play) m_context.play(url);
    }

    void removeFavorite() {
        syncFavoriteSelection();
        // An empty answer means nothing was removed, so the list is left as it was.
        const std::string said = m_favorites.removeSelected();
        if (said.empty()) return;
        fillFavorites();
        speakNow(said);
    }

    void editFavorite() {
        syncFavoriteSelection();
        const auto station = m_favorites.selected();
        if (!station) return;
        const auto fields =
            runStationDialog(this, StationDialogMode::Edit, {station->name, station->url}, nullptr);
        if (fields) {
            const std::string said = m_favorites.edit(fields->name, fields->url);
            if (!said.empty()) fillFavorites();
            speakNow(said);
        }
        m_favoritesList->SetFocus();
    }

    void addStation() {
        StationFields prefill;
        // The playlist's current item is offered only when it is a stream address.
        if (m_context.currentItem && isStreamAddress(*m_context.currentItem))
            prefill.url = *m_context.currentItem;
        const auto added =
            runStationDialog(this, StationDialogMode::Add, prefill,
                             [this](const StationFields& f) { return m_favorites.add(f.name, f.url); });
        if (!added) return;
        fillFavorites();
        m_favoritesList->SetFocus();
        speakNow(Translate("Station added"));
    }

    void importStations() {
        wxFileDialog dialog(this, wxFileSelectorPromptStr, wxEmptyString, wxEmptyString,
                            fileFilter(kImportPatterns), wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        if (dialog.ShowModal() != wxID_OK) return;
        // The list is refilled whatever the outcome, and the model's answer is spoken.
        const std::string said = m_favorites.importFile(utf8(dialog.GetPath()));
        fillFavorites();
        m_favoritesList->SetFocus();
        speakNow(said);
    }

    void exportStations() {
        // The model can refuse the export; its reason is spoken and no file dialog opens.
        const std::string refusal = m_favorites.exportRefusal();
        if (!refusal.empty()) {
            speakNow(refusal);
            return;
        }
        wxFileDialog dialog(this, wxFileSelectorPromptStr, wxEmptyString, "radio_favorites.m3u",
                            fileFilter(kExportPatterns), wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
        if (dialog.ShowModal() != wxID_OK) return;
        std::string path = utf8(dialog.GetPath());
        // A name without a dot gets .m3u: "radio" becomes "radio.m3u", while "radio.txt" is kept
        // as typed.
        if (fileNameOf(path).find('.') == std::string::npos) path += ".m3u";
        m_favoritesList->SetFocus();
        speakNow(m_favorites.exportFile(path));
    }

    static bool copyText(const std::string& text) {
        if (!wxTheClipboard->Open()) return false;
        // Flush asks the system clipboard to keep the text after the program exits.
        const bool copied = wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(text)));
        wxTheClipboard->Flush();
        wxTheClipboard->Close();
        return copied;
    }

    // ---- Country list ----

    void startCountryList() {
        radio::CountryList& countries = m_context.countries;
        // Names loaded during an earlier opening of the dialog are used at once.
        if (countries.loaded()) {
            fillCountries(countries.names());
            return;
        }
        // Without a listener, the list is neither started nor waited for.
        if (!m_context.countryListener) return;
        // The callback captures this, and the destructor clears it, so an arrival after the dialog
        // has closed does nothing.
        m_context.countryListener->arrived = [this] {
            if (m_context.countries.loaded()) fillCountries(m_context.countries.names());
        };
        // The worker's completion callback holds the listener rather than the dialog, so it may
        // fire after the dialog is gone; callOnMainWindow brings it to the UI thread, where
        // arrived is read.
        std::shared_ptr<CountryListListener> listener = m_context.countryListener;
        countries.startOnce(m_context.hosts, [listener] {
            callOnMainWindow([listener] {
                if (listener->arrived) listener->arrived();
            });
        });
    }

    // "(Any)" and the names; what was typed or chosen stays, else "(Any)" is chosen.
    void fillCountries(const std::vector<std::string>& names) {
        // Set clears the box, so the typed or chosen text is kept here and put back with
        // ChangeValue, which sends no text event.
        const wxString kept = m_country->GetValue();
        wxArrayString items;
        items.Add(ui(kAnyCountry));
        for (const std::string& name : names) items.Add(wxString::FromUTF8(name));
        m_country->Set(items);
        if (kept.empty()) {
            m_country->SetSelection(0);
        } else {
            m_country->ChangeValue(kept);
        }
    }

    std::string countryQuery() const {
        const std::string text = truncateUtf8(utf8(m_country->GetValue()), kMaxSearchChars);
        // Both the translated and the untranslated "(Any)" mean no country filter; the text is
        // truncated before it is compared.
        return text == Translate(kAnyCountry) || text == kAnyCountry ? std::string() : text;
    }

    // ---- Search ----

    void setBusy(bool busy) {
        // Begin and end calls stay paired: wxBeginBusyCursor nests, and the flag allows one begin
        // per end.
        if (busy == m_busy) return;
        m_busy = busy;
        if (busy) {
            wxBeginBusyCursor();
        } else {
            wxEndBusyCursor();
        }
    }

    void runSearch() {
        // One job at a time: a search asked for while another job runs is dropped without a word.
        if (m_busy) return;
        applySourceRule();
        radio::StationQuery query;
        query.source = static_cast<radio::StationSource>(m_source->GetSelection());
        query.words = truncateUtf8(utf8(m_searchText->GetValue()), kMaxSearchChars);
        // A country is sent only to Radio Browser; for the other sources the field is ignored.
        if (query.source == radio::StationSource::RadioBrowser) query.country = countryQuery();
        // Words or a country are needed; a country alone is a valid Radio Browser search.
        if (query.words.empty() && query.country.empty()) {
            speakNow(Translate("Enter a search term"));
            return;
        }
        // The old results are dropped at once, so the list shows nothing from the previous search
        // while this one runs.
        m_resultsFound.clear();
        m_results->Clear();
        speakNow(Translate("Searching"));
        setBusy(true);
        std::shared_ptr<DialogLink> link = m_link;
        const radio::DirectoryHosts hosts = m_context.hosts;
        // On a worker, the fetch stops at kSearchDeadline or as soon as abandon is set, and it
        // caps each answer at kDirectoryAnswerCap.
        m_context.jobs.start(std::shared_ptr<std::atomic<bool>>(link, &link->abandon), [link, hosts,
                                                                                        query]() mutable {
            const auto fetch = radio::makeWebFetch(std::chrono::steady_clock::now() + radio::kSearchDeadline,
                                                   link->abandon, web::kDirectoryAnswerCap);
            auto found = radio::searchStations(query, hosts, fetch);
            // The results are carried back to the UI thread, and they reach searchDone only if the
            // weak reference still holds the dialog.
            callOnMainWindow([link = std::move(link), found = std::move(found)]() mutable {
                if (auto* dialog = static_cast<RadioDialog*>(link->dialog.get()))
                    dialog->searchDone(std::move(found));
            });
        });
    }

    void searchDone(std::vector<radio::StationResult> found) {
        // The busy state ends first, also when nothing was found.
        setBusy(false);
        m_resultsFound = std::move(found);
        if (m_resultsFound.empty()) {
            speakNow(Translate("No stations found"));
            return;
        }
        wxArrayString lines;
        for (const radio::StationResult& result : m_resultsFound)
            lines.Add(wxString::FromUTF8(radio::resultLine(result)));
        m_results->Set(lines);
        // The count replaces %d in the translated text: 12 results give "Found 12 stations"; a
        // translation without %d is spoken as it stands.
        std::string said = Translate("Found %d stations");
        if (const auto at = said.find("%d"); at != std::string::npos)
            said.replace(at, 2, std::to_string(m_resultsFound.size()));
        speakNow(said);
        // The first result is selected and focused, so Enter plays it at once.
        m_results->SetSelection(0);
        m_results->SetFocus();
    }

    // Enter, a double click, Ctrl+C or "Add to Favorites" on a result: its stream address is found on
    // a worker, then used here.
    void useResult(StreamUse use) {
        const int index = m_results->GetSelection();
        // A missing or out-of-range selection does nothing; only the button speaks a hint.
        if (index < 0 || index >= static_cast<int>(m_resultsFound.size())) {
            if (use == StreamUse::AddToFavorites) speakNow(Translate("Select a station first"));
            return;
        }
        // This check comes after the selection test, so the button's hint is spoken even while a
        // job runs.
        if (m_busy) return;
        setBusy(true);
        std::shared_ptr<DialogLink> link = m_link;
        const radio::DirectoryHosts hosts = m_context.hosts;
        // The worker gets its own copy of the result, with the line index kept for placing the
        // menu later.
        const radio::StationResult result = m_resultsFound[static_cast<std::size_t>(index)];
        m_context.jobs.start(std::shared_ptr<std::atomic<bool>>(link, &link->abandon), [link, hosts, result,
                                                                                        use,
                                                                                        index]() mutable {
            const auto fetch = radio::makeWebFetch(std::chrono::steady_clock::now() + radio::kSearchDeadline,
                                                   link->abandon, web::kPlaylistAnswerCap);
            std::vector<radio::StreamChoice> choices;
            // A Radio Browser result gives at most one address; the other directories may give
            // several choices, each with an optional label.
            if (result.kind == radio::StationKind::RadioBrowser) {
                std::string url = radio::StreamUrlFor(result, hosts, fetch);
                if (!url.empty()) choices.push_back({std::move(url), {}});
            } else {
                choices = radio::StreamChoicesFor(result, hosts, fetch);
            }
            callOnMainWindow([link = std::move(link), result, choices = std::move(choices), use, index]() {
                if (auto* dialog = static_cast<RadioDialog*>(link->dialog.get()))
                    dialog->resolved(result, choices, use, index);
            });
        });
    }

    void resolved(const radio::StationResult& result, const std::vector<radio::StreamChoice>& choices,
                  StreamUse use, int line) {
        setBusy(false);
        // An empty choice list, whether the fetch failed or found nothing, is spoken as one
        // message.
        if (choices.empty()) {
            speakNow(Translate("Could not get stream URL"));
            return;
        }
        std::string url = choices.front().url;
        // With several streams, the user picks one from a menu placed at the result's line.
        if (choices.size() > 1) {
            url = chooseStream(choices, line);
            if (url.empty()) return;  // the menu was dismissed
        }
        switch (use) {
            case StreamUse::Play:
                if (m_context.play) m_context.play(url);
                break;
            case StreamUse::Copy:
                if (copyText(url)) speakNow(Translate("URL copied"));
                break;
            case StreamUse::AddToFavorites: {
                // The favorite takes its name from the search result and its address from the
                // stream chosen.
                const std::string said = m_favorites.addFromSearch(result.name, url);
                fillFavorites();
                speakNow(said);
                break;
            }
        }
    }

    // The streams of a result in a menu at its line; "" when the menu is dismissed.
    std::string chooseStream(const std::vector<radio::StreamChoice>& choices, int line) {
        wxMenu menu;
        // Menu ids run from 1 to the number of choices; any other returned id, a dismissed menu
        // included, counts as no choice. With 3 choices, id 2 gives choices[1].
        constexpr int kFirstItem = 1;
        for (std::size_t i = 0; i < choices.size(); ++i) {
            // A choice without a label is shown by its address.
            const std::string& label = choices[i].label.empty() ? choices[i].url : choices[i].label;
            menu.Append(kFirstItem + static_cast<int>(i), wxString::FromUTF8(label));
        }
        preparePopupMenu(&menu, Translate("Streams"), menu.FindItemByPosition(0));
        const int chosen = m_results->GetPopupMenuSelectionFromUser(menu, lineOrigin(line));
        if (chosen < kFirstItem || chosen >= kFirstItem + static_cast<int>(choices.size())) return {};
        return choices[static_cast<std::size_t>(chosen - kFirstItem)].url;
    }

    // The top left of a line of the results list, found by asking the list which line is where.
    wxPoint lineOrigin(int line) const {
        const wxSize size = m_results->GetClientSize();
        for (int y = 0; y < size.y; y += 2) {
            if (m_results->HitTest(wxPoint(4, y)) == line) return {4, y};
        }
        return {4, 4};
    }

    // A copy of the context, but the store, jobs and country list in it are references to the
    // caller's objects.
    RadioDialogContext m_context;
    FavoritesModel m_favorites;
    // Shared with every job started; it outlives the dialog as long as a job holds it.
    std::shared_ptr<DialogLink> m_link;
    std::vector<radio::StationResult> m_resultsFound;
    // True while a search or stream lookup runs; it blocks new jobs and holds the busy cursor.
    bool m_busy = false;

    wxNotebook* m_tabs = nullptr;
    wxListBox* m_favoritesList = nullptr;
    wxPanel* m_searchPage = nullptr;
    wxChoice* m_source = nullptr;
    wxStaticText* m_countryLabel = nullptr;
    wxComboBox* m_country = nullptr;
    wxTextCtrl* m_searchText = nullptr;
    wxListBox* m_results = nullptr;
};  // namespace

}  // namespace

// The dialog lives on the stack; returning destroys it, and its destructor abandons any job still
// running.
void runRadioDialog(wxWindow* parent, const RadioDialogContext& context) {
    RadioDialog dialog(parent, context);
    dialog.ShowModal();
}

}  // namespace lirevo
