// A web service's JSON answer, whole or cut anywhere: the station directories' arrays, a release
// description, a line of the video extractor. Every string the readers hand out is well-formed UTF-8
// on one line, and the directory readers keep their promises about what a result holds.

#include "common/text.h"
#include "fuzz_check.h"
#include "web/directory_answers.h"
#include "web/json_reader.h"

using namespace lirevo;
using namespace lirevo::web;
using lirevo::fuzz::fuzzCheck;

namespace {

void checkValue(const std::string& text) {
    fuzzCheck(isValidUtf8(text), "a JSON value is well-formed UTF-8");
    fuzzCheck(text.find('\n') == std::string::npos, "a JSON value holds no line break");
    fuzzCheck(text.find('\0') == std::string::npos, "a JSON value holds no NUL");
}

void checkRecord(const JsonRecord& record) {
    for (const auto& member : record.members()) {
        fuzzCheck(member.depth >= 0, "a member's depth is never negative");
        checkValue(record.String(member.key));
        checkValue(record.Value(member.key));
        (void)record.Int(member.key);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::bytesOf(data, size);
    checkValue(JsonFindString(text, "name"));
    checkValue(JsonFindFirstString(text, {"title", "url", "id"}));
    checkValue(JsonQuickString(text, "tag_name"));
    ForEachJsonObject(text, checkRecord);
    ForEachJsonObject(text, checkRecord, {.arrayKey = "hits"});
    ForEachJsonObject(text, checkRecord,
                      {.arrayKey = "results", .afterKey = "stations", .keys = {"name", "id"}});

    for (const StationResult& s : ReadRadioBrowserStations(text)) {
        fuzzCheck(!s.name.empty() && !s.url.empty(), "a Radio Browser result has a name and an address");
        checkValue(s.name);
        checkValue(s.url);
        fuzzCheck(s.bitrate >= 0, "a bitrate is never negative");
    }
    for (const StationResult& s : ReadIHeartStations(text)) {
        fuzzCheck(!s.name.empty(), "an iHeartRadio result has a name");
        fuzzCheck(!s.stationId.empty() && s.stationId.find_first_not_of("0123456789") == std::string::npos,
                  "an iHeartRadio station id is digits only");
        checkValue(s.name);
        checkValue(s.detail);
    }
    for (const auto& [url, label] : ReadIHeartStreamChoices(text)) {
        fuzzCheck(!url.empty() && !label.empty(), "a stream choice has an address and a label");
        checkValue(url);
    }
    checkValue(ReadIHeartStreamUrl(text));
    for (const std::string& name : ReadCountryNames(text)) checkValue(name);
    return 0;
}
