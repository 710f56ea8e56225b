/*
 * Checks the audio format report and the build's probe. formatSupportReport prints a heading, then
 * one marked line per format that decodes, and adds a reinstall request only when some format does
 * not. probeFormats is held to this build's full list, in order, with every entry decoding.
 * setLanguage("en") comes first so the text compares in English.
 */
#include "engine/format_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/localization.h"

namespace lirevo {
namespace {

TEST(FormatSupport, ReportListsWhatDecodesAndAsksForAReinstallOnlyWhenSomethingIsMissing) {
    setLanguage("en");
    const std::string heading = "Audio format support:\n\n";
    const std::string reinstall = "\nSome audio format modules failed to load. Please reinstall Lirevo.";
    // A missing format gets no line of its own; only the closing request shows that something
    // failed. With nothing decoding, the heading is followed by the request alone.
    struct Case {
        const char* name;
        std::vector<FormatProbe> formats;
        std::string report;
    } cases[] = {
        {"all there", {{"FLAC", true}, {"MIDI", true}}, heading + "\xE2\x9C\x93 FLAC\n\xE2\x9C\x93 MIDI\n"},
        {"one missing", {{"FLAC", true}, {"MIDI", false}}, heading + "\xE2\x9C\x93 FLAC\n" + reinstall},
        {"all missing", {{"FLAC", false}, {"MIDI", false}}, heading + reinstall},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatSupportReport(c.formats), c.report);
    }
}

TEST(FormatSupport, ThisBuildDecodesTheCommonFormats) {
    setLanguage("en");
    // Every format the report must name, in the order it names them (CD audio is left out here).
    const std::vector<std::string> required = {
        "FLAC", "Opus", "Windows Media Audio", "WavPack",   "Monkey's Audio (APE)", "Apple Lossless (ALAC)",
        "MIDI", "DSD",  "HLS streams",         "AAC / M4A",
    };
    const std::vector<FormatProbe> formats = probeFormats("");
    std::vector<std::string> names;
    for (const FormatProbe& f : formats) names.push_back(f.name);
    EXPECT_EQ(names, required) << "an empty or shorter list would check nothing below";
    // Debian's FFmpeg and General MIDI SoundFont, as setup installs them.
    for (const FormatProbe& f : formats) {
        SCOPED_TRACE(f.name);
        EXPECT_TRUE(f.available);
    }
    const std::string report = formatSupportReport(formats);
    // Each name must appear after the same escaped prefix and end in a newline, and the lowercase
    // word from the request must be absent.
    for (const std::string& name : required)
        EXPECT_NE(report.find("\xE2\x9C\x93 " + name + "\n"), std::string::npos) << name << " missing from:\n"
                                                                                 << report;
    EXPECT_EQ(report.find("reinstall"), std::string::npos) << report;
}

}  // namespace
}  // namespace lirevo
