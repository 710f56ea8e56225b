// What a second start writes to the single-instance socket: the input is the byte stream of one
// connection. It is cut into frames the way the listener does (8-byte header, then the path), each
// checked as the listener checks it; reading stops at the first frame the listener would refuse.
// The socket loop itself (single_instance_linux.cpp) only moves bytes to these two functions.

#include "app/single_instance.h"
#include "common/text.h"
#include "fuzz_check.h"

using namespace lirevo;
using lirevo::fuzz::fuzzCheck;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view stream = fuzz::bytesOf(data, size);
    std::vector<std::string> accepted;
    while (stream.size() >= 8) {
        const auto header = decodeHandOverHeader(stream.substr(0, 8));
        if (!header) break;
        fuzzCheck(header->length <= kMaxHandOverPath, "a header never claims more than a path's bytes");
        if (stream.size() - 8 < header->length) break;  // the peer stopped sending: time-out
        HandOverMessage message{header->code, std::string(stream.substr(8, header->length))};
        const std::string_view frame = stream.substr(0, 8 + header->length);
        stream.remove_prefix(frame.size());
        if (message.code == HandOverCode::Activate) {
            fuzzCheck(message.path.empty(), "Activate carries no path");
        } else {
            if (!isAcceptableHandOverPath(message.path)) break;
            fuzzCheck(message.path.front() == '/' && isValidUtf8(message.path),
                      "an accepted path is absolute, well-formed UTF-8");
            accepted.push_back(message.path);
        }
        fuzzCheck(encodeHandOver(message) == frame, "an accepted frame encodes back to its bytes");
    }

    // The sender's side: the frames for the accepted paths decode to the same messages.
    for (const HandOverMessage& message : handOverMessagesFor(accepted)) {
        const std::string frame = encodeHandOver(message);
        const auto header = decodeHandOverHeader(std::string_view(frame).substr(0, 8));
        fuzzCheck(header && header->code == message.code && header->length == message.path.size(),
                  "a frame we send is one we accept");
    }
    return 0;
}
