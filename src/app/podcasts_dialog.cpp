/*
 * Shows the user's podcast subscriptions and a search for new ones, on two notebook pages inside
 * one modal dialog. Feed loads, searches, previews, feeds added by URL, OPML imports and chapter
 * lists are fetched on workers through startRequest. Their answers come back to the UI thread and
 * are applied only while the dialog still exists and no newer request of the same kind has been
 * made. The shared DialogLink carries the dialog's weak reference and the abandon flag that the
 * destructor sets. Each change to the store is followed by reloadSubscriptions, which rebuilds the
 * list and its parallel vector from the store.
 */
#include "app/podcasts_dialog.h"

#include <wx/button.h>
#include <wx/dataview.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "app/content_size_wx.h"
#include "app/main_frame.h"
#include "app/speech_queue.h"
#include "app/tag_dialog.h"
#include "app/window_glue_gtk.h"
#include "common/atomic_file.h"
#include "common/text.h"
#include "podcasts/opml.h"
#include "settings/localization.h"

namespace lirevo {

namespace {

using podcasts::fillNumbers;
using podcasts::PodcastChapter;
using podcasts::PodcastEpisode;
using podcasts::PodcastSearchResult;

// Our own ids stay out of wx's stock range (4999-5999).
enum {
    kDialogId = 950,
    kTabs = 951,
    kSubscriptionsList = 952,
    kEpisodesList = 953,
    kDescriptionBox = 955,
    kRefreshButton = 956,
    kSearchText = 960,
    kSearchButton = 961,
    kResultsList = 962,
    kSubscribeButton = 963,
    kAddUrlButton = 964,
    kDownloadButton = 975,
    kImportButton = 976,
    kDownloadAllButton = 977,
    kExportButton = 978,
    kAddPodcastDialogId = 970,
    kFeedUrlEdit = 972,
    kUserNameEdit = 973,
    kPasswordEdit = 974,
};

// The search field refuses typing past this length, and runSearch cuts the text again with
// truncateUtf8 to the same limit.
constexpr std::size_t kMaxSearchChars = 255;
// Maximum lengths for the Add Podcast fields, set with SetMaxLength when the fields are built.
constexpr std::size_t kMaxFeedUrlChars = 511;
constexpr std::size_t kMaxLoginChars = 127;

// Used as the key for the dialog title, the notebook's accessible name and the caption of the
// cancel-downloads question.
constexpr const char* kTitle = "Podcasts";
// Each page's help appears in three places: as text on its page, as the accessible description of
// its lists, and, joined with kDownloadKeysHelp by withHints, as the dialog's description.
constexpr const char* kSubscriptionsHelp =
    "Enter = load/play, Delete = unsubscribe, F5 = refresh, Escape = close";
constexpr const char* kSearchHelp = "Enter = preview, Escape = close";
// These keys are checked in onCharHook before anything that depends on focus, so they work from
// both pages.
constexpr const char* kDownloadKeysHelp = "Ctrl+D = download progress, Ctrl+Shift+D = cancel downloads";

// GTK matches file name patterns with their letter case: each pattern is given in both.
constexpr const char* kImportPatterns[][2] = {
    {"OPML Files (*.opml;*.xml)", "*.opml;*.OPML;*.xml;*.XML"},
    {"All Files (*.*)", "*"},
};
// Only .opml is offered because exportOpml adds ".opml" to a name that has no dot.
constexpr const char* kExportPatterns[][2] = {
    {"OPML Files (*.opml)", "*.opml;*.OPML"},
    {"All Files (*.*)", "*"},
};

// Looks up the translation and converts the UTF-8 result to a wxString.
wxString ui(std::string_view key) {
    return wxString::FromUTF8(Translate(key));
}

// Converts wx text back to UTF-8 for the store, the fetchers and the file functions.
std::string utf8(const wxString& text) {
    return text.ToStdString(wxConvUTF8);
}

// Builds a wx filter string of label and pattern pairs joined by "|", translating the labels but
// not the patterns. For example, kExportPatterns gives "<translated OPML
// label>|*.opml;*.OPML|<translated All Files label>|*".
template <std::size_t N>
wxString fileFilter(const char* const (&patterns)[N][2]) {
    wxString filter;
    for (std::size_t i = 0; i < N; ++i) {
        if (i) filter += "|";
        filter += ui(patterns[i][0]) + "|" + patterns[i][1];
    }
    return filter;
}

// An empty text is never queued, so a download plan or status with nothing to say stays silent.
void speakNow(const std::string& text) {
    if (!text.empty()) speak(text, true);
}

// The page's help, then the download keys on a second line.
std::string withHints(const char* pageHelp) {
    return Translate(pageHelp) + "\n" + Translate(kDownloadKeysHelp);
}

// The Add Podcast dialog's answer. The credentials serve the one fetch that follows and are kept
// nowhere else.
struct FeedLogin {
    // The URL is trimmed of ASCII spaces when OK is pressed; the user name and password are kept
    // exactly as typed.
    std::string url;
    std::string userName;
    std::string password;
};

// Returns the login only when OK is pressed with a non-empty trimmed URL. Cancel, Escape or
// closing the window returns an empty optional.
std::optional<FeedLogin> runAddPodcastDialog(wxWindow* parent) {
    wxDialog dialog(parent, kAddPodcastDialogId, ui("Add Podcast"), wxDefaultPosition, wxDefaultSize,
                    wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    const std::string urlLabelText = Translate("Feed &URL:");
    const std::string userLabelText = Translate("&Username:");
    const std::string passwordLabelText = Translate("&Password:");
    auto* urlLabel = new wxStaticText(&dialog, wxID_ANY, wxString::FromUTF8(urlLabelText));
    auto* url = new wxTextCtrl(&dialog, kFeedUrlEdit);
    url->SetMaxLength(kMaxFeedUrlChars);
    sizeFieldForText(url, 45);
    const std::string example = Translate("https://example.com/feed.xml");
    wxStaticText* exampleText = newInfoText(&dialog, example);
    auto* userLabel = new wxStaticText(&dialog, wxID_ANY, wxString::FromUTF8(userLabelText));
    auto* user = new wxTextCtrl(&dialog, kUserNameEdit);
    user->SetMaxLength(kMaxLoginChars);
    sizeFieldForText(user, 30);
    auto* passwordLabel = new wxStaticText(&dialog, wxID_ANY, wxString::FromUTF8(passwordLabelText));
    auto* password = new wxTextCtrl(&dialog, kPasswordEdit, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                    wxTE_PASSWORD);
    password->SetMaxLength(kMaxLoginChars);
    sizeFieldForText(password, 30);
    const std::string loginHint = Translate("(Leave blank if feed doesn't require authentication)");
    // The example and the hint are shown as text and are also given together as the dialog's
    // description.
    wxStaticText* loginHintText = newInfoText(&dialog, loginHint);
    auto* ok = new wxButton(&dialog, wxID_OK, ui("BTN_OK"));
    auto* cancel = new wxButton(&dialog, wxID_CANCEL, ui("BTN_CANCEL"));
    // Because OK is the default button, Enter in a single-line field presses it.
    ok->SetDefault();

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    buttons->Add(ok, 0, wxRIGHT, 6);
    buttons->Add(cancel, 0);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(urlLabel, 0, wxLEFT | wxRIGHT | wxTOP, 8);
    sizer->Add(url, 0, wxLEFT | wxRIGHT | wxEXPAND, 8);
    sizer->Add(exampleText, 0, wxLEFT | wxRIGHT | wxTOP, 8);
    sizer->Add(userLabel, 0, wxLEFT | wxRIGHT | wxTOP, 8);
    sizer->Add(user, 0, wxLEFT | wxRIGHT | wxEXPAND, 8);
    sizer->Add(passwordLabel, 0, wxLEFT | wxRIGHT | wxTOP, 8);
    sizer->Add(password, 0, wxLEFT | wxRIGHT | wxEXPAND, 8);
    sizer->Add(loginHintText, 0, wxLEFT | wxRIGHT | wxTOP, 8);
    sizer->Add(buttons, 0, wxALL | wxEXPAND, 8);
    dialog.SetSizer(sizer);
    fitToContent(&dialog);

    // The screen reader names each field from its label without the "&" access-key marker.
    setAccessibleName(url, withoutMnemonic(urlLabelText));
    setAccessibleName(user, withoutMnemonic(userLabelText));
    setAccessibleName(password, withoutMnemonic(passwordLabelText));
    presentAsDialog(&dialog, example + "\n" + loginHint);

    // Only the OK handler sets this. The handler captures the locals by reference and can run only
    // during ShowModal, while they still exist.
    std::optional<FeedLogin> accepted;
    // This handler is bound on the button itself and does not Skip, so the dialog's stock OK
    // handling never runs. That lets an empty URL keep the dialog open.
    ok->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
        FeedLogin login{std::string(trimAscii(utf8(url->GetValue()))), utf8(user->GetValue()),
                        utf8(password->GetValue())};
        if (login.url.empty()) {
            wxMessageBox(ui("Please enter a feed URL."), ui("Add Podcast"), wxOK | wxICON_WARNING, &dialog);
            url->SetFocus();
            return;
        }
        accepted = std::move(login);
        dialog.EndModal(wxID_OK);
    });
    url->SetFocus();
    dialog.ShowModal();
    return accepted;
}

// The dialog as the workers see it. The weak reference is set, read and cleared on the UI thread
// only; the flag abandons the workers' fetches once the dialog has closed.
struct DialogLink {
    // Released in the destructor, so an answer that arrives after the dialog has closed finds it
    // null and is dropped.
    wxWeakRef<wxDialog> dialog;
    // Set by the destructor. Each worker job receives it, and so does each fetch through
    // HttpLimits::abandon.
    std::atomic<bool> abandon{false};
};

// Each kind of request applies only its latest answer: an answer to a request made before another of
// the same kind is dropped.
enum class Request : std::size_t { Load, Search, Preview, AddUrl, Import, Chapters, Count };

struct FeedAnswer {
    // The result returned by ParseFeed. On failure, the diagnostics are formatted into the failure
    // dialog.
    bool ok = false;
    std::string channelTitle;
    std::vector<PodcastEpisode> episodes;
    web::FetchDiagnostics diagnostics;
};

struct ImportAnswer {
    std::vector<podcasts::OpmlOutline> outlines;  // names filled from the feeds where the file had none
};

class PodcastsDialog : public wxDialog {
  public:
    // The order matters here. The link points at this dialog before any request can exist, and the
    // pages must be built before anything uses the control pointers they store in members.
    PodcastsDialog(wxWindow* parent, const PodcastsDialogContext& context)
        : wxDialog(parent, kDialogId, ui(kTitle), wxDefaultPosition, wxDefaultSize,
                   wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
          m_context(context),
          m_link(std::make_shared<DialogLink>()) {
        m_link->dialog = this;
        m_tabs = new wxNotebook(this, kTabs);
        setAccessibleName(m_tabs, Translate(kTitle));
        // Both pages are children of m_tabs, so the notebook must exist before they are built.
        // Only the Subscriptions page is selected at the start.
        m_tabs->AddPage(buildSubscriptionsPage(), ui("Subscriptions"), true);
        m_tabs->AddPage(buildSearchPage(), ui("Search"), false);
        auto* close = new wxButton(this, wxID_CANCEL, ui("BTN_CLOSE"));
        // Escape and the Close button both end the dialog with wxID_CANCEL; onCharHook also ends
        // it directly on a plain Escape.
        SetEscapeId(wxID_CANCEL);

        auto* bottom = new wxBoxSizer(wxHORIZONTAL);
        bottom->AddStretchSpacer();
        bottom->Add(close, 0);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(m_tabs, 1, wxALL | wxEXPAND, 7);
        sizer->Add(bottom, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, 7);
        SetSizer(sizer);
        fitToContent(this);

        presentAsDialog(this, withHints(kSubscriptionsHelp));
        Bind(wxEVT_CHAR_HOOK, &PodcastsDialog::onCharHook, this);
        // Changing the tab by mouse or keyboard updates the spoken description to match the new
        // page. Skip lets the notebook finish its own handling.
        m_tabs->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, [this](wxBookCtrlEvent& event) {
            presentAsDialog(this, withHints(event.GetSelection() == 0 ? kSubscriptionsHelp : kSearchHelp));
            event.Skip();
        });

        // Store ids start at 1 (subscribeToResult treats anything below 1 as a failure), so -1
        // matches nothing and the first subscription is selected.
        reloadSubscriptions(-1);
        m_subscriptionsList->SetFocus();
    }

