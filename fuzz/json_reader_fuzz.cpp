// A web service's JSON answer, whole or cut anywhere: the station directories' arrays, a release
// description, a line of the video extractor. Every string the readers hand out is well-formed UTF-8
// on one line.

#include "common/text.h"
#include "fuzz_check.h"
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
    ForEachJsonObject(text, checkRecord, "hits");
    return 0;
}
