/*
 * A modeless window for searching YouTube, opening a pasted link or browsing a playlist, then
 * playing or downloading a result. Enter in the query field parses the text as an address or
 * starts a search; startPage copies the search state into a PageRequest and runs it on a worker
 * from m_context.jobs. callOnMainWindow then hands the answer to pageDone, but only while the
 * WindowLink still points at this window. m_pages orders first pages and further pages by
 * generation. openWindow keeps at most one window open.
 */
#include "app/youtube_dialog.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

#include "app/content_size_wx.h"
#include "app/main_frame.h"
#include "app/speech_queue.h"
#include "app/window_glue_gtk.h"
#include "common/text.h"
#include "settings/localization.h"
#include "web/http_client.h"
#include "youtube/search_pages.h"
#include "youtube/video_download.h"
#include "youtube/video_links.h"

namespace lirevo {

namespace {

enum {
    kDialogId = 750,
    kQueryText = 751,
    kResultsList = 752,
    kLoadMoreButton = 753,
    kDownloadButton = 754,
};

// Used both by SetMaxLength and by truncateUtf8 in searchOrOpen, so pasted text is cut to the same
// bound on a UTF-8 boundary.
constexpr std::size_t kMaxQueryChars = 511;
// An API answer is small; past this the search falls back to the extractor.
constexpr std::chrono::seconds kApiDeadline{20};
// The untranslated key: it goes through Translate for the info text, both controls' descriptions
// and the dialog's description.
constexpr const char* kHelp = "Enter = search or play, End = load more, Escape = close";

wxString ui(std::string_view key) {
    return wxString::FromUTF8(Translate(key));
}

std::string utf8(const wxString& text) {
    return text.ToStdString(wxConvUTF8);
}

// Empty text, such as a missing translation that came back empty, is not passed to speak.
void speakNow(const std::string& text) {
    if (!text.empty()) speak(text, true);
}

// Only the first "%d" is replaced: "%d results" with 12 gives "12 results"; a pattern without "%d"
// comes back unchanged.
std::string withCount(const std::string& pattern, std::size_t count) {
    std::string said = pattern;
    if (const auto at = said.find("%d"); at != std::string::npos) said.replace(at, 2, std::to_string(count));
    return said;
}

// For title "Song", channel "Band" and duration "3:10" the line is "Song - Band [3:10]"; empty
// parts and their separators are left out.
std::string resultLine(const youtube::YouTubeResult& result) {
    std::string line = result.title;
    if (!result.channel.empty()) line += " - " + result.channel;
    if (!result.duration.empty()) line += " [" + result.duration + "]";
    return line;
}

// A pasted address rather than words to search for.
bool looksLikeAddress(std::string_view text) {
    // Needs more than 10 characters containing "youtube.com", or at least 8 containing the short
    // link host; anything else is searched as words.
    return (text.size() > 10 && text.find("youtube.com") != std::string_view::npos) ||
           (text.size() >= 8 && text.find(youtube::kShortLinkHost) != std::string_view::npos);
}

// The window as the workers see it. The weak reference is set, read and cleared on the UI thread
// only; the flag stops the extractor runs of searches once the window has closed.
struct WindowLink {
    wxWeakRef<wxDialog> dialog;
    // Also handed to jobs->start as the job's stop flag, through an aliasing pointer that keeps
    // the whole link alive.
    std::atomic<bool> abandon{false};
};

// What one search or further page asks and brings back. The worker works on its own copy of the
// search state and hands it back; the window adopts it only when the answer is still the current one.
struct PageRequest {
    enum class Kind { Search, Playlist, More } kind = Kind::Search;
    // From m_pages.beginFirst or beginMore; m_pages.accept rejects an answer whose generation is
    // no longer current.
    std::uint64_t generation = 0;
    std::string query;      // the words, or the playlist id
    std::string pageToken;  // More: the token the page follows
    // Ids already in the list, so the search for a further page can tell which results are already
    // shown.
    std::vector<std::string> shownIds;
    int selectedLine = -1;  // More: the line selected when it started
    // A copy of the window's m_search, whose services are swapped for link-bound ones in
    // startPage.
    youtube::VideoSearch search;
    // Answers
    bool found = false;
    std::vector<youtube::YouTubeResult> results;
    std::string nextPageToken;
};

// A function-local static weak reference: it turns null when the dialog is destroyed, so the next
// showYouTubeWindow builds a new window.
wxWeakRef<wxDialog>& openWindow() {
    static wxWeakRef<wxDialog> window;
    return window;
}

class YouTubeDialog : public wxDialog {
  public:
    // m_search is built from m_context.services, which works because m_context is declared, and so
    // initialised, before m_search.
    YouTubeDialog(wxWindow* parent, YouTubeWindowContext context)
        : wxDialog(parent, kDialogId, ui("YouTube"), wxDefaultPosition, wxDefaultSize,
                   wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
          m_context(std::move(context)),
          m_search(m_context.services),
          m_link(std::make_shared<WindowLink>()) {
        m_link->dialog = this;
        wxStaticText* help = newInfoText(this, Translate(kHelp));
        const std::string queryLabelText = Translate("&Search or paste URL:");
        auto* queryLabel = new wxStaticText(this, wxID_ANY, wxString::FromUTF8(queryLabelText));
        m_query = new wxTextCtrl(this, kQueryText);
        m_query->SetMaxLength(kMaxQueryChars);
        sizeFieldForText(m_query, 40);
        const std::string resultsLabelText = Translate("&Results:");
        auto* resultsLabel = new wxStaticText(this, wxID_ANY, wxString::FromUTF8(resultsLabelText));
        m_results =
            new wxListBox(this, kResultsList, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_SINGLE);
        sizeListForText(m_results, 50, 8);
        m_loadMore = new wxButton(this, kLoadMoreButton, ui("&Load More"));
        auto* download = new wxButton(this, kDownloadButton, ui("&Download"));
        auto* close = new wxButton(this, wxID_CANCEL, ui("BTN_CLOSE"));
        SetEscapeId(wxID_NONE);  // Escape destroys the window (below); a modeless dialog would only hide

        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        buttons->Add(m_loadMore, 0, wxRIGHT, 6);
        buttons->Add(download, 0);
        buttons->AddStretchSpacer();
        buttons->Add(close, 0);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(help, 0, wxLEFT | wxRIGHT | wxTOP, 7);
        sizer->Add(queryLabel, 0, wxLEFT | wxRIGHT | wxTOP, 7);
        sizer->Add(m_query, 0, wxLEFT | wxRIGHT | wxEXPAND, 7);
        sizer->Add(resultsLabel, 0, wxLEFT | wxRIGHT | wxTOP, 7);
        sizer->Add(m_results, 1, wxLEFT | wxRIGHT | wxEXPAND, 7);
        sizer->Add(buttons, 0, wxALL | wxEXPAND, 7);
        SetSizer(sizer);
        fitToContent(this);

        // Each control gets its label's text as its name and the key hint as its description.
        setAccessibleName(m_query, withoutMnemonic(queryLabelText));
        setAccessibleDescription(m_query, Translate(kHelp));
        setAccessibleName(m_results, withoutMnemonic(resultsLabelText));
        setAccessibleDescription(m_results, Translate(kHelp));
        focusListItself(m_results);
        presentAsDialog(this, Translate(kHelp));

        Bind(wxEVT_CHAR_HOOK, &YouTubeDialog::onCharHook, this);
        // Closing destroys rather than hides, which clears both weak references, the open-window
        // one and the workers' one.
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Destroy(); });
        close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); });
        m_loadMore->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { loadMore(); });
        download->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { downloadSelected(); });
        m_results->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { selectionMoved(); });
        m_results->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { playSelected(); });
        // Load More starts enabled or disabled according to m_pages, before any search exists.
        refreshLoadMore();
        m_query->SetFocus();
    }

    // Raising abandon stops the extractor runs and fetches still in flight. Releasing the weak
    // reference makes any answer already queued for the UI thread find no dialog and be dropped.
    ~YouTubeDialog() override {
        m_link->abandon.store(true);
        m_link->dialog.Release();
    }

    void bringToFront() {
        Show();
        Raise();
        m_query->SetFocus();
    }

  private:
    // Only Escape and Enter without modifiers are taken, and Enter only in the query field or the
    // list. Every other key, including Enter on a button, goes on to normal handling.
    void onCharHook(wxKeyEvent& event) {
        const bool plain = event.GetModifiers() == wxMOD_NONE;
        const int key = event.GetKeyCode();
        if (plain && key == WXK_ESCAPE) {
            Close();
            return;
        }
        if (plain && (key == WXK_RETURN || key == WXK_NUMPAD_ENTER)) {
            wxWindow* focus = FindFocus();
            if (focus == m_query) {
                searchOrOpen();
                return;
            }
            if (focus == m_results) {
                playSelected();
                return;
            }
        }
        event.Skip();
    }

    // ---- Search or open ----

    void searchOrOpen() {
        const std::string typed = truncateUtf8(utf8(m_query->GetValue()), kMaxQueryChars);
        const std::string text(trimAscii(typed));
        // Blank input changes nothing: the old results and their pages stay.
        if (text.empty()) return;
        // Runs before the text is parsed, so even a direct video link clears the list and cancels
        // running pages.
        startOver();
        if (looksLikeAddress(text)) {
            if (const auto link = youtube::ParseYouTubeUrl(text); link && !link->isChannel) {
                if (link->isPlaylist) {
                    speakNow(Translate("Loading"));
                    m_playlistId = link->id;
                    // Playlist mode leaves m_queryText empty, so a later More request carries an
                    // empty query; its page token says where to go on.
                    startPage(PageRequest::Kind::Playlist, link->id);
                } else if (m_context.play) {
                    // A single video plays at once; no worker and no list are involved.
                    m_context.play(link->id);
                }
                return;
            }
            // A channel, or an address without a usable id: its words are searched for.
        }
        speakNow(Translate("Searching"));
        m_queryText = text;
        startPage(PageRequest::Kind::Search, text);
    }

    // A new search: whatever is still running belongs to the old one and is dropped when it answers.
    void startOver() {
        // A fresh WindowLink is made so the old workers keep the old one: its flag is raised and
        // its weak reference cleared, which stops them and drops their answers.
        m_pages.startOver();
        m_link->abandon.store(true);
        m_link->dialog.Release();
        m_link = std::make_shared<WindowLink>();
        m_link->dialog = this;
        m_playlistId.clear();
        m_queryText.clear();
        m_results->Clear();
        refreshLoadMore();
    }

    void startPage(PageRequest::Kind kind, std::string query) {
        std::uint64_t generation = 0;
        if (kind == PageRequest::Kind::More) {
            const auto more = m_pages.beginMore();
            // beginMore may refuse, for example while another page is loading; then nothing
            // starts.
            if (!more) return;
            generation = *more;
        } else {
            generation = m_pages.beginFirst();
        }
        auto request = std::make_shared<PageRequest>(PageRequest{
            .kind = kind, .generation = generation, .query = std::move(query), .search = m_search});
        if (kind == PageRequest::Kind::More) {
            // Further pages carry the token, the selected line and the ids already shown, taken on
            // the UI thread before the worker starts.
            request->pageToken = m_pages.nextPageToken();
            request->selectedLine = m_results->GetSelection();
            request->shownIds = m_pages.shownIds();
        }
        // Called after beginFirst or beginMore, so Load More reflects that a page is now loading.
        refreshLoadMore();
        std::shared_ptr<WindowLink> link = m_link;
        // The extractor runs and fetches of this request end as soon as the window closes or a new
        // search starts.
        youtube::VideoSearchServices& services = request->search.services();
        services.run = [link](const youtube::ExtractorCall& call) {
            // The call is copied so the cancel flag is set on this request only.
            youtube::ExtractorCall watched = call;
            watched.cancel = &link->abandon;
            return youtube::RunExtractor(watched);
        };
        services.fetch = [link](const std::string& url) {
            web::HttpLimits limits;
            limits.abandon = &link->abandon;
            // The deadline is taken at each fetch, so every API request gets its own 20 seconds.
            limits.deadline = std::chrono::steady_clock::now() + kApiDeadline;
            return web::HttpGetPlain(url, limits);
        };
        m_context.jobs->start(std::shared_ptr<std::atomic<bool>>(link, &link->abandon), [link, request] {
            PageRequest& r = *request;
            if (r.kind == PageRequest::Kind::Playlist) {
                r.found = r.search.expandPlaylist(r.query, r.results, r.nextPageToken);
            } else {
                r.found = r.search.search(r.query, r.results, r.nextPageToken, r.pageToken, r.shownIds);
            }
            // The services hold the link; they go on this thread, not on the UI's.
            r.search.services().run = nullptr;
            r.search.services().fetch = nullptr;
            // link->dialog is read on the UI thread only; it is null after close or startOver, and
            // then the answer is dropped.
            callOnMainWindow([link, request] {
                if (auto* dialog = static_cast<YouTubeDialog*>(link->dialog.get()))
                    dialog->pageDone(*request);
            });
        });
    }

    void pageDone(PageRequest& request) {
        const std::size_t before = m_pages.results().size();
        // Stale answers stop here. added is the growth of the result list: 20 before and 40 after
        // gives 20.
        if (!m_pages.accept(request.generation, std::move(request.results), request.nextPageToken)) return;
        const std::size_t added = m_pages.results().size() - before;
        // The worker cleared its link-bound services; the context's own are put back before the
        // search state is adopted.
        request.search.services() = m_context.services;
        m_search = std::move(request.search);
        switch (request.kind) {
            case PageRequest::Kind::Search:
            case PageRequest::Kind::Playlist:
                fillList();
                // A failed or empty search still refills the list, so it ends up empty and nothing
                // is selected.
                if (!request.found || added == 0) {
                    speakNow(Translate("No results or search failed"));
                    return;
                }
                m_results->SetSelection(0);
                m_results->SetFocus();
                speakNow(request.kind == PageRequest::Kind::Playlist
                             ? Translate("Playlist loaded")
                             : withCount(Translate("%d results"), added));
                return;
            case PageRequest::Kind::More: {
                fillList();
                // setListLines replaces every line and the selection with them; the line selected
                // when loading began is restored if it still exists, for example 19 of 40.
                if (request.selectedLine >= 0 &&
                    request.selectedLine < static_cast<int>(m_pages.results().size()))
                    m_results->SetSelection(request.selectedLine);
                if (added > 0) speakNow(withCount(Translate("%d more loaded"), added));
                return;
            }
        }
    }

    // Every line is rebuilt from m_pages.results in one setListLines call, not just the new page.
    void fillList() {
        wxArrayString lines;
        for (const youtube::YouTubeResult& result : m_pages.results())
            lines.Add(wxString::FromUTF8(resultLine(result)));
        setListLines(m_results, lines);
        refreshLoadMore();
    }

    // Offered exactly when there may be more and nothing is loading.
    void refreshLoadMore() { m_loadMore->Enable(m_pages.canLoadMore()); }

    // ---- Further pages ----

    void loadMore() {
        if (!m_pages.canLoadMore()) return;
        speakNow(Translate("Loading more"));
        startPage(PageRequest::Kind::More, m_queryText);
    }

    // Reaching the last line loads the next page in the background.
    void selectionMoved() {
        const int line = m_results->GetSelection();
        if (line != wxNOT_FOUND && line + 1 == static_cast<int>(m_results->GetCount())) loadMore();
    }

    // ---- Play and download ----

    const youtube::YouTubeResult* selected() const {
        const int line = m_results->GetSelection();
        // The list and m_pages.results are checked against each other, so a line beyond the stored
        // results yields null.
        if (line == wxNOT_FOUND || line >= static_cast<int>(m_pages.results().size())) return nullptr;
        return &m_pages.results()[static_cast<std::size_t>(line)];
    }

    void playSelected() {
        if (const youtube::YouTubeResult* result = selected(); result && m_context.play)
            m_context.play(result->videoId);
    }

    // The download goes on when the window closes; what came of it is said wherever the user is.
    void downloadSelected() {
        const youtube::YouTubeResult* result = selected();
        if (!result) return;
        if (result->videoId.empty()) {
            speakNow(Translate("Cannot download this item"));
            return;
        }
        speakNow(Translate("Downloading"));
        // The job watches m_context.closing, not the window's link, and captures everything by
        // value, so destroying the window neither stops it nor leaves it a dangling pointer.
        m_context.jobs->start(m_context.closing, [id = result->videoId, title = result->title,
                                                  folder = m_context.downloadFolder,
                                                  webBase = m_context.services.webBase,
                                                  closing = m_context.closing] {
            const std::string path = youtube::DownloadYouTubeAudio(id, title, folder, webBase, closing.get());
            if (closing->load()) return;
            callOnMainWindow([path] {
                if (path.empty()) {
                    speakNow(Translate("Download failed"));
                } else {
                    // Only the file name is said: "/a/b/Song.m4a" gives "Song.m4a"; a path without
                    // '/' is said whole, since npos plus one is 0.
                    speakNow(Translate("Downloaded: ") + path.substr(path.rfind('/') + 1));
                }
            });
        });
    }

    YouTubeWindowContext m_context;
    youtube::VideoSearch m_search;
    // Replaced on every startOver; workers hold the old one, never this member.
    std::shared_ptr<WindowLink> m_link;
    wxTextCtrl* m_query = nullptr;
    wxListBox* m_results = nullptr;
    wxButton* m_loadMore = nullptr;

    youtube::SearchPages m_pages;
    std::string m_queryText;
    std::string m_playlistId;  // set in playlist mode
};

}  // namespace

void showYouTubeWindow(wxWindow* parent, const YouTubeWindowContext& context) {
    // When a window is already open, the context passed in this call is ignored.
    if (auto* open = static_cast<YouTubeDialog*>(openWindow().get())) {
        open->bringToFront();
        return;
    }
    auto* dialog = new YouTubeDialog(parent, context);
    openWindow() = dialog;
    // Show, not ShowModal: the dialog is modeless and the caller returns at once.
    dialog->Show();
}

}  // namespace lirevo
