// Placeholders until the directory searches and the stream resolution are written: every search finds
// nothing and every resolution gives nothing.

#include "radio/country_list.h"
#include "radio/stream_resolution.h"
#include "radio/web_fetch.h"

namespace lirevo::radio {

// Returns the value as it stands, or defaultValue when the value is empty. Neither scheme nor
// syntax is checked, and defaultScheme is ignored.
std::string serviceBase(std::string_view value, std::string_view, std::string_view defaultValue) {
    return std::string(value.empty() ? defaultValue : value);
}
// Gives DirectoryHosts' member defaults, whatever the settings hold.
DirectoryHosts hostsFromSettings(const WebSettings&) {
    return {};
}
// Every query, whatever its source, words or country, finds no stations and makes no request.
std::vector<StationResult> searchStations(const StationQuery&, const DirectoryHosts&, const Fetch&) {
    return {};
}
std::vector<std::string> fetchCountryNames(const DirectoryHosts&, const Fetch&) {
    return {};
}
std::string iHeartStreamUrl(const std::string&, const DirectoryHosts&, const Fetch&) {
    return {};
}
std::vector<std::pair<std::string, std::string>> iHeartStreamChoices(const std::string&,
                                                                     const DirectoryHosts&, const Fetch&) {
    return {};
}
// Only the name is shown; detail and bitrate are left out.
std::string resultLine(const StationResult& result) {
    return result.name;
}
bool IsPlaylistUrl(std::string_view) {
    return false;
}
std::string FirstStreamIn(std::string_view) {
    return {};
}
std::vector<StreamChoice> ParseStreamList(std::string_view) {
    return {};
}
std::string ResolvePlaylistUrl(const std::string&, const Fetch&) {
    return {};
}
std::vector<StreamChoice> FetchStreamList(const std::string&, const Fetch&) {
    return {};
}
// Hands back result.url unchanged, without any fetch or playlist following.
std::string StreamUrlFor(const StationResult& result, const DirectoryHosts&, const Fetch&) {
    return result.url;
}
std::vector<StreamChoice> StreamChoicesFor(const StationResult&, const DirectoryHosts&, const Fetch&) {
    return {};
}
// The Fetch returned answers "" to every request, ignoring the deadline, the abandon flag and the
// size cap.
Fetch makeWebFetch(std::chrono::steady_clock::time_point, const std::atomic<bool>&, std::size_t) {
    return [](const std::string&, const std::string&) { return std::string(); };
}

CountryList::~CountryList() {
    shutdown();
}
// No thread is started: m_loaded is set and onDone runs at once on the calling thread, so shutdown
// never has a thread to join.
void CountryList::startOnce(const DirectoryHosts&, std::function<void()> onDone) {
    if (m_started) return;
    m_started = true;
    m_loaded.store(true, std::memory_order_release);
    if (onDone) onDone();
}
// m_names is never filled, so the list is always empty even though loaded() is true.
const std::vector<std::string>& CountryList::names() const {
    return m_names;
}
void CountryList::shutdown() {
    m_abandon.store(true);
    if (m_thread.joinable()) m_thread.join();
}

}  // namespace lirevo::radio
