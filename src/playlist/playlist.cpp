/*
 * Keeps the list of playlist items and the index of the current one (-1 for none), and drives a
 * PlaylistHost that opens, seeks, speaks and stores settings. Every track change goes through
 * playIndex into openFrom, which tries items in turn and skips failures until one opens, the list
 * ends or kMaxOpenAttempts failures occur in a row; when the host opens asynchronously,
 * pendingOpenFinished continues the same count. Skipped names gather in m_unsaidSkips, and
 * reportSkipped speaks them in one text together with the track announcement. m_changingTrack
 * blocks nested changes while an open is under way. saveState and restoreState write and read the
 * list in an ini file.
 */
#include "playlist/playlist.h"

#include <algorithm>
#include <charconv>
#include <random>

#include "common/media_item.h"
#include "common/text.h"
#include "playlist/file_uri.h"
#include "playlist/folder_scan.h"
#include "settings/app_settings.h"
#include "settings/ini_file.h"
#include "settings/localization.h"

namespace lirevo {

namespace {

constexpr std::string_view kStateSection = "State";
constexpr std::string_view kPlaylistSection = "Playlist";

// These are the values of playback.repeatMode in the settings; repeatMode maps anything else to
// off, so a stored 5 acts like 0.
enum RepeatMode { kRepeatOff = 0, kRepeatTrack = 1, kRepeatAll = 2 };

// Local paths name the same file when they are equal; Windows file systems ignore case.
bool sameLocalPath(std::string_view a, std::string_view b) {
#ifdef _WIN32
    return equalsIgnoreAsciiCase(a, b);
#else
    return a == b;
#endif
}

// An ID3v1 text field: up to the first NUL, trailing blanks dropped, old 8-bit text decoded.
std::string id3v1Field(std::string_view block, std::size_t offset) {
    // ID3v1 is a 128-byte block starting with "TAG" whose text fields are 30 bytes each; the title
    // is at offset 3 and the artist at 33.
    std::string_view field = block.substr(offset, 30);
    // Without a NUL, find gives npos and all 30 bytes are kept.
    field = field.substr(0, field.find('\0'));
    while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
    return utf8OrWindows1252(field);
}

int repeatMode(const AppSettings& s) {
    const int mode = s.playback.repeatMode;
    return (mode >= kRepeatOff && mode <= kRepeatAll) ? mode : kRepeatOff;
}

// "Track<n>" written as "%d" would write it: n's digits without leading zeros.
std::optional<int> trackKeyIndex(std::string_view key) {
    if (!startsWithIgnoreAsciiCase(key, "track")) return std::nullopt;
    // The prefix is matched ignoring case, so "track12" and "Track12" both give 12; "Track07" and
    // "Track" give nothing.
    const std::string_view digits = key.substr(5);
    if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) return std::nullopt;
    int value = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Trailing text ("Track1x") or a number too large for int fails here.
    if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// An item as a sentence names it: its file name, or the whole address when it has none, made
// speakable and without a URL's password.
std::string spokenName(const std::string& item) {
    const std::string name = fileNameOf(item);
    return speakable(name.empty() ? maskUrlCredentials(item) : name);
}

}  // namespace

std::string trackChangeText(const std::string& item, const std::string& streamTitle,
                            const PlaylistHost::Tags& tags) {
    if (!streamTitle.empty()) return streamTitle;
    std::string title = tags.title;
    std::string artist = tags.artist;
    // The ID3v1 block is used only when the tag title is empty, and its artist fills in only a
    // missing tag artist. Example: tag artist "A", no tag title and ID3v1 title "T" give "A - T".
    if (title.empty() && tags.id3v1.size() >= 128 && tags.id3v1.starts_with("TAG")) {
        title = id3v1Field(tags.id3v1, 3);
        if (artist.empty()) artist = id3v1Field(tags.id3v1, 33);
    }
    if (!title.empty() && !artist.empty()) return artist + " - " + title;
    if (!title.empty()) return title;
    std::string name = fileNameOf(item);
    // A URL ending in '/' has no file name; the whole item says more than silence.
    return name.empty() ? item : name;
}

// ---- RecentFiles ------------------------------------------------------------------------------------

bool RecentFiles::add(const std::string& item) {
    // Anything holding "://" is taken as a URL; URLs and empty items are never stored.
    if (item.empty() || item.find("://") != std::string::npos) return false;
    std::vector<std::string>& files = m_store.files;
    // When the item is already first, false tells the caller the menu need not change.
    if (!files.empty() && files.front() == item) return false;
    // Removing every equal path (ignoring case on Windows) before inserting at the front keeps
    // each file listed once.
    std::erase_if(files, [&](const std::string& f) { return sameLocalPath(f, item); });
    files.insert(files.begin(), item);
    if (files.size() > kMaxRecentFiles) files.resize(kMaxRecentFiles);
    return true;
}

const std::vector<std::string>& RecentFiles::entries() const {
    return m_store.files;
}

std::string RecentFiles::menuLabel(std::size_t index, const std::string& path) {
    // Mnemonics run 1 to 9, then 0: index 0 gives "&1 ", index 9 gives "&0 ", and index 10 would
    // repeat "&1 ".
    std::string label = "&" + std::to_string((index + 1) % 10) + " ";
    for (const char c : fileNameOf(path)) {
        label += c;
        if (c == '&') label += '&';  // a literal '&', not a mnemonic
    }
    return label;
}

// ---- Playlist ---------------------------------------------------------------------------------------

Playlist::Playlist(PlaylistHost& host, AppSettings& settings, Random random)
    : m_host(host), m_settings(settings), m_recent(settings.recentFiles), m_random(std::move(random)) {
    // Only the built-in generator needs a seed; an injected random function is used as given.
    if (!m_random) {
        // Seeded once per run so that shuffle does not replay the same sequence every time.
        std::random_device device;
        // Two 32-bit draws fill the 64-bit state.
        m_rngState = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }
}

std::uint32_t Playlist::draw(std::uint32_t bound) {
    // bound must not be 0, or the modulo divides by zero; next draws only when there are at least
    // two items.
    if (m_random) return m_random(bound) % bound;
    // splitmix64: small, fast and good enough for picking the next song.
    std::uint64_t z = (m_rngState += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z ^= z >> 31;
    return static_cast<std::uint32_t>(z % bound);
}

std::optional<std::string> Playlist::currentItem() const {
    // An index of -1, or one left past the end by edits, gives no item.
    if (m_currentIndex < 0 || m_currentIndex >= count()) return std::nullopt;
    return m_items[static_cast<std::size_t>(m_currentIndex)];
}

void Playlist::saveResumeOfCurrent() {
    const auto current = currentItem();
    if (!current || !m_host.streamLoaded()) return;
    // Keyed by what the engine really has open; something opened behind the playlist's back (the
    // YouTube player, or a current item removed from the list) is not ours to store.
    const std::string playing = m_host.playingPath();
    if (playing.empty() || playing != *current) return;
    m_host.saveResumePosition(playing);
}

void Playlist::replaceAll(std::vector<std::string> items) {
    // The resume position is saved while m_currentIndex still names the item being played; after
    // the swap it would name an item of the new list.
    saveResumeOfCurrent();
    m_items = std::move(items);
    // No item is current until a play call picks one.
    m_currentIndex = -1;
}

void Playlist::append(std::string item) {
    // The current index is untouched, since appending moves no existing item.
    m_items.push_back(std::move(item));
}

std::optional<ListEdit> Playlist::applyEdit(std::optional<ListEdit> edit) {
    // The host hears of a move only when the index changed; a failed edit (nullopt) passes through
    // untouched.
    if (edit && edit->currentIndex != m_currentIndex) {
        const int before = m_currentIndex;
        m_currentIndex = edit->currentIndex;
        m_host.currentIndexMoved(before, m_currentIndex);
    }
    return edit;
}

std::optional<ListEdit> Playlist::removeLines(std::vector<int> lines) {
    // The lirevo:: qualifier is needed to reach the free function, because an unqualified name
    // inside the member would find this member again.
    return applyEdit(lirevo::removeLines(m_items, m_currentIndex, std::move(lines)));
}

std::optional<ListEdit> Playlist::insertLines(int position, std::vector<std::string> items) {
    return applyEdit(lirevo::insertLines(m_items, m_currentIndex, position, std::move(items)));
}

std::optional<ListEdit> Playlist::moveLines(std::vector<int> lines, int direction) {
    return applyEdit(lirevo::moveLines(m_items, m_currentIndex, std::move(lines), direction));
}

bool Playlist::playIndex(int index, bool autoPlay) {
    // Refused while an open is under way, so a host callback during openItem cannot start a second
    // change.
    if (m_changingTrack || index < 0 || index >= count()) return false;
    // A move the user or the end of a stream asked for starts a new count of failures.
    m_failedInARow = 0;
    // Names left over from an earlier run of skips are dropped unsaid.
    m_unsaidSkips.clear();
    return openFrom(index, autoPlay);
}

bool Playlist::openFrom(int index, bool autoPlay) {
    if (m_changingTrack || index < 0 || index >= count()) return false;
    // Clear resets the flag on every return path, including the early failure returns.
    m_changingTrack = true;
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{m_changingTrack};

    // Saved before the loop changes m_currentIndex, while it still names the item the host has
    // open.
    saveResumeOfCurrent();

    const PlaylistHost::Start start = autoPlay ? PlaylistHost::Start::Play : PlaylistHost::Start::Paused;
    bool opened = false;
    // Each failure moves on to the next item without wrapping. m_failedInARow is not reset here,
    // so failures reported through pendingOpenFinished keep adding to the same count.
    for (;;) {
        m_currentIndex = index;
        const std::string& item = m_items[static_cast<std::size_t>(index)];
        if (m_host.openItem(item, start)) {
            opened = true;
            break;
        }
        ++m_failedInARow;
        // A lone item is not skipped: the host has said why it cannot play.
        if (count() < 2) break;
        m_unsaidSkips.push_back(item);
        // Stops after kMaxOpenAttempts failures in a row or at the last item; the current index is
        // left on the last item tried.
        if (m_failedInARow >= kMaxOpenAttempts || index + 1 >= count()) break;
        ++index;
    }
    if (!opened) {
        reportSkipped({});
        // Playback stops only when the failure limit was reached; reaching the end of the list
        // leaves the host as it is.
        if (m_failedInARow >= kMaxOpenAttempts) m_host.stopPlayback();
        return false;
    }

    const std::string& item = m_items[static_cast<std::size_t>(m_currentIndex)];
    // Only an item that opened joins the recent files.
    if (m_recent.add(item)) m_host.recentFilesChanged();
    m_host.currentItemChanged(m_currentIndex);
    if (m_host.openPending()) {
        // Its announcement comes when it plays; the skips are said now.
        reportSkipped({});
        return true;
    }
    // The open is complete, so the run of failures ends here; while an open is pending, it ends in
    // pendingOpenFinished instead.
    m_failedInARow = 0;
    reportSkipped(m_settings.speech.trackChange ? announcementOf(item) : std::string());
    return true;
}

// Called by the host once a pending open is known to have succeeded or failed.
void Playlist::pendingOpenFinished(bool opened, bool autoPlay) {
    if (opened) {
        m_failedInARow = 0;
        const auto item = currentItem();
        if (item) reportSkipped(m_settings.speech.trackChange ? announcementOf(*item) : std::string());
        return;
    }
    const auto item = currentItem();
    // A lone item is not skipped, as in openFrom.
    if (!item || count() < 2) return;
    ++m_failedInARow;
    m_unsaidSkips.push_back(*item);
    if (m_failedInARow < kMaxOpenAttempts && m_currentIndex + 1 < count()) {
        // openFrom rather than playIndex, so the failure count and the unsaid names carry on.
        openFrom(m_currentIndex + 1, autoPlay);
        return;
    }
    reportSkipped({});
    if (m_failedInARow >= kMaxOpenAttempts) m_host.stopPlayback();
}

void Playlist::reportSkipped(const std::string& then) {
    std::string text;
    // At the limit, the single summary replaces both the names and the announcement.
    if (m_failedInARow >= kMaxOpenAttempts) {
        // Ten names in a row would only delay the news.
        text = Translate("No playable items found");
    } else {
        const std::string pattern = Translate("Cannot play %s, skipped");
        const std::size_t slot = pattern.find("%s");
        for (const std::string& skipped : m_unsaidSkips) {
            if (!text.empty()) text += ' ';
            // A translation without "%s" is used as it stands for each skipped item.
            if (slot == std::string::npos) {
                text += pattern;
            } else {
                // Example with the English pattern: skips of "a.mp3" and "b.ogg" followed by the
                // announcement "Song" give "Cannot play a.mp3, skipped. Cannot play b.ogg,
                // skipped. Song", with each name as spokenName renders it.
                text += pattern.substr(0, slot) + spokenName(skipped) + pattern.substr(slot + 2);
            }
            text += '.';
        }
        if (!then.empty()) {
            if (!text.empty()) text += ' ';
            text += then;
        }
    }
    // Cleared even when nothing is spoken, so the next report starts afresh.
    m_unsaidSkips.clear();
    if (!text.empty()) m_host.speak(text);
}

void Playlist::announceCurrent() {
    if (const auto item = currentItem(); item && m_settings.speech.trackChange) announce(*item);
}

void Playlist::announce(const std::string& item) {
    m_host.speak(announcementOf(item));
}

std::string Playlist::announcementOf(const std::string& item) const {
    return trackChangeText(item, m_host.streamTitle(), m_host.tags());
}

void Playlist::next(bool autoPlay) {
    if (m_items.empty() || m_changingTrack) return;
    const int mode = repeatMode(m_settings);
    // Repeat-track replays the current item through playIndex, which resets the failure count.
    if (mode == kRepeatTrack && currentItem()) {
        playIndex(m_currentIndex, autoPlay);
        return;
    }
    // Shuffle ignores the end of the list, so with it on, next never stops playback.
    if (m_settings.playback.shuffle && count() >= 2) {
        int r = 0;
        do {
            r = static_cast<int>(draw(static_cast<std::uint32_t>(count())));
        } while (r == m_currentIndex);
        playIndex(r, autoPlay);
        return;
    }
    const int n = m_currentIndex + 1;
    if (n < count()) {
        playIndex(n, autoPlay);
    } else if (mode == kRepeatAll) {
        playIndex(0, autoPlay);
    } else {
        m_host.stopPlayback();
    }
}

long Playlist::endOfStreamParam() const {
    return endOfStreamLoadsOnly(m_settings.playback) ? kLoadPausedParam : 0;
}

void Playlist::previous() {
    if (m_items.empty() || m_changingTrack) return;
    // Past kRestartAfterSeconds into the item, previous restarts it instead of moving.
    if (m_host.streamLoaded() && m_host.position() > kRestartAfterSeconds) {
        m_host.seekTo(0.0);
        m_host.refreshStatus();
        return;
    }
    // max keeps the result at 0 for the first item and for an index of -1, so previous at the
    // start plays the first item again.
    playIndex(std::max(m_currentIndex - 1, 0), true);
}

void Playlist::moveBy(int steps) {
    if (m_items.empty() || m_changingTrack) return;
    // Computed in long long so that a large steps cannot overflow int; count is at least 1 here,
    // so the range is valid. Example: index 3 with steps -10 gives 0.
    const long long target =
        std::clamp(static_cast<long long>(m_currentIndex) + steps, 0LL, static_cast<long long>(count()) - 1);
    if (target != m_currentIndex) playIndex(static_cast<int>(target), true);
}

void Playlist::toggleShuffle() {
    bool& shuffle = m_settings.playback.shuffle;
    shuffle = !shuffle;
    m_host.speak(Translate(shuffle ? "Shuffle on" : "Shuffle off"));
    m_host.shuffleChanged(shuffle);
    // The new setting is stored at once.
    m_host.saveSettings();
}

bool Playlist::playRecent(std::size_t index) {
    const auto& files = m_recent.entries();
    if (index >= files.size()) return false;
    // Copied, because playIndex may reorder the recent list that files refers to.
    std::string path = files[index];
    replaceAll({std::move(path)});
    return playIndex(0, true);
}

void Playlist::saveState(IniFile& ini) const {
    // The section is cleared first so that Track keys from a longer earlier list do not survive.
    ini.clearSection(kPlaylistSection);
    std::string lastFile;
    std::string lastPosition = "0";
    // With remembering off, the state keys are still written as empty values, so the old values do
    // not stay in the file.
    if (!m_settings.playback.rememberState) {
        ini.setString(kStateSection, "LastFile", lastFile);
        ini.setString(kStateSection, "LastPosition", lastPosition);
        ini.setInt(kStateSection, "TrackCount", 0);
        ini.setInt(kStateSection, "CurrentTrack", 0);
        return;
    }
    ini.setInt(kStateSection, "TrackCount", count());
    // Keys are numbered from 0: Track0, Track1, and so on.
    for (int i = 0; i < count(); ++i) {
        ini.setString(kPlaylistSection, "Track" + std::to_string(i),
                      itemToLine(m_items[static_cast<std::size_t>(i)]));
    }
    ini.setInt(kStateSection, "CurrentTrack", m_currentIndex);
    if (const auto current = currentItem()) {
        lastFile = *current;
        // The position belongs to the current item only when the engine is playing that item.
        if (m_host.streamLoaded() && m_host.playingPath() == *current) {
            // Written with two decimals; otherwise it stays "0".
            lastPosition = formatFixed(m_host.position(), 2);
        }
    }
    ini.setString(kStateSection, "LastFile", itemToLine(lastFile));
    ini.setString(kStateSection, "LastPosition", lastPosition);
}

bool Playlist::restoreState(const IniFile& ini) {
    if (!m_settings.playback.rememberState) return false;
    const int trackCount = ini.getInt(kStateSection, "TrackCount", 0);
    const int currentTrack = ini.getInt(kStateSection, "CurrentTrack", 0);
    m_items.clear();
    m_currentIndex = -1;

    // Only the keys that exist are read, so a damaged count cannot make us loop for long.
    std::vector<int> indexes;
    // Example: keys "Track0", "track0" and "Track5" with TrackCount 3 give indexes 0 and 0, which
    // become a single 0 after sorting and removing duplicates; Track5 is beyond the count.
    for (const std::string& key : ini.keyNames(kPlaylistSection)) {
        if (const auto i = trackKeyIndex(key); i && *i < trackCount) indexes.push_back(*i);
    }
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    // Items are taken in number order. Gaps and empty values are skipped, so later items move up
    // and CurrentTrack indexes the compacted list.
    for (const int i : indexes) {
        std::string value = itemFromLine(ini.getString(kPlaylistSection, "Track" + std::to_string(i)));
        if (!value.empty()) m_items.push_back(std::move(value));
    }

    if (!m_items.empty()) {
        // A CurrentTrack that is out of range falls back to the first item.
        m_currentIndex = (currentTrack >= 0 && currentTrack < count()) ? currentTrack : 0;
    } else {
        // Without list entries, the last file alone is restored, if there is one.
        std::string lastFile = itemFromLine(ini.getString(kStateSection, "LastFile"));
        if (lastFile.empty()) return false;
        m_items.push_back(std::move(lastFile));
        m_currentIndex = 0;
    }

    // When the item fails to open, false is returned, but the restored list and index remain.
    if (!m_host.openItem(m_items[static_cast<std::size_t>(m_currentIndex)], PlaylistHost::Start::Play))
        return false;
    // For a live stream the stored position is not used, and a position of 0 or less is never
    // sought.
    if (!m_host.isLiveStream()) {
        const double position = ini.getReal(kStateSection, "LastPosition", 0.0);
        if (position > 0.0) m_host.seekTo(position);
    }
    return true;
}

}  // namespace lirevo
