/*
 * Keeps an in-memory copy of the favourite stations read from the Store, plus a selected index,
 * and turns each list action into store calls followed by a translated message. Every method that
 * changes the list writes through the store first. Only then does it call reload() to re-read the
 * list, and where the station still exists, selectId() puts the selection back on it by id, since
 * its position may have changed. Free helpers decide whether a playlist item is a stream address
 * and whether it may be added. An empty returned string means the action did nothing.
 */
#include "app/radio_favorites.h"

#include <utility>

#include "common/text.h"
#include "playlist/playlist_files.h"
#include "settings/localization.h"

namespace lirevo {
namespace {

// The prefixes isStreamAddress accepts; each is compared without ASCII letter case.
constexpr std::string_view kStreamSchemes[] = {"http://", "https://", "ftp://"};

// Strips only spaces and tabs from both ends. An empty or all-blank input returns an empty view
// before substr is reached. Example: "  a b\t" gives first 2 and last 4, so substr(2, 3) is "a b".
std::string_view trimBlanksAndTabs(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// A translated format with one "%d" filled in; the tables are ours, but a format without the
// marker is still shown rather than read past.
std::string withCount(std::string_view format, std::size_t count) {
    std::string text = Translate(format);
    const auto at = text.find("%d");
    // Only the first "%d" is replaced. Example: "Imported %d stations" with 3 becomes "Imported 3
    // stations".
    if (at != std::string::npos) text.replace(at, 2, std::to_string(count));
    return text;
}

}  // namespace

bool isStreamAddress(std::string_view item) {
    for (std::string_view scheme : kStreamSchemes) {
        if (startsWithIgnoreAsciiCase(item, scheme)) return true;
    }
    return false;
}

std::string addStreamRefusal(const std::optional<std::string>& currentItem,
                             const std::vector<FavoriteStation>& favorites) {
    // The checks run in this order: nothing playing, not a stream, already a favourite. The first
    // that holds is the message, and "" lets the dialog open.
    if (!currentItem || currentItem->empty()) return Translate("No stream playing");
    if (!isStreamAddress(*currentItem)) return Translate("Not a stream");
    for (const FavoriteStation& station : favorites) {
        // Duplicates are found without ASCII case, the same comparison containsUrl uses.
        if (equalsIgnoreAsciiCase(station.url, *currentItem)) return Translate("Stream already in favorites");
    }
    return {};
}

FavoritesModel::FavoritesModel(Store& store) : m_store(store) {}

// The selection is kept by position, not by station. Example: selection 4 with 3 stations reloaded
// becomes 2; -1 with a non-empty list becomes 0.
void FavoritesModel::reload() {
    m_stations = m_store.listFavorites();
    if (m_stations.empty()) {
        m_selection = -1;
    } else if (m_selection >= static_cast<int>(m_stations.size())) {
        m_selection = static_cast<int>(m_stations.size()) - 1;
    } else if (m_selection < 0) {
        m_selection = 0;
    }
}

std::vector<std::string> FavoritesModel::lines() const {
    std::vector<std::string> out;
    out.reserve(m_stations.size());
    for (const FavoriteStation& station : m_stations) out.push_back(station.name);
    return out;
}

void FavoritesModel::select(int index) {
    // Any index outside the list clears the selection instead of clamping it.
    m_selection = index >= 0 && index < static_cast<int>(m_stations.size()) ? index : -1;
}

std::optional<FavoriteStation> FavoritesModel::selected() const {
    if (m_selection < 0) return std::nullopt;
    // m_selection is either -1 or a valid index here. reload, select and selectId are its only
    // writers, and each keeps it in range for the current m_stations.
    return m_stations[static_cast<std::size_t>(m_selection)];
}

std::string FavoritesModel::playUrl() const {
    const auto station = selected();
    return station ? station->url : std::string();
}

// Leaves the selection as reload set it when no station has the id.
void FavoritesModel::selectId(std::int64_t id) {
    for (std::size_t i = 0; i < m_stations.size(); ++i) {
        if (m_stations[i].id == id) {
            m_selection = static_cast<int>(i);
            return;
        }
    }
}

// The station is copied out before reload replaces m_stations, so its id stays usable for selectId
// afterwards.
std::string FavoritesModel::edit(std::string_view name, std::string_view url) {
    const auto station = selected();
    if (!station) return {};
    // Each field is cut to its limit first and then trimmed. A field of only blanks or tabs ends
    // empty and refuses the edit without a message.
    const std::string newName(trimBlanksAndTabs(truncateUtf8(name, kEditedNameMaxChars)));
    const std::string newUrl(trimBlanksAndTabs(truncateUtf8(url, kStationUrlMaxChars)));
    if (newName.empty() || newUrl.empty()) return {};
    if (!m_store.updateFavorite(station->id, newName, newUrl)) return {};
    reload();
    selectId(station->id);
    return Translate("Station updated");
}

std::string FavoritesModel::removeSelected() {
    const auto station = selected();
    // After a delete, reload keeps the same index, which now holds the next station, or clamps it
    // to the new last line.
    if (!station || !m_store.deleteFavorite(station->id)) return {};
    reload();
    return Translate("Station removed");
}

std::string FavoritesModel::moveSelected(int direction) {
    // Only the sign of direction counts: any negative value moves up one line, any positive value
    // moves down one.
    if (m_selection < 0 || direction == 0) return {};
    const int other = m_selection + (direction < 0 ? -1 : 1);
    if (other < 0 || other >= static_cast<int>(m_stations.size())) return {};
    // The swap is made on a copy and the whole order is saved. m_stations changes only when reload
    // reads back what the store kept.
    std::vector<FavoriteStation> order = m_stations;
    std::swap(order[static_cast<std::size_t>(m_selection)], order[static_cast<std::size_t>(other)]);
    if (!m_store.saveFavoriteOrder(order)) return {};
    const std::int64_t movedId = order[static_cast<std::size_t>(other)].id;
    reload();
    selectId(movedId);
    const auto moved = selected();
    if (!moved) return {};
    if (m_selection == 0) return moved->name + Translate(" moved to top");
    return moved->name + Translate(" moved below ") +
           m_stations[static_cast<std::size_t>(m_selection - 1)].name;
}

AddOutcome FavoritesModel::add(std::string_view name, std::string_view url) {
    // Unlike edit, the fields are not trimmed, so a name of blanks counts as given.
    const std::string newName = truncateUtf8(name, kAddedNameMaxChars);
    const std::string newUrl = truncateUtf8(url, kStationUrlMaxChars);
    if (newName.empty()) return {AddProblem::NoName, Translate("Please enter a station name.")};
    if (newUrl.empty()) return {AddProblem::NoUrl, Translate("Please enter a stream URL.")};
    const std::int64_t id = m_store.addFavorite(newName, newUrl);
    // The store reports a failed add with a negative id.
    if (id < 0) return {AddProblem::Failed, Translate("Failed to add station.")};
    reload();
    selectId(id);
    return {};
}

std::string FavoritesModel::addFromSearch(std::string_view name, std::string_view url) {
    // There are no empty-field checks here; the name and address go to the store after truncation
    // only.
    const std::int64_t id =
        m_store.addFavorite(truncateUtf8(name, kAddedNameMaxChars), truncateUtf8(url, kStationUrlMaxChars));
    if (id < 0) return Translate("Failed to add station");
    reload();
    return Translate("Added to favorites");
}

std::string FavoritesModel::importFile(const std::string& path) {
    std::size_t added = 0;
    // A station counts only when the store returned an id for it; addresses already in the list
    // are added again.
    for (const Station& station : importStationList(path)) {
        if (m_store.addFavorite(station.name, station.url) >= 0) ++added;
    }
    if (added == 0) return Translate("No stations found to import");
    // reload is skipped when nothing was added, so the list and selection stay as they were.
    reload();
    return withCount("Imported %d stations", added);
}

std::string FavoritesModel::exportRefusal() const {
    return m_stations.empty() ? Translate("No favorites to export") : std::string();
}

std::string FavoritesModel::exportFile(const std::string& path) const {
    std::vector<Station> stations;
    stations.reserve(m_stations.size());
    // Writes the list as last loaded by reload, not re-read from the store.
    for (const FavoriteStation& station : m_stations) stations.push_back({station.name, station.url});
    if (!exportStationList(path, stations)) return Translate("Failed to write file");
    return withCount("Exported %d stations", stations.size());
}

bool FavoritesModel::containsUrl(std::string_view url) const {
    for (const FavoriteStation& station : m_stations) {
        if (equalsIgnoreAsciiCase(station.url, url)) return true;
    }
    return false;
}

}  // namespace lirevo