    // Both steps run on the UI thread. The flag stops fetches that are still running, and the
    // released reference makes answers already queued for the UI thread find no dialog.
    ~PodcastsDialog() override {
        m_link->abandon.store(true);
        m_link->dialog.Release();
    }

  private:
    // ---- Building ----

    wxPanel* buildSubscriptionsPage() {
        auto* page = new wxPanel(m_tabs);
        wxStaticText* help = newInfoText(page, Translate(kSubscriptionsHelp));
        const std::string subscriptionsLabelText = Translate("&Subscriptions:");
        auto* subscriptionsLabel =
            new wxStaticText(page, wxID_ANY, wxString::FromUTF8(subscriptionsLabelText));
        m_subscriptionsList = new wxListBox(page, kSubscriptionsList, wxDefaultPosition, wxDefaultSize, 0,
                                            nullptr, wxLB_SINGLE);
        sizeListForText(m_subscriptionsList, 18, 6);
        const std::string episodesLabelText = Translate("&Episodes:");
        // wx would tie this label to the data view's scrolled wrapper, which the screen reader then
        // reads as an unnamed pane; the list is named through ATK and its access key is ours (onCharHook).
        wxStaticText* episodesLabel = newInfoText(page, episodesLabelText);
        // A native tree view: Orca reads its lines, Ctrl+arrows move the caret without selecting and
        // Ctrl+Space toggles the caret line's selection.
        m_episodesList = new wxDataViewListCtrl(page, kEpisodesList, wxDefaultPosition, wxDefaultSize,
                                                wxDV_MULTIPLE | wxDV_NO_HEADER);
        // One inert text column, 36 characters wide with no header, so each row is a single line
        // from podcasts::episodeLine.
        m_episodesList->AppendTextColumn(wxEmptyString, wxDATAVIEW_CELL_INERT,
                                         textWidthInChars(m_episodesList, 36));
        sizeListForText(m_episodesList, 36, 5);
        m_description = new wxTextCtrl(page, kDescriptionBox, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                       wxTE_MULTILINE | wxTE_READONLY);
        sizeFieldForText(m_description, 36, 3);
        auto* download = new wxButton(page, kDownloadButton, ui("&Download"));
        auto* downloadAll = new wxButton(page, kDownloadAllButton, ui("Download &All"));
        m_exportButton = new wxButton(page, kExportButton, ui("&Export OPML..."));
        auto* refresh = new wxButton(page, kRefreshButton, ui("&Refresh"));

        auto* left = new wxBoxSizer(wxVERTICAL);
        left->Add(subscriptionsLabel, 0, wxBOTTOM, 4);
        left->Add(m_subscriptionsList, 1, wxEXPAND);
        auto* right = new wxBoxSizer(wxVERTICAL);
        right->Add(episodesLabel, 0, wxBOTTOM, 4);
        // The episodes list and the description share the right column's extra height in the ratio
        // 55 to 45.
        right->Add(m_episodesList, 55, wxEXPAND | wxBOTTOM, 4);
        right->Add(m_description, 45, wxEXPAND);
        auto* lists = new wxBoxSizer(wxHORIZONTAL);
        // The subscriptions column gets one third of any extra width and the episodes column gets
        // two thirds.
        lists->Add(left, 1, wxEXPAND | wxRIGHT, 7);
        lists->Add(right, 2, wxEXPAND);
        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        // The stretch spacer keeps Export at the left and pushes the other buttons to the right.
        buttons->Add(m_exportButton, 0);
        buttons->AddStretchSpacer();
        buttons->Add(download, 0, wxRIGHT, 6);
        buttons->Add(downloadAll, 0, wxRIGHT, 6);
        buttons->Add(refresh, 0);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(help, 0, wxLEFT | wxRIGHT | wxTOP, 7);
        sizer->Add(lists, 1, wxALL | wxEXPAND, 7);
        sizer->Add(buttons, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, 7);
        page->SetSizer(sizer);

        setAccessibleName(m_subscriptionsList, withoutMnemonic(subscriptionsLabelText));
        setAccessibleDescription(m_subscriptionsList, Translate(kSubscriptionsHelp));
        focusListItself(m_subscriptionsList);
        setAccessibleName(m_episodesList, withoutMnemonic(episodesLabelText));
        setAccessibleDescription(m_episodesList, Translate(kSubscriptionsHelp));
        focusListItself(m_episodesList);
        setAccessibleName(m_description, Translate("Description"));

        m_subscriptionsList->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { loadSelected(false); });
        m_episodesList->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, [this](wxDataViewEvent&) { playCaretEpisode(); });
        // The selection event can arrive before the control has finished moving its caret, so
        // followCaret is deferred until the event has been handled.
        m_episodesList->Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, [this](wxDataViewEvent& event) {
            CallAfter([this] { followCaret(); });
            event.Skip();
        });
        // After the focus change has been handled, the text is left with no selection and the
        // caret at its start.
        m_description->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
            CallAfter([this] { m_description->SetSelection(0, 0); });
            event.Skip();
        });
        download->Bind(wxEVT_BUTTON,
                       [this](wxCommandEvent&) { downloadEpisodes(podcasts::DownloadChoice::Selected); });
        downloadAll->Bind(wxEVT_BUTTON,
                          [this](wxCommandEvent&) { downloadEpisodes(podcasts::DownloadChoice::All); });
        m_exportButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { exportOpml(); });
        // Refresh passes true, which keeps focus where it is and marks the subscription as updated
        // in the store if the load succeeds.
        refresh->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { loadSelected(true); });
        return page;
    }

    wxPanel* buildSearchPage() {
        auto* page = new wxPanel(m_tabs);
        wxStaticText* help = newInfoText(page, Translate(kSearchHelp));
        const std::string searchLabelText = Translate("&Search iTunes:");
        auto* searchLabel = new wxStaticText(page, wxID_ANY, wxString::FromUTF8(searchLabelText));
        m_searchText = new wxTextCtrl(page, kSearchText);
        m_searchText->SetMaxLength(kMaxSearchChars);
        sizeFieldForText(m_searchText, 30);
        auto* search = new wxButton(page, kSearchButton, ui("&Search"));
        const std::string resultsLabelText = Translate("R&esults:");
        auto* resultsLabel = new wxStaticText(page, wxID_ANY, wxString::FromUTF8(resultsLabelText));
        m_resultsList =
            new wxListBox(page, kResultsList, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_SINGLE);
        sizeListForText(m_resultsList, 40, 8);
        auto* subscribe = new wxButton(page, kSubscribeButton, ui("S&ubscribe"));
        auto* importButton = new wxButton(page, kImportButton, ui("&Import OPML..."));
        auto* addUrlButton = new wxButton(page, kAddUrlButton, ui("&Add URL..."));

        auto* query = new wxBoxSizer(wxHORIZONTAL);
        query->Add(searchLabel, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
        query->Add(m_searchText, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
        query->Add(search, 0, wxALIGN_CENTER_VERTICAL);
        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        buttons->AddStretchSpacer();
        buttons->Add(subscribe, 0, wxRIGHT, 6);
        buttons->Add(importButton, 0, wxRIGHT, 6);
        buttons->Add(addUrlButton, 0);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(help, 0, wxLEFT | wxRIGHT | wxTOP, 7);
        sizer->Add(query, 0, wxALL | wxEXPAND, 7);
        sizer->Add(resultsLabel, 0, wxLEFT | wxRIGHT, 7);
        sizer->Add(m_resultsList, 1, wxLEFT | wxRIGHT | wxEXPAND, 7);
        sizer->Add(buttons, 0, wxALL | wxEXPAND, 7);
        page->SetSizer(sizer);

        setAccessibleName(m_searchText, withoutMnemonic(searchLabelText));
        setAccessibleName(m_resultsList, withoutMnemonic(resultsLabelText));
        setAccessibleDescription(m_resultsList, Translate(kSearchHelp));
        focusListItself(m_resultsList);

        search->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { runSearch(); });
        // A double click subscribes to the result, while Enter in this list previews it (see
        // onCharHook).
        m_resultsList->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { subscribeToResult(); });
        subscribe->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { subscribeToResult(); });
        importButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { importOpml(); });
        addUrlButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { addUrl(); });
        return page;
    }

    // ---- Keys ----

    bool within(const wxWindow* control) const {
        // Walks up from the focused window to the dialog, so focus on an inner window of a control
        // counts as within that control. The data view needs this.
        for (const wxWindow* w = FindFocus(); w && w != this; w = w->GetParent()) {
            if (w == control) return true;
        }
        return false;
    }

    // Keys are checked in a fixed order: dialog-wide keys first (Escape, page switching, F5, the
    // download keys, the episodes access key), then keys that depend on which control has focus.
    void onCharHook(wxKeyEvent& event) {
        const int key = event.GetKeyCode();
        const int modifiers = event.GetModifiers();
        const bool ctrl = modifiers == wxMOD_CONTROL;
        const bool enter = modifiers == wxMOD_NONE && (key == WXK_RETURN || key == WXK_NUMPAD_ENTER);
        if (key == WXK_ESCAPE && modifiers == wxMOD_NONE) {
            EndModal(wxID_CANCEL);
            return;
        }
        if (ctrl && (key == WXK_PAGEDOWN || key == WXK_PAGEUP || key == WXK_NUMPAD_PAGEDOWN ||
                     key == WXK_NUMPAD_PAGEUP)) {
            switchPage(key == WXK_PAGEDOWN || key == WXK_NUMPAD_PAGEDOWN ? 1 : -1);
            return;
        }
        // F5 refreshes the selected subscription from either page, even when the Subscriptions
        // page is not the one shown.
        if (modifiers == wxMOD_NONE && key == WXK_F5) {
            loadSelected(true);
            return;
        }
        // The check requires exactly Ctrl, so Ctrl+Shift+D falls through to the cancel branch
        // below.
        if ((key == 'D' || key == 'd') && ctrl) {
            speakNow(podcasts::downloadStatusText(m_context.downloads.counts()));
            return;
        }
        if ((key == 'D' || key == 'd') && modifiers == (wxMOD_CONTROL | wxMOD_SHIFT)) {
            cancelDownloads();
            return;
        }
        // The episodes label's access key; pressed again it moves on to the button that shares it, as
        // GTK cycles through the controls of a shared access key.
        if (modifiers == wxMOD_ALT && m_tabs->GetSelection() == 0 && key == episodesAccessKey()) {
            if (within(m_episodesList)) {
                m_exportButton->SetFocus();
            } else {
                m_episodesList->SetFocus();
            }
            return;
        }
        if (within(m_subscriptionsList) && onSubscriptionsKey(key, modifiers, enter)) return;
        if (within(m_episodesList)) {
            if (enter) {
                playSelectedEpisodes();
                return;
            }
            // The tree view moves its caret itself; the description follows once it has.
            CallAfter([this] { followCaret(); });
        }
        if (within(m_resultsList) && enter) {
            previewResult();
            return;
        }
        if (within(m_searchText) && enter) {
            runSearch();
            return;
        }
        // Every other key goes on to the focused control and the dialog's own handling.
        event.Skip();
    }

    // The letter after the "&" of the translated episodes label, as a key code (upper case).
    static int episodesAccessKey() {
        const std::string label = Translate("&Episodes:");
        const std::size_t at = label.find('&');
        if (at == std::string::npos || at + 1 >= label.size()) return 0;
        const char c = label[at + 1];
        return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : static_cast<unsigned char>(c);
    }

    // Returns true when the key was handled, which stops onCharHook from passing it on.
    bool onSubscriptionsKey(int key, int modifiers, bool enter) {
        if (enter) {
            loadSelected(false);
            return true;
        }
        if (modifiers == wxMOD_NONE && (key == WXK_DELETE || key == WXK_NUMPAD_DELETE)) {
            unsubscribe();
            return true;
        }
        if (modifiers == wxMOD_CONTROL &&
            (key == WXK_UP || key == WXK_NUMPAD_UP || key == WXK_DOWN || key == WXK_NUMPAD_DOWN)) {
            moveSubscription(key == WXK_UP || key == WXK_NUMPAD_UP ? -1 : 1);
            return true;
        }
        return false;
    }

    // Adding count keeps the value non-negative before the modulo. With two pages, -1 from page 0
    // gives (0 - 1 + 2) % 2 = 1, and +1 from page 1 gives 0. Focus goes to the list on page 0 or
    // the search field on page 1.
    void switchPage(int step) {
        const int count = static_cast<int>(m_tabs->GetPageCount());
        const int page = (m_tabs->GetSelection() + step + count) % count;
        m_tabs->SetSelection(static_cast<std::size_t>(page));
        presentAsDialog(this, withHints(page == 0 ? kSubscriptionsHelp : kSearchHelp));
        if (page == 0) {
            m_subscriptionsList->SetFocus();
        } else {
            m_searchText->SetFocus();
        }
    }

    // ---- Workers ----

    // Runs work on a worker (it must not touch the dialog) and hands its answer to apply on the UI
    // thread, while the dialog is open and no later request of the same kind was made.
    template <class Answer>
    void startRequest(Request kind, std::function<Answer(const web::HttpLimits&)> work,
                      std::function<void(PodcastsDialog&, Answer)> apply) {
        // Each kind of request has its own counter. For example, if a first Load gets generation 1
        // and a second Load gets 2 before the first answers, the first answer finds m_latest = 2
        // and is dropped. Requests of other kinds are not affected.
        const std::size_t slot = static_cast<std::size_t>(kind);
        const std::uint64_t generation = ++m_latest[slot];
        std::shared_ptr<DialogLink> link = m_link;
        // The aliasing shared_ptr points at the flag but shares ownership of the link, so the
        // DialogLink outlives the dialog for as long as a job holds it.
        m_context.jobs.start(
            std::shared_ptr<std::atomic<bool>>(link, &link->abandon),
            [link, slot, generation, work = std::move(work), apply = std::move(apply)] {
                web::HttpLimits limits;
                limits.abandon = &link->abandon;
                // The work runs to the end even after the dialog closes; the abandon flag in
                // limits is what cuts the fetches short.
                Answer answer = work(limits);
                callOnMainWindow([link, slot, generation, apply, answer = std::move(answer)]() mutable {
                    // This runs on the UI thread, which is where the weak reference may be read.
                    // m_latest is read only after the dialog is known to exist.
                    auto* dialog = static_cast<PodcastsDialog*>(link->dialog.get());
                    if (!dialog || dialog->m_latest[slot] != generation) return;
                    apply(*dialog, std::move(answer));
                });
            });
    }

    // Returns work that owns copies of the URL and credentials. The credentials live only inside
    // this closure and the fetch it runs.
    static std::function<FeedAnswer(const web::HttpLimits&)> fetchFeed(std::string url,
                                                                       std::string userName = {},
                                                                       std::string password = {}) {
        return [url = std::move(url), userName = std::move(userName),
                password = std::move(password)](const web::HttpLimits& limits) {
            FeedAnswer answer;
            answer.ok = podcasts::ParseFeed(url, answer.channelTitle, answer.episodes, userName, password,
                                            &answer.diagnostics, limits);
            return answer;
        };
    }

    // ---- Subscriptions ----

    // Fills the list from the store and selects the subscription with this id (or the first).
    void reloadSubscriptions(std::int64_t selectId) {
        // m_subscriptions and the list lines stay parallel, so a list index is also an index into
        // the vector. If selectId is not found, the first line is selected; an empty store leaves
        // nothing selected.
        m_subscriptions = m_context.store.listSubscriptions();
        wxArrayString names;
        int select = m_subscriptions.empty() ? -1 : 0;
        for (std::size_t i = 0; i < m_subscriptions.size(); ++i) {
            names.Add(wxString::FromUTF8(m_subscriptions[i].name));
            if (m_subscriptions[i].id == selectId) select = static_cast<int>(i);
        }
        m_subscriptionsList->Set(names);
        if (select >= 0) m_subscriptionsList->SetSelection(select);
    }

    // The pointer goes into m_subscriptions and becomes invalid at the next reloadSubscriptions,
    // so callers copy the fields they need before they do anything else.
    const Subscription* selectedSubscription() const {
        const int index = m_subscriptionsList->GetSelection();
        if (index < 0 || index >= static_cast<int>(m_subscriptions.size())) return nullptr;
        return &m_subscriptions[static_cast<std::size_t>(index)];
    }

    // Enter or a double click (refresh false) loads and moves to the episodes; Refresh and F5 load
    // and mark the subscription as updated.
    void loadSelected(bool refresh) {
        const Subscription* subscription = selectedSubscription();
        if (!subscription) return;
        // The old episodes, description and feed name are cleared before the request, so the view
        // never shows one feed's episodes while another is loading, and downloads have nothing to
        // act on in between.
        m_episodes.clear();
        m_episodesList->DeleteAllItems();
        m_description->Clear();
        m_episodesFeedName.clear();
        m_lastCaret = -1;
        speakNow(Translate("Loading episodes"));
        // Id, name and URL are copied because the answer may arrive after the subscriptions have
        // been reloaded. The answer applies to the subscription it was requested for, even if the
        // selection has changed since.
        const std::int64_t id = subscription->id;
        const std::string name = subscription->name;
        const std::string url = subscription->feedUrl;
        if (!refresh) m_episodesList->SetFocus();
        startRequest<FeedAnswer>(Request::Load, fetchFeed(url),
                                 [id, name, url, refresh](PodcastsDialog& dialog, FeedAnswer answer) {
                                     dialog.episodesLoaded(id, name, url, refresh, std::move(answer));
                                 });
    }

    void episodesLoaded(std::int64_t id, const std::string& name, const std::string& url, bool refresh,
                        FeedAnswer answer) {
        // On failure the episodes stay empty, and the formatted fetch diagnostics are shown in a
        // dialog after the spoken message.
        if (!answer.ok) {
            speakNow(Translate("Failed to load episodes"));
            runTagDialog(this, Translate("Podcast Load Failed"),
                         podcasts::FormatFetchDiagnostics(url, answer.diagnostics));
            return;
        }
        if (refresh) m_context.store.touchSubscription(id);
        m_episodes = std::move(answer.episodes);
        m_episodesFeedName = name;
        std::vector<std::string> lines;
        lines.reserve(m_episodes.size());
        for (const PodcastEpisode& episode : m_episodes) lines.push_back(podcasts::episodeLine(episode));
        setDataViewLines(m_episodesList, lines);
        // The caret and selection are put on the first episode. An empty feed leaves both unset;
        // its description was already cleared in loadSelected.
        if (!m_episodes.empty()) {
            m_episodesList->UnselectAll();
            m_episodesList->SelectRow(0);
            m_episodesList->SetCurrentItem(m_episodesList->RowToItem(0));
        }
        // Resetting to -1 makes followCaret show the first row's description even if the caret row
        // matches the one last shown.
        m_lastCaret = -1;
        followCaret();
        speakNow(fillNumbers(Translate("%d episodes"), {static_cast<long long>(m_episodes.size())}));
    }

    void unsubscribe() {
        const Subscription* subscription = selectedSubscription();
        if (!subscription) return;
        const std::string question = Translate("Unsubscribe from \"") + subscription->name + "\"?";
        wxMessageDialog ask(this, wxString::FromUTF8(question), ui("Unsubscribe"),
                            wxYES_NO | wxICON_QUESTION);
        ask.SetYesNoLabels(ui("BTN_YES"), ui("BTN_NO"));
        // The id is copied before the modal question, while the selection still points at the
        // subscription being asked about.
        const std::int64_t id = subscription->id;
        if (ask.ShowModal() != wxID_YES) {
            m_subscriptionsList->SetFocus();
            return;
        }
        m_context.store.deleteSubscription(id);
        reloadSubscriptions(-1);
        m_subscriptionsList->SetFocus();
        speakNow(Translate("Unsubscribed"));
    }

    // Example: with [A, B, C] and B selected, step -1 swaps to [B, A, C] and says "B moved to
    // top". With step +1 the list becomes [A, C, B] and the message says "B moved below C". A move
    // past either end does nothing and says nothing.
    void moveSubscription(int step) {
        const int index = m_subscriptionsList->GetSelection();
        const int target = index + step;
        if (index < 0 || target < 0 || target >= static_cast<int>(m_subscriptions.size())) return;
        std::swap(m_subscriptions[static_cast<std::size_t>(index)],
                  m_subscriptions[static_cast<std::size_t>(target)]);
        m_context.store.saveSubscriptionOrder(m_subscriptions);
        // Copied by value because reloadSubscriptions replaces the vector that this element lives
        // in.
        const Subscription moved = m_subscriptions[static_cast<std::size_t>(target)];
        reloadSubscriptions(moved.id);
        const int now = m_subscriptionsList->GetSelection();
        if (now <= 0) {
            speakNow(moved.name + Translate(" moved to top"));
        } else {
            speakNow(moved.name + Translate(" moved below ") +
                     m_subscriptions[static_cast<std::size_t>(now - 1)].name);
        }
    }

    // ---- Episodes ----

    int caretRow() const {
        // -1 when the view has no current item, for example when the list is empty.
        const wxDataViewItem item = m_episodesList->GetCurrentItem();
        return item.IsOk() ? m_episodesList->ItemToRow(item) : -1;
    }

    // The description box shows the episode at the caret; called after anything that may move it.
    void followCaret() {
        const int row = caretRow();
        // Skipping when the caret has not moved keeps the user's reading position in the
        // description box.
        if (row == m_lastCaret) return;
        m_lastCaret = row;
        if (row < 0 || row >= static_cast<int>(m_episodes.size())) {
            m_description->Clear();
            return;
        }
        // ChangeValue sets the text without sending a text-change event. The caret and the view
        // are then put at the start so reading begins at the top.
        m_description->ChangeValue(wxString::FromUTF8(
            podcasts::HtmlToPlainText(m_episodes[static_cast<std::size_t>(row)].description)));
        m_description->SetInsertionPoint(0);
        m_description->ShowPosition(0);
    }

    std::vector<int> selectedRows() const {
        wxDataViewItemArray items;
        m_episodesList->GetSelections(items);
        std::vector<int> rows;
        for (const wxDataViewItem& item : items) {
            const int row = m_episodesList->ItemToRow(item);
            // Rows outside m_episodes are left out, and sorting makes the play order follow list
            // order rather than the order in which rows were selected.
            if (row >= 0 && row < static_cast<int>(m_episodes.size())) rows.push_back(row);
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    void playSelectedEpisodes() {
        const std::vector<int> rows = selectedRows();
        if (rows.empty()) return;
        std::vector<std::string> urls;
        for (const int row : rows) urls.push_back(m_episodes[static_cast<std::size_t>(row)].audioUrl);
        // Two or more episodes are said with their count; a single one just "Playing".
        const std::string said = urls.size() >= 2 ? fillNumbers(Translate("Playing %d episodes"),
                                                                {static_cast<long long>(urls.size())})
                                                  : Translate("Playing");
        // Only the first selected episode's chapters are fetched. If loading them fails, the list
        // comes back empty and playback goes ahead without chapters.
        const std::string chaptersUrl = m_episodes[static_cast<std::size_t>(rows.front())].chaptersUrl;
        if (chaptersUrl.empty()) {
            play(urls, {}, said);
            return;
        }
        // The chapters belong to the first item's open: they are read before it starts.
        startRequest<std::vector<PodcastChapter>>(
            Request::Chapters,
            [chaptersUrl](const web::HttpLimits& limits) {
                std::vector<PodcastChapter> chapters;
                if (!podcasts::LoadChapters(chaptersUrl, chapters, limits)) chapters.clear();
                return chapters;
            },
            [urls, said](PodcastsDialog& dialog, std::vector<PodcastChapter> chapters) {
                dialog.play(urls, chapters, said);
            });
    }

    // Activation plays only the caret row and never fetches chapters, unlike Enter, which plays
    // the whole selection.
    void playCaretEpisode() {
        const int row = caretRow();
        if (row < 0 || row >= static_cast<int>(m_episodes.size())) return;
        play({m_episodes[static_cast<std::size_t>(row)].audioUrl}, {}, Translate("Playing"));
    }

    void play(const std::vector<std::string>& urls, const std::vector<PodcastChapter>& chapters,
              const std::string& said) {
        // If no play hook is set, nothing is played.
        if (m_context.play) m_context.play(urls, chapters);
        speakNow(said);
    }

    // ---- Downloads ----

    void downloadEpisodes(podcasts::DownloadChoice choice) {
        // planDownloads picks the episodes, builds the requests and returns the text to speak.
        // Before any load, the feed name is "".
        podcasts::DownloadPlanInput input;
        input.choice = choice;
        input.episodes = &m_episodes;
        if (choice == podcasts::DownloadChoice::Selected) input.selected = selectedRows();
        input.settings = m_context.downloadsSettings;
        input.feedName = m_episodesFeedName;
        // The error_code overload returns false instead of throwing, so a path that cannot be
        // checked counts as absent.
        input.fileExists = [](const std::string& path) {
            std::error_code error;
            return std::filesystem::exists(path, error);
        };
        const podcasts::DownloadPlan plan = podcasts::planDownloads(input);
        m_context.downloads.EnqueueBatch(plan.requests);
        speakNow(plan.speech);
    }

    void cancelDownloads() {
        const podcasts::DownloadCounts counts = m_context.downloads.counts();
        // With nothing running or pending, the question box is never shown.
        if (counts.running + counts.pending == 0) {
            speakNow(Translate("No downloads"));
            return;
        }
        wxMessageDialog ask(this, ui("Cancel all downloads?"), ui(kTitle), wxYES_NO | wxICON_QUESTION);
        ask.SetYesNoLabels(ui("BTN_YES"), ui("BTN_NO"));
        if (ask.ShowModal() != wxID_YES) return;
        // The transfers remove their part files as they stop, within about a second.
        m_context.downloads.cancelWithoutWaiting();
        speakNow(Translate("Downloads cancelled"));
    }

    // ---- OPML ----

    void exportOpml() {
        if (m_subscriptions.empty()) {
            speakNow(Translate("No subscriptions to export"));
            return;
        }
        wxFileDialog dialog(this, ui("Export OPML"), wxEmptyString, "podcasts.opml",
                            fileFilter(kExportPatterns), wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
        if (dialog.ShowModal() != wxID_OK) return;
        std::string path = utf8(dialog.GetPath());
        // The chooser asked about the name as typed; a name we complete is asked about here.
        if (fileNameOf(path).find('.') == std::string::npos) {
            path += ".opml";
            std::error_code error;
            if (std::filesystem::exists(path, error) && !confirmReplace(path)) return;
        }
        // The text is built from m_subscriptions, which reloadSubscriptions keeps in the list's
        // order.
        const bool written = writeFileAtomically(path, podcasts::opmlDocument(m_subscriptions));
        speakNow(written ? fillNumbers(Translate("Exported %d subscriptions"),
                                       {static_cast<long long>(m_subscriptions.size())})
                         : Translate("Failed to create file"));
    }

    bool confirmReplace(const std::string& path) {
        std::string question = Translate("A file named \"%s\" already exists. Replace it?");
        // Only the first "%s" is replaced, and it is replaced by the file name alone, not the full
        // path.
        if (const std::size_t at = question.find("%s"); at != std::string::npos)
            question.replace(at, 2, fileNameOf(path));
        wxMessageDialog ask(this, wxString::FromUTF8(question), ui("Export OPML"),
                            wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION);
        ask.SetYesNoLabels(ui("BTN_YES"), ui("BTN_NO"));
        return ask.ShowModal() == wxID_YES;
    }

    void importOpml() {
        wxFileDialog dialog(this, ui("Import OPML"), wxEmptyString, wxEmptyString,
                            fileFilter(kImportPatterns), wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        if (dialog.ShowModal() != wxID_OK) return;
        const std::string path = utf8(dialog.GetPath());
        speakNow(Translate("Importing feeds"));
        // Reading the file and fetching the missing names both happen on a worker.
        startRequest<ImportAnswer>(
            Request::Import,
            [path](const web::HttpLimits& limits) {
                ImportAnswer answer;
                answer.outlines = podcasts::ReadOpmlFile(path);
                // A nameless outline takes its feed's title.
                for (podcasts::OpmlOutline& outline : answer.outlines) {
                    if (!outline.name.empty()) continue;
                    // Stops asking feeds for names once the dialog has closed; the outlines not
                    // yet reached keep empty names.
                    if (limits.abandon && limits.abandon->load()) break;
                    std::vector<PodcastEpisode> episodes;
                    // ParseFeed writes the channel title into the outline's name. A fetch that
                    // fails leaves the name empty, and imported later fills it with "Unknown
                    // Podcast".
                    podcasts::ParseFeed(outline.xmlUrl, outline.name, episodes, {}, {}, nullptr, limits);
                }
                return answer;
            },
            [](PodcastsDialog& dialog, ImportAnswer answer) { dialog.imported(answer); });
    }

    void imported(const ImportAnswer& answer) {
        if (answer.outlines.empty()) {
            speakNow(Translate("No feeds found in file"));
            return;
        }
        // One transaction: a failed import adds nothing.
        std::vector<podcasts::OpmlOutline> named = answer.outlines;
        for (podcasts::OpmlOutline& outline : named) {
            // A name that is still empty after the worker becomes "Unknown Podcast".
            if (outline.name.empty()) outline.name = Translate("Unknown Podcast");
        }
        const podcasts::OpmlImportCounts counts = podcasts::addOutlines(m_context.store, named);
        const long long added = counts.imported;
        const long long skipped = counts.skipped;
        // The selection goes back to the first subscription.
        reloadSubscriptions(-1);
        speakNow(skipped == 0 ? fillNumbers(Translate("Imported %d feeds"), {added})
                              : fillNumbers(Translate("Imported %d feeds, %d skipped"), {added, skipped}));
    }

    // ---- Search ----

    void runSearch() {
        const std::string terms = truncateUtf8(utf8(m_searchText->GetValue()), kMaxSearchChars);
        // Whitespace-only text starts no search and leaves the old results in place.
        if (trimAscii(terms).empty()) return;
        // Old results are cleared before the request, so a stale line cannot be subscribed to
        // while the search runs.
        m_results.clear();
        m_resultsList->Clear();
        speakNow(Translate("Searching"));
        const std::string host = m_context.searchHost;
        startRequest<std::vector<PodcastSearchResult>>(
            Request::Search,
            [host, terms](const web::HttpLimits& limits) {
                return podcasts::searchPodcasts(host, terms, limits);
            },
            [](PodcastsDialog& dialog, std::vector<PodcastSearchResult> results) {
                dialog.searchDone(std::move(results));
            });
    }

    void searchDone(std::vector<PodcastSearchResult> results) {
        m_results = std::move(results);
        // An empty answer leaves the cleared list empty and only says so.
        if (m_results.empty()) {
            speakNow(Translate("No results"));
            return;
        }
        wxArrayString lines;
        for (const PodcastSearchResult& result : m_results) {
            // Each line is "collection - artist", or just the collection name when there is no
            // artist.
            std::string line = result.collectionName;
            if (!result.artistName.empty()) line += " - " + result.artistName;
            lines.Add(wxString::FromUTF8(line));
        }
        m_resultsList->Set(lines);
        m_resultsList->SetSelection(0);
        m_resultsList->SetFocus();
        speakNow(fillNumbers(Translate("%d results"), {static_cast<long long>(m_results.size())}));
    }

    // Like selectedSubscription, this points into m_results and is valid only until the next
    // search replaces it.
    const PodcastSearchResult* selectedResult() const {
        const int index = m_resultsList->GetSelection();
        if (index < 0 || index >= static_cast<int>(m_results.size())) return nullptr;
        return &m_results[static_cast<std::size_t>(index)];
    }

    void previewResult() {
        const PodcastSearchResult* result = selectedResult();
        if (!result) return;
        speakNow(Translate("Loading preview"));
        // Plays the feed's first listed episode. A feed that gives no episodes, whether its fetch
        // failed or not, is reported as none found.
        startRequest<FeedAnswer>(
            Request::Preview, fetchFeed(result->feedUrl), [](PodcastsDialog& dialog, FeedAnswer answer) {
                if (answer.episodes.empty()) {
                    speakNow(Translate("No episodes found"));
                    return;
                }
                dialog.play({answer.episodes.front().audioUrl}, {}, Translate("Playing"));
            });
    }

    void subscribeToResult() {
        const PodcastSearchResult* result = selectedResult();
        if (!result) {
            speakNow(Translate("Select a podcast first"));
            return;
        }
        // The empty third argument is passed for every subscription added from this dialog.
        const std::int64_t id = m_context.store.addSubscription(result->collectionName, result->feedUrl, {});
        // An id below 1 means the store added nothing, which the message covers as either a
        // duplicate or a failure.
        if (id < 1) {
            speakNow(Translate("Already subscribed or failed"));
            return;
        }
        reloadSubscriptions(id);
        speakNow(Translate("Subscribed"));
    }

    void addUrl() {
        std::optional<FeedLogin> login = runAddPodcastDialog(this);
        if (!login) return;
        speakNow(Translate("Fetching feed"));
        // The URL is copied before the credentials are moved into the fetch, so the answer can
        // name the feed it came from.
        const std::string url = login->url;
        startRequest<FeedAnswer>(
            Request::AddUrl, fetchFeed(url, std::move(login->userName), std::move(login->password)),
            [url](PodcastsDialog& dialog, FeedAnswer answer) { dialog.feedAdded(url, answer); });
    }

    void feedAdded(const std::string& url, const FeedAnswer& answer) {
        if (!answer.ok) {
            speakNow(Translate("Failed to fetch feed"));
            runTagDialog(this, Translate("Podcast Fetch Failed"),
                         podcasts::FormatFetchDiagnostics(url, answer.diagnostics));
            return;
        }
        // A feed with no title is stored as "Unknown Podcast".
        const std::string name =
            answer.channelTitle.empty() ? Translate("Unknown Podcast") : answer.channelTitle;
        const std::int64_t id = m_context.store.addSubscription(name, url, {});
        if (id < 1) {
            speakNow(Translate("Already subscribed or failed"));
            return;
        }
        reloadSubscriptions(id);
        speakNow(Translate("Podcast added"));
    }

    // A copy of the caller's context, holding the store, the job runner, the download queue and
    // the play hook used above.
    PodcastsDialogContext m_context;
    std::shared_ptr<DialogLink> m_link;
    // The newest generation of each request kind. The counters start at zero, so the first request
    // of a kind gets 1.
    std::array<std::uint64_t, static_cast<std::size_t>(Request::Count)> m_latest{};

    std::vector<Subscription> m_subscriptions;
    std::vector<PodcastEpisode> m_episodes;
    std::string m_episodesFeedName;  // the subscription whose episodes are listed; "" before a load
    std::vector<PodcastSearchResult> m_results;
    // The episode row whose description is shown; -1 means none is shown.
    int m_lastCaret = -1;

    wxNotebook* m_tabs = nullptr;
    wxListBox* m_subscriptionsList = nullptr;
    wxDataViewListCtrl* m_episodesList = nullptr;
    wxTextCtrl* m_description = nullptr;
    wxButton* m_exportButton = nullptr;
    wxTextCtrl* m_searchText = nullptr;
    wxListBox* m_resultsList = nullptr;
};

}  // namespace

// The dialog lives on the stack, so its destructor sets the abandon flag as soon as ShowModal
// returns.
void runPodcastsDialog(wxWindow* parent, const PodcastsDialogContext& context) {
    PodcastsDialog dialog(parent, context);
    dialog.ShowModal();
}

}  // namespace lirevo
