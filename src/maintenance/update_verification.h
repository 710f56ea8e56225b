#pragma once
// Proof that a downloaded update is one the project published for the version offered: the release's
// SHA256SUMS carries a minisign signature by the pinned key, its trusted comment names exactly that
// version, and the archive's SHA-256 is the one the sums give for its name. Nothing downloaded is
// unpacked before this holds. Pure functions over bytes and an open file; any thread.

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace lirevo::maintenance {

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> keyId{};
    std::array<std::uint8_t, 32> key{};
};

// The one-line form `minisign -P` takes: base64 of "Ed", the key id and the Ed25519 public key.
// Blanks around it are ignored; anything else malformed gives nothing.
std::optional<MinisignPublicKey> parseMinisignPublicKey(std::string_view line);

struct MinisignSignature {
    std::array<std::uint8_t, 2> algorithm{};  // "ED": over the BLAKE2b-512 of the file; "Ed": legacy
    std::array<std::uint8_t, 8> keyId{};
    std::array<std::uint8_t, 64> signature{};
    std::string trustedComment;  // after "trusted comment: "
    std::array<std::uint8_t, 64> globalSignature{};
};

// A .minisig file: the untrusted comment line, the signature line, the trusted comment line, the
// global signature line (LF or CR LF).
std::optional<MinisignSignature> parseMinisignSignature(std::string_view text);

enum class Verdict {
    Verified,
    NoKey,               // no key is pinned in this build
    MalformedSignature,  // the .minisig cannot be read
    NotPrehashed,        // a legacy signature over the whole file
    OtherKey,            // signed by a key other than the pinned one
    BadSignature,        // the sums do not match their signature
    BadTrustedComment,   // the trusted comment was altered
    OtherVersion,        // signed for another version than the one offered
    NoChecksum,          // the sums hold no single line for the archive's name
    ArchiveUnreadable,
    ChecksumMismatch,
};

// The checks on the sums alone: the signature is prehashed, by the key, over these bytes, and its
// trusted comment reads "lirevo <version>".
Verdict verifySignedSums(std::string_view sums, std::string_view signatureFile, const MinisignPublicKey& key,
                         std::string_view version);

// The 32-byte digest the sums (sha256sum's format) give for exactly this name; nothing when no line,
// or more than one, names it.
std::optional<std::array<std::uint8_t, 32>> checksumFor(std::string_view sums, std::string_view name);

// SHA-256 of the rest of an open file, read in chunks (memory does not grow with the file). The file
// is read from where it stands; false on a read error.
bool sha256OfStream(std::FILE* file, std::array<std::uint8_t, 32>& digest);

// Everything above, then the archive from its start; the file is left at its start again for the
// unpacking that follows, so both read the same open file.
Verdict verifyUpdate(std::string_view sums, std::string_view signatureFile, std::string_view pinnedKeyLine,
                     std::string_view version, std::FILE* archive, std::string_view archiveName);

// The key this program trusts, in the one-line form: the one it was built with.
std::string pinnedUpdateKey();

}  // namespace lirevo::maintenance
