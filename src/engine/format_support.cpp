/*
 * Turns probe results into the report text: only available formats get a check-marked line,
 * missing ones go unnamed, and even one missing format adds the reinstall sentence.
 */
#include "engine/format_support.h"

#include "settings/localization.h"

namespace lirevo {

std::string formatSupportReport(const std::vector<FormatProbe>& formats) {
    std::string text = Translate("Audio format support:") + "\n\n";
    bool missing = false;
    for (const FormatProbe& f : formats) {
        if (f.available) {
            text += "\xE2\x9C\x93 " + f.name + "\n";  // U+2713 CHECK MARK
        } else {
            missing = true;
        }
    }
    if (missing)
        text += "\n" + Translate("Some audio format modules failed to load. Please reinstall Lirevo.");
    return text;
}

}  // namespace lirevo
