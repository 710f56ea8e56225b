#pragma once
// The radio dialog's favourite stations without any window: the list as last loaded from the store,
// its selection, and what each action on it does and says. The dialogs only show it and pass keys
// and fields in. Every text returned is translated and ready to speak ("" = say nothing).
//
// Thread: UI thread only (it works on the store).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"

namespace lirevo {

// Longest texts kept, in characters: a station's name when added and when edited, and its address
// (the same for both, so an edit never shortens what an add kept).
inline constexpr std::size_t kAddedNameMaxChars = 255;
inline constexpr std::size_t kEditedNameMaxChars = 511;
inline constexpr std::size_t kStationUrlMaxChars = 4095;

// "http://", "https://" or "ftp://" in any letter case: an item that can be kept as a station.
bool isStreamAddress(std::string_view item);

// What Ctrl+D says before it offers the add dialog, or "" when the dialog should open.
// currentItem: the playlist's current item, nothing when there is none.
std::string addStreamRefusal(const std::optional<std::string>& currentItem,
                             const std::vector<FavoriteStation>& favorites);

// The add dialog's check of its fields, in the order the user is told about them.
enum class AddProblem { None, NoName, NoUrl, Failed };

struct AddOutcome {
    AddProblem problem = AddProblem::None;
    std::string message;  // the warning or error box text; "" when added
};

class FavoritesModel {
  public:
    explicit FavoritesModel(Store& store);

    // Reads the list again; the selection keeps its line when it still exists, else goes to the last
    // line (or none when the list is empty).
    void reload();

    const std::vector<FavoriteStation>& stations() const { return m_stations; }
    std::vector<std::string> lines() const;  // the station names, in list order
    int selection() const { return m_selection; }
    void select(int index);  // out of range = no selection
    std::optional<FavoriteStation> selected() const;

    // The address Enter plays, as stored; "" when no line is selected.
    std::string playUrl() const;

    // F2's result: the fields trimmed of blanks and tabs and cut to their longest; both must be left
    // non-empty. Says "Station updated" and keeps the line selected; anything else says nothing.
    std::string edit(std::string_view name, std::string_view url);
    // Delete: "Station removed"; the same line stays selected, or the new last line.
    std::string removeSelected();
    // Ctrl+Up / Ctrl+Down: the selected station changes place with its neighbour and is still
    // selected; "<name> moved to top" or "<name> moved below <name above>". Nothing at either end.
    std::string moveSelected(int direction);

    // The add dialog's OK: the fields as typed (cut to their longest, never trimmed). On success the
    // list is reloaded with the new station selected.
    AddOutcome add(std::string_view name, std::string_view url);
    // "Add to Favorites" on a search result: "Added to favorites" or "Failed to add station".
    std::string addFromSearch(std::string_view name, std::string_view url);

    // A station list file's stations, each added (again when present): "Imported N stations", or
    // "No stations found to import" when none was added (also when the file cannot be read).
    std::string importFile(const std::string& path);
    // "No favorites to export" when the list is empty (said before any file is asked for).
    std::string exportRefusal() const;
    // "Exported N stations", or "Failed to write file" when the file was not written.
    std::string exportFile(const std::string& path) const;

    // A favourite with this address, letters compared without case.
    bool containsUrl(std::string_view url) const;

  private:
    void selectId(std::int64_t id);

    Store& m_store;
    std::vector<FavoriteStation> m_stations;
    int m_selection = -1;
};

}  // namespace lirevo
