#include "app/radio_favorites.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "../store/store_test_support.h"

namespace lirevo {
namespace {

using test::StoreFixture;

class FavoritesModelTest : public StoreFixture {
  protected:
    // Stations "A", "B", "C" in that order, the model loaded with the first selected.
    FavoritesModel threeStations() {
        for (const char* name : {"A", "B", "C"}) {
            EXPECT_GE(m_store.addFavorite(name, std::string("http://127.0.0.1/") + name), 0);
        }
        FavoritesModel model(m_store);
        model.reload();
        return model;
    }

    void clearFavorites() {
        for (const FavoriteStation& s : m_store.listFavorites()) ASSERT_TRUE(m_store.deleteFavorite(s.id));
    }

    std::vector<std::string> storedNames() {
        std::vector<std::string> names;
        for (const FavoriteStation& s : m_store.listFavorites()) names.push_back(s.name);
        return names;
    }
};

TEST_F(FavoritesModelTest, MovesSayWhereTheStationWentAndEndsDoNothing) {
    const struct {
        int line;
        int direction;
        const char* said;
        std::vector<std::string> order;
        int selection;
    } cases[] = {
        {0, -1, "", {"A", "B", "C"}, 0},
        {2, +1, "", {"A", "B", "C"}, 2},
        {1, -1, "B moved to top", {"B", "A", "C"}, 0},
        {2, -1, "C moved below A", {"A", "C", "B"}, 1},
        {0, +1, "A moved below B", {"B", "A", "C"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        clearFavorites();
        FavoritesModel model = threeStations();
        model.select(c.line);
        EXPECT_EQ(model.moveSelected(c.direction), c.said);
        EXPECT_EQ(storedNames(), c.order);
        EXPECT_EQ(model.lines(), c.order);
        EXPECT_EQ(model.selection(), c.selection);
    }
}

TEST_F(FavoritesModelTest, EditTrimsCutsAndRefusesEmptyFields) {
    const std::string longName(600, 'n');
    const std::string longUrl = "http://" + std::string(5000, 'u');
    const struct {
        const char* label;
        std::string name;
        std::string url;
        const char* said;
        std::string storedName;
        std::string storedUrl;
    } cases[] = {
        {"trimmed", " \tNew name\t ", "  http://127.0.0.1/x\t", "Station updated", "New name",
         "http://127.0.0.1/x"},
        {"blank name", " \t ", "http://127.0.0.1/y", "", "A", "http://127.0.0.1/A"},
        {"blank url", "Name", "\t", "", "A", "http://127.0.0.1/A"},
        {"longest", longName, longUrl, "Station updated", longName.substr(0, 511), longUrl.substr(0, 4095)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        clearFavorites();
        ASSERT_GE(m_store.addFavorite("A", "http://127.0.0.1/A"), 0);
        FavoritesModel model(m_store);
        model.reload();
        model.select(0);
        EXPECT_EQ(model.edit(c.name, c.url), c.said);
        ASSERT_EQ(model.stations().size(), 1u);
        EXPECT_EQ(model.stations()[0].name, c.storedName);
        EXPECT_EQ(model.stations()[0].url, c.storedUrl);
        EXPECT_EQ(model.selection(), 0);
    }
}

TEST_F(FavoritesModelTest, RemoveKeepsTheLineOrTakesTheNewLast) {
    FavoritesModel model = threeStations();
    model.select(1);
    EXPECT_EQ(model.removeSelected(), "Station removed");
    EXPECT_EQ(model.lines(), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(model.selection(), 1);
    EXPECT_EQ(model.removeSelected(), "Station removed");
    EXPECT_EQ(model.selection(), 0);
    EXPECT_EQ(model.removeSelected(), "Station removed");
    EXPECT_EQ(model.selection(), -1);
    EXPECT_EQ(model.removeSelected(), "");
    EXPECT_TRUE(storedNames().empty());
}

TEST_F(FavoritesModelTest, AddChecksTheFieldsInOrderAndKeepsLongAddresses) {
    const std::string longUrl = "http://" + std::string(5000, 'u');
    FavoritesModel model(m_store);
    model.reload();
    const struct {
        const char* name;
        std::string url;
        AddProblem problem;
        const char* message;
    } cases[] = {
        {"", "", AddProblem::NoName, "Please enter a station name."},
        {"Jazz", "", AddProblem::NoUrl, "Please enter a stream URL."},
        {" ", longUrl, AddProblem::None, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const AddOutcome outcome = model.add(c.name, c.url);
        EXPECT_EQ(outcome.problem, c.problem);
        EXPECT_EQ(outcome.message, c.message);
    }
    ASSERT_EQ(model.stations().size(), 1u);
    EXPECT_EQ(model.stations()[0].url, longUrl.substr(0, 4095));
    EXPECT_EQ(model.selection(), 0);

    m_store.close();
    EXPECT_EQ(model.add("Jazz", "http://127.0.0.1/").problem, AddProblem::Failed);
    EXPECT_EQ(model.add("Jazz", "http://127.0.0.1/").message, "Failed to add station.");
    EXPECT_EQ(model.addFromSearch("Jazz", "http://127.0.0.1/"), "Failed to add station");
}

TEST(AddStreamRefusal, SaysWhyTheCurrentItemCannotBeKept) {
    const std::vector<FavoriteStation> favorites = {
        {.id = 1, .name = "Jazz", .url = "http://127.0.0.1:8000/Jazz"}};
    const struct {
        std::optional<std::string> item;
        const char* said;
    } cases[] = {
        {std::nullopt, "No stream playing"},
        {"/music/song.mp3", "Not a stream"},
        {"HTTP://127.0.0.1:8000/jazz", "Stream already in favorites"},
        {"FTP://127.0.0.1/x.mp3", ""},
        {"https://127.0.0.1:8000/other", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item.value_or("(none)"));
        EXPECT_EQ(addStreamRefusal(c.item, favorites), c.said);
    }
}

TEST_F(FavoritesModelTest, ImportAddsAgainAndExportSaysWhenTheWriteFails) {
    FavoritesModel model(m_store);
    model.reload();
    EXPECT_EQ(model.exportRefusal(), "No favorites to export");
    EXPECT_EQ(model.importFile(m_folder.path() + "/missing.m3u"), "No stations found to import");

    const std::string list = m_folder.path() + "/list.m3u";
    std::ofstream(list)
        << "#EXTM3U\n#EXTINF:-1,One\nhttp://127.0.0.1/1\n#EXTINF:-1,Two\nhttp://127.0.0.1/2\n";
    EXPECT_EQ(model.importFile(list), "Imported 2 stations");
    EXPECT_EQ(model.importFile(list), "Imported 2 stations");
    EXPECT_EQ(model.lines().size(), 4u);

    EXPECT_EQ(model.exportRefusal(), "");
    EXPECT_EQ(model.exportFile(m_folder.path() + "/no-such-folder/out.m3u"), "Failed to write file");
    const std::string out = m_folder.path() + "/out.m3u";
    EXPECT_EQ(model.exportFile(out), "Exported 4 stations");
    FavoritesModel reread(m_store);
    EXPECT_EQ(reread.importFile(out), "Imported 4 stations");
}

}  // namespace
}  // namespace lirevo
