#include "engine/format_support.h"

#include <gtest/gtest.h>

#include "settings/localization.h"

namespace lirevo {
namespace {

TEST(FormatSupport, ReportListsWhatDecodesAndAsksForAReinstallOnlyWhenSomethingIsMissing) {
    setLanguage("en");
    const std::string heading = "Audio format support:\n\n";
    const std::string reinstall = "\nSome audio format modules failed to load. Please reinstall Lirevo.";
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
    // Debian's FFmpeg and General MIDI SoundFont, as setup installs them.
    for (const FormatProbe& f : probeFormats("")) {
        SCOPED_TRACE(f.name);
        EXPECT_TRUE(f.available);
    }
}

}  // namespace
}  // namespace lirevo
