// The list and position the player restores at start-up from [State] and [Playlist] of the settings
// file: the input is that file. The restored list is saved and restored again, as at every exit and
// start, and must come back the same (for items that are text: see the note below).

#include "common/text.h"
#include "fuzz_check.h"
#include "playlist/playlist.h"
#include "settings/app_settings.h"
#include "settings/ini_file.h"

using namespace lirevo;
using lirevo::fuzz::fuzzCheck;

namespace {

// Opens everything, plays nothing; remembers what the playlist asked for.
class FakeHost : public PlaylistHost {
  public:
    bool openItem(const std::string& item, Start) override {
        m_opened = item;
        return true;
    }
    void stopPlayback() override {}
    bool streamLoaded() const override { return !m_opened.empty(); }
    bool isLiveStream() const override { return false; }
    std::string playingPath() const override { return m_opened; }
    double position() const override { return 0.0; }
    void seekTo(double seconds) override {
        fuzzCheck(seconds > 0.0, "a restored position is after the start");
    }
    void saveResumePosition(const std::string&) override {}
    void speak(const std::string&) override {}

  private:
    std::string m_opened;
};

bool plainLine(std::string_view item) {
    if (item.front() == ' ' || item.front() == '\t' || item.back() == ' ' || item.back() == '\t')
        return false;
    for (const char c : item) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    IniFile ini;
    ini.parse(fuzz::bytesOf(data, size));
    AppSettings settings;
    settings.playback.rememberState = true;
    FakeHost host;
    Playlist playlist(host, settings, [](std::uint32_t) { return 0u; });
    if (!playlist.restoreState(ini)) return 0;
    fuzzCheck(playlist.currentIndex() >= 0 && playlist.currentIndex() < playlist.count(),
              "a restored list has a current item");

    // Held to items the line rules promise to keep: text, and either a local path (written as a file
    // URI when awkward) or free of controls and outer blanks. An item that is not UTF-8 goes through
    // the settings file's text rules, and a URL or relative name with controls comes back
    // percent-encoded, which names the same resource.
    for (const std::string& item : playlist.items()) {
        if (!isValidUtf8(item) || (!item.starts_with('/') && !plainLine(item))) return 0;
    }
    IniFile saved;
    playlist.saveState(saved);
    IniFile reopened;
    reopened.parse(saved.toText());
    FakeHost host2;
    Playlist again(host2, settings, [](std::uint32_t) { return 0u; });
    fuzzCheck(again.restoreState(reopened), "a saved list restores");
    fuzzCheck(again.items() == playlist.items(), "a saved list restores the same items");
    fuzzCheck(again.currentIndex() == playlist.currentIndex(), "a saved list restores the same current item");
    return 0;
}
