// What an internet radio server sends: the whole input is the in-stream metadata block (ICY
// "StreamTitle='...';" text, NUL padding and all), and its lines are also the ICY and HTTP headers.
// Every value that leaves stream_title is remote text made safe; the target holds it to that.

#include "common/text.h"
#include "fuzz_check.h"
#include "tags/stream_title.h"
#include "tags/tag_reader.h"
#include "tags/track_info.h"

using namespace lirevo;
using namespace lirevo::audio;
using lirevo::fuzz::fuzzCheck;

namespace {

// Decodes well-formed UTF-8 (checked first) and tells whether a code point is one cleanRemoteText
// removes: C0 and C1 controls, DEL, bidirectional embeddings, overrides and isolates, line and
// paragraph separators.
bool hasHiddenControl(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
            (c >= 0x2066 && c <= 0x2069) || c == 0x2028 || c == 0x2029) {
            return true;
        }
        i += length;
    }
    return false;
}

void checkRemote(const std::string& text) {
    fuzzCheck(isValidUtf8(text), "remote text is well-formed UTF-8");
    fuzzCheck(!hasHiddenControl(text), "remote text holds no control or reordering mark");
    fuzzCheck(text.size() <= kMaxTagTextBytes, "remote text is at most kMaxTagTextBytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);
    TagBlocks blocks;
    blocks.meta = std::string(bytes);
    for (const std::string_view line : fuzz::splitLines(bytes)) {
        blocks.icy.emplace_back(line);
        blocks.http.emplace_back(line);
    }

    checkRemote(cleanRemoteText(bytes));
    checkRemote(streamTitleValue(bytes));
    checkRemote(streamTitle(blocks));
    checkRemote(stationName(blocks));
    fuzzCheck(streamBitrate(blocks) >= 0, "a bitrate is never negative");
    for (const std::string_view key : {"TITLE", "ARTIST", "GENRE"}) checkRemote(readTag(blocks, key));
    (void)splitStreamTitle(bytes);
    fuzzCheck(isValidUtf8(trackChangeText(blocks, "http://example.invalid/live")),
              "a track change is well-formed UTF-8");

    // Headers only, no metadata block: the station name stands in for the title.
    blocks.meta.clear();
    checkRemote(readTag(blocks, "TITLE"));
    blocks.icy.clear();
    checkRemote(readTag(blocks, "TITLE"));
    checkRemote(readTag(blocks, "GENRE"));
    return 0;
}
