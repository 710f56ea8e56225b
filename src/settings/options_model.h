#pragma once
// The Options dialog without the toolkit: every control as one row of data (what it shows, which
// setting it stands for, what it accepts), the copy from the settings record into the controls'
// values, and the steps of OK that copy them back and act on the program.
//
// The dialog lays its pages out from the rows, in row order, and never decides what a value means;
// everything it does to the running program goes through OptionsActions.
//
// Thread: UI thread only.

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lirevo {

struct AppSettings;

inline constexpr int kOptionsDialogId = 500;
inline constexpr int kOptionsNotebookId = 501;
inline constexpr int kOptionsPageCount = 13;

// Page indices with a fixed role.
inline constexpr int kHotkeysPage = 5;

// The English page titles, translated where they are shown.
std::string_view optionsPageTitle(int page);

enum class OptionKind {
    Heading,   // a static text over a group; the description of the next control that takes the focus
    Note,      // an explanatory static text; the description of the control named in `describes`
    Check,     // a check box over a bool setting
    Choice,    // a list of items, each standing for one stored value
    Number,    // a text box read as a number on OK and kept within its range
    Text,      // a text box over a text setting
    Password,  // the same, its characters hidden
    ReadOnly,  // a text box the program fills (the impulse response's file name)
    Device,    // the output devices, filled by the dialog from OptionsActions::devices
    Button,    // acts at once, or opens a picker for the text box in `describes`
};

struct OptionItem {
    std::string_view text;  // English, translated where shown
    int value;              // what the item stands for in the setting
};

// How a number box reads its text on OK.
enum class NumberRule {
    InRange,         // accepted within min .. max, else the old value stays
    NegativeIsZero,  // any integer; a negative one becomes 0
    NonNegative,     // any integer >= 0, else the old value stays
};

struct OptionControl {
    int id = 0;
    int page = 0;
    OptionKind kind = OptionKind::Heading;
    std::string_view label;  // English; for boxes and lists the text of their label, if any
    int labelId = 0;         // the static text that names a box or list (0: none)
    int describes = 0;       // Note: the control it explains; Button: the text box it fills
    // Check
    bool& (*flag)(AppSettings&) = nullptr;
    // Choice and Number: the stored value as a number
    double (*get)(const AppSettings&) = nullptr;
    void (*set)(AppSettings&, double) = nullptr;
    // Choice
    std::span<const OptionItem> items{};
    int fallbackItem = 0;  // shown for a stored value no item stands for
    // Number
    NumberRule rule = NumberRule::InRange;
    double min = 0;
    double max = 0;
    bool integer = true;  // false: a real, shown with no decimals
    // Text and Password
    std::string& (*text)(AppSettings&) = nullptr;
};

// Every control of every page, pages in order and controls in their order on the page.
std::span<const OptionControl> optionControls();
const OptionControl* findOptionControl(int id);

// What the controls show. Keyed by control id.
struct OptionValues {
    std::map<int, bool> checks;
    std::map<int, int> choices;  // the selected item's index
    std::map<int, std::string> texts;
    int device = -1;        // the output device chosen (the layer's index, -1: the system default)
    int deviceAtOpen = -1;  // what the list showed when the dialog opened
};

// The output device list: the layer's index and the name shown.
struct OptionDevice {
    int index = 0;
    std::string name;
    bool isDefault = false;  // the system's default device: shown chosen while none is
};

// The one way the dialog acts on the program. Each call comes on the UI thread while the dialog is
// open (the immediate buttons) or while OK runs.
class OptionsActions {
  public:
    virtual ~OptionsActions() = default;
    // The enabled output devices, and the one in use (-1: the system default).
    virtual std::vector<OptionDevice> devices() { return {}; }
    virtual int currentDevice() { return -1; }
    virtual void switchDevice(int index) = 0;
    virtual float volume() = 0;
    virtual void setVolume(float value) = 0;  // says nothing
    // A DSP effect group (1 .. 7) switched; returns whether it runs now (a group that could not start
    // is off).
    virtual bool setDspEffect(int group, bool on) = 0;
    virtual void setReverbAlgorithm(int algorithm) = 0;
    // Loads an impulse response at once; false with error when it cannot be used (the old one stays).
    virtual bool loadImpulseResponse(const std::string& path, std::string& error) = 0;
    virtual void refreshTitle() = 0;
    // The interface language changed: apply it, retranslate the menus and say so.
    virtual void setLanguage(const std::string& code) = 0;
    // The legacy volume switch changed: hand the volume over without a change in level.
    virtual void setLegacyVolume(bool on) = 0;
    virtual void setBufferConfig(int bufferMs, int updatePeriodMs) = 0;
    // Registers (true) or removes (false) the file-type associations.
    virtual void setFileTypesRegistered(bool on) = 0;
    // Writes the settings file; false when anything of it could not be kept (error says what).
    virtual bool save(std::string& error) = 0;
    // Resets the custom order of the radio favourites and the podcast subscriptions.
    virtual void resetOrder() = 0;
};

// The controls' values from the record. The impulse response box shows the file's name only.
OptionValues fillOptions(const AppSettings& s);

// The text a number box shows for a stored value.
std::string formatOptionNumber(const OptionControl& control, double value);

// Whether the bitrate list is usable for a format item (MP3 and Ogg Vorbis only).
bool bitrateApplies(int formatItem);

// What OK ended with.
struct OkResult {
    bool saved = true;
    std::string saveError;
};

// OK: copies the values back into s and acts on the program, in this order:
//  1 the playback switches, then the window title; 2 rewind, downloads, volume step, remembered
//  position; 3 the device; 4 amplification (the volume comes down to 100 % when it is turned off);
//  5 the seek units (the current unit falls back to the first one still on, or 5 seconds); 6 the
//  file types; 7 the effect switches (the current stream effect falls back likewise, or Volume),
//  the rate step, the reverb and the DSP switches; 8 buffer and update period, tempo algorithm, EQ
//  frequencies, legacy volume, batch delay; 9 YouTube, recording, speech and the tempo processors'
//  pages; 10 the language; 11 the save.
// A failed save leaves the values in effect for this session; the result says so.
OkResult applyOptions(const OptionValues& values, AppSettings& s, OptionsActions& actions);

// A label, check box or button of the dialog whose text needs more width than it was given.
struct TruncatedControl {
    int id = 0;
    std::string kind;  // the toolkit's class name
    std::string text;  // as shown, without access-key marks
    int needed = 0;    // pixels
    int has = 0;
};

// The layout audit's report: "Truncated controls:", a blank line, then one line per control:
//   [id] kind — "text" (needs N px, has M px)
// with a text longer than 60 characters cut to 57 and "...". Empty when nothing was found. heading
// is the translated first line.
std::string layoutAuditReport(const std::vector<TruncatedControl>& found, const std::string& heading);

}  // namespace lirevo
