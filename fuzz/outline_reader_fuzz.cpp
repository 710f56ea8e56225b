// A station directory's OPML answer, whole or cut anywhere. Every outline handed out has a name and
// an address, and all its texts are well-formed UTF-8.

#include "common/text.h"
#include "fuzz_check.h"
#include "web/outline_reader.h"

using namespace lirevo;
using namespace lirevo::web;
using lirevo::fuzz::fuzzCheck;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const AudioOutline& outline : ReadAudioOutlines(std::string(fuzz::bytesOf(data, size)))) {
        fuzzCheck(!outline.text.empty() && !outline.url.empty(), "an outline has a name and a URL");
        for (const std::string* text : {&outline.text, &outline.url, &outline.subtext})
            fuzzCheck(isValidUtf8(*text), "an outline's texts are well-formed UTF-8");
    }
    return 0;
}
