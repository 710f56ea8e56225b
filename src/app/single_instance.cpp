/*
 * Builds, frames and checks the hand-over messages that a later start sends to the running player.
 * handOverMessagesFor turns the start's paths into a message sequence. encodeHandOver writes each
 * message as a little-endian code and length, then the path bytes. The receiving side checks the
 * eight-byte header with decodeHandOverHeader before reading the path, then checks the path with
 * isAcceptableHandOverPath.
 */
#include "app/single_instance.h"

#include "common/text.h"

namespace lirevo {
namespace {

// Appends v as four bytes, least significant first; 5 becomes 05 00 00 00.
void putU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint32_t getU32(std::string_view in) {
    std::uint32_t v = 0;
    // Each byte goes through unsigned char first, so a byte of 0x80 or above is not sign-extended
    // into the higher bits; in must hold at least four bytes.
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
    return v;
}

}  // namespace

std::vector<HandOverMessage> handOverMessagesFor(const std::vector<std::string>& existingPaths) {
    std::vector<HandOverMessage> messages;
    for (const auto& path : existingPaths) {
        // Only the first path gets FirstFile: ["/a", "/b"] becomes {FirstFile, "/a"},
        // {FurtherFile, "/b"}.
        messages.push_back({messages.empty() ? HandOverCode::FirstFile : HandOverCode::FurtherFile, path});
    }
    if (messages.empty()) messages.push_back({HandOverCode::Activate, {}});
    return messages;
}

std::string encodeHandOver(const HandOverMessage& message) {
    std::string out;
    putU32(out, static_cast<std::uint32_t>(message.code));
    putU32(out, static_cast<std::uint32_t>(message.path.size()));
    out += message.path;
    return out;
}

std::optional<HandOverHeader> decodeHandOverHeader(std::string_view header) {
    if (header.size() != 8) return std::nullopt;
    const std::uint32_t code = getU32(header);
    const std::uint32_t length = getU32(header.substr(4));
    switch (code) {
        case 1:
        case 2:
            // Codes 1 and 2 carry a path, so a zero length, or one above kMaxHandOverPath, is
            // refused before the receiver sizes a buffer from it.
            if (length == 0 || length > kMaxHandOverPath) return std::nullopt;
            break;
        case 3:
            if (length != 0) return std::nullopt;
            break;
        default:
            return std::nullopt;
    }
    return HandOverHeader{static_cast<HandOverCode>(code), length};
}

bool isAcceptableHandOverPath(std::string_view path) {
    if (path.empty() || path.size() > kMaxHandOverPath || path.front() != '/') return false;
    // The explicit length 3 keeps the NUL in the set; built from a plain C string, the set would
    // end at that NUL and be empty.
    if (path.find_first_of(std::string_view("\0\n\r", 3)) != std::string_view::npos) return false;
    return isValidUtf8(path);
}

}  // namespace lirevo
