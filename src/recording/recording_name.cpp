/*
 * Builds a recording's file name from a user template. Named fields become strftime conversions,
 * strftime fills in the local time, and the format's extension is appended.
 */
#include "recording/recording_name.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace lirevo::recording {

namespace {

struct Placeholder {
    std::string_view field;
    std::string_view conversion;
};
// Applied in this order, each everywhere it occurs ("{minute}" before "{min}").
constexpr std::array<Placeholder, 14> kPlaceholders{{
    {"{ann\xc3\xa9"
     "e}",
     "%Y"},
    {"{annee}", "%Y"},
    {"{mois}", "%m"},
    {"{jour}", "%d"},
    {"{heure}", "%H"},
    {"{minute}", "%M"},
    {"{seconde}", "%S"},
    {"{year}", "%Y"},
    {"{month}", "%m"},
    {"{day}", "%d"},
    {"{hour}", "%H"},
    {"{min}", "%M"},
    {"{second}", "%S"},
    {"{sec}", "%S"},
}};

// Indexed by the Format codes 0..3.
constexpr const char* kExtensions[] = {".wav", ".mp3", ".ogg", ".flac"};

// strftime's result, or "" when it is empty or does not fit in 256 characters.
std::string formatTime(const std::string& format, const std::tm& local) {
    // The buffer holds 256 characters plus the terminating nul. strftime returns 0 when its result
    // does not fit, so n is 0 then.
    std::array<char, 257> buffer{};
    const std::size_t n = std::strftime(buffer.data(), buffer.size(), format.c_str(), &local);
    return std::string(buffer.data(), n);
}

}  // namespace

const char* formatExtension(int format) {
    return kExtensions[std::clamp(format, 0, 3)];
}

std::string expandPlaceholders(std::string text) {
    for (const Placeholder& p : kPlaceholders) {
        for (std::size_t at = text.find(p.field); at != std::string::npos;
             at = text.find(p.field, at + p.conversion.size())) {
            text.replace(at, p.field.size(), p.conversion);
        }
    }
    return text;
}

std::string recordingFileName(const std::string& nameTemplate, int format, std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    std::string name = formatTime(expandPlaceholders(nameTemplate), local);
    // The default template's 19-character result always fits, so this fallback is never empty.
    if (name.empty()) name = formatTime(kDefaultTemplate, local);
    // Replacement happens after formatting, so a "/" typed in the template and one produced by a
    // conversion are both replaced.
    std::replace(name.begin(), name.end(), '/', '-');
    return name + formatExtension(format);
}

}  // namespace lirevo::recording
