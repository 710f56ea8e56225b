/*
 * Checks a minisign signature over a SHA256SUMS text with libsodium, then checks the archive's
 * SHA-256 against the sums line for its name. verifyUpdate chains the steps in this order: parse
 * the pinned key, then verifySignedSums, then checksumFor. verifySignedSums checks the algorithm
 * and key id, then an Ed25519 signature over the BLAKE2b-512 of the sums. It then checks the
 * global signature over the signature and the trusted comment, and last the version. Finally the
 * archive is hashed between two rewinds. The parsers call sodiumReady first, so sodium_init runs
 * once per process.
 */
#include "maintenance/update_verification.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace lirevo::maintenance {
namespace {

constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
// "ED" marks a signature over a BLAKE2b-512 prehash, the only kind accepted; "Ed" is the legacy
// kind.
constexpr std::array<std::uint8_t, 2> kPrehashed = {'E', 'D'};
constexpr std::array<std::uint8_t, 2> kLegacy = {'E', 'd'};

bool sodiumReady() {
    // A function-local static is initialized once, even across threads, and a failed init stays
    // failed.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// Exactly size bytes of standard base64, or nothing.
std::optional<std::vector<std::uint8_t>> fromBase64(std::string_view text, std::size_t size) {
    std::vector<std::uint8_t> out(size + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // The end check refuses trailing characters, and the null ignore list means any blank fails
    // the decode. The length check refuses any other size. For example, a 42-byte key must be
    // exactly 56 base64 characters.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size() || length != size)
        return std::nullopt;
    out.resize(size);
    return out;
}

// The lines of a small text file, without their CR.
std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        // At npos, substr takes the rest, so a last line with no newline is kept. A final newline
        // adds no empty line because the loop stops on empty text.
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<MinisignPublicKey> parseMinisignPublicKey(std::string_view line) {
    if (!sodiumReady()) return std::nullopt;
    // 2 + 8 + 32 bytes: the "Ed" marker, the key id and the Ed25519 key.
    const auto bytes = fromBase64(trimmed(line), 2 + 8 + 32);
    if (!bytes || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') return std::nullopt;
    MinisignPublicKey key;
    std::copy_n(bytes->begin() + 2, 8, key.keyId.begin());
    std::copy_n(bytes->begin() + 10, 32, key.key.begin());
    return key;
}

std::optional<MinisignSignature> parseMinisignSignature(std::string_view text) {
    if (!sodiumReady()) return std::nullopt;
    const std::vector<std::string_view> lines = linesOf(text);
    // The lines are, in order, untrusted comment, signature, trusted comment and global signature.
    // Any further lines must be blank.
    if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
        return std::nullopt;
    for (std::size_t i = 4; i < lines.size(); ++i)
        if (!trimmed(lines[i]).empty()) return std::nullopt;
    // 2 + 8 + 64 bytes: algorithm, key id and signature. This line is not trimmed, so stray blanks
    // make the decode fail.
    const auto signature = fromBase64(lines[1], 2 + 8 + 64);
    const auto global = fromBase64(lines[3], 64);
    if (!signature || !global) return std::nullopt;
    MinisignSignature sig;
    std::copy_n(signature->begin(), 2, sig.algorithm.begin());
    std::copy_n(signature->begin() + 2, 8, sig.keyId.begin());
    std::copy_n(signature->begin() + 10, 64, sig.signature.begin());
    sig.trustedComment = std::string(lines[2].substr(kTrustedPrefix.size()));
    std::copy(global->begin(), global->end(), sig.globalSignature.begin());
    return sig;
}

Verdict verifySignedSums(std::string_view sums, std::string_view signatureFile, const MinisignPublicKey& key,
                         std::string_view version) {
    const auto sig = parseMinisignSignature(signatureFile);
    if (!sig) return Verdict::MalformedSignature;
    // Legacy is tested before the general mismatch so that it gets its own verdict.
    if (sig->algorithm == kLegacy) return Verdict::NotPrehashed;
    if (sig->algorithm != kPrehashed) return Verdict::MalformedSignature;
    if (sig->keyId != key.keyId) return Verdict::OtherKey;

    // Unkeyed BLAKE2b with a 64-byte output, the prehash that "ED" signatures sign.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(sums.data()),
                       sums.size(), nullptr, 0);
    if (crypto_sign_verify_detached(sig->signature.data(), hash.data(), hash.size(), key.key.data()) != 0)
        return Verdict::BadSignature;

    // The global signature covers the file's signature and the trusted comment together.
    std::vector<std::uint8_t> covered(sig->signature.begin(), sig->signature.end());
    covered.insert(covered.end(), sig->trustedComment.begin(), sig->trustedComment.end());
    if (crypto_sign_verify_detached(sig->globalSignature.data(), covered.data(), covered.size(),
                                    key.key.data()) != 0)
        return Verdict::BadTrustedComment;
    // Exact match: version X needs the comment "lirevo X".
    if (sig->trustedComment != "lirevo " + std::string(version)) return Verdict::OtherVersion;
    return Verdict::Verified;
}

std::optional<std::array<std::uint8_t, 32>> checksumFor(std::string_view sums, std::string_view name) {
    std::optional<std::array<std::uint8_t, 32>> found;
    for (const std::string_view line : linesOf(sums)) {
        // "<64 hex> <' ' or '*'><name>"; a line sha256sum escaped (leading '\') names no plain file.
        if (line.size() < 66 || line[64] != ' ' || (line[65] != ' ' && line[65] != '*')) continue;
        if (line.substr(66) != name) continue;
        std::array<std::uint8_t, 32> digest{};
        bool hex = true;
        for (std::size_t i = 0; i < 32 && hex; ++i) {
            const int hi = hexValue(line[2 * i]);
            const int lo = hexValue(line[2 * i + 1]);
            hex = hi >= 0 && lo >= 0;
            // An invalid digit gives -1 and ends the loop; the byte stored then does not matter.
            digest[i] = static_cast<std::uint8_t>(hi * 16 + lo);
        }
        // A second line for the name fails even when it is identical, and so does a bad hex line.
        if (!hex || found) return std::nullopt;
        found = digest;
    }
    return found;
}

bool sha256OfStream(std::FILE* file, std::array<std::uint8_t, 32>& digest) {
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::vector<unsigned char> chunk(1u << 16);
    while (true) {
        const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), file);
        crypto_hash_sha256_update(&state, chunk.data(), n);
        // A short read ends the loop, at end of file or on an error, which ferror then tells
        // apart. A file of exactly 65536 bytes takes one more read that returns 0 bytes.
        if (n < chunk.size()) break;
    }
    if (std::ferror(file)) return false;
    crypto_hash_sha256_final(&state, digest.data());
    return true;
}

Verdict verifyUpdate(std::string_view sums, std::string_view signatureFile, std::string_view pinnedKeyLine,
                     std::string_view version, std::FILE* archive, std::string_view archiveName) {
    const auto key = parseMinisignPublicKey(pinnedKeyLine);
    if (!key) return Verdict::NoKey;
    if (const Verdict v = verifySignedSums(sums, signatureFile, *key, version); v != Verdict::Verified)
        return v;
    const auto expected = checksumFor(sums, archiveName);
    if (!expected) return Verdict::NoChecksum;
    std::array<std::uint8_t, 32> actual{};
    // The first rewind hashes from the start wherever the file stood. The second leaves it at the
    // start for the unpacker.
    if (!archive || std::fseek(archive, 0, SEEK_SET) != 0 || !sha256OfStream(archive, actual) ||
        std::fseek(archive, 0, SEEK_SET) != 0)
        return Verdict::ArchiveUnreadable;
    // sodium_memcmp compares in time that does not depend on where the bytes differ.
    return sodium_memcmp(actual.data(), expected->data(), actual.size()) == 0 ? Verdict::Verified
                                                                              : Verdict::ChecksumMismatch;
}

}  // namespace lirevo::maintenance
