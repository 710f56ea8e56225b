/*
 * TestKey makes a fresh Ed25519 key pair and a random eight-byte key id when constructed.
 * publicLine encodes the algorithm tag Ed, the id and the public key in base64, and sign returns a
 * four-line signature file. Prehashed mode signs the 64-byte BLAKE2b hash of the data under tag
 * ED, while Legacy signs the data itself under tag Ed. Both modes add a global signature over the
 * signature bytes followed by the trusted comment.
 */
#pragma once
// Signing keys made at test time with libsodium, writing what minisign writes: the one-line public
// key and .minisig files, prehashed or legacy.

#include <sodium.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lirevo::maintenance::testing {

inline std::string toBase64(const std::vector<std::uint8_t>& bytes) {
    // The encoded length counts a terminating NUL, which the resize below drops.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

class TestKey {
  public:
    TestKey() {
        // libsodium must be initialised before any key or random bytes are made; if that fails,
        // the process aborts.
        if (sodium_init() < 0) std::abort();
        crypto_sign_keypair(m_public.data(), m_secret.data());
        randombytes_buf(m_id.data(), m_id.size());
    }

    std::string publicLine() const {
        std::vector<std::uint8_t> bytes{'E', 'd'};
        bytes.insert(bytes.end(), m_id.begin(), m_id.end());
        bytes.insert(bytes.end(), m_public.begin(), m_public.end());
        return toBase64(bytes);
    }

    enum class Mode { Prehashed, Legacy };

    std::string sign(std::string_view data, const std::string& trustedComment,
                     Mode mode = Mode::Prehashed) const {
        std::array<std::uint8_t, 64> signature{};
        if (mode == Mode::Prehashed) {
            std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
            crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(data.data()),
                               data.size(), nullptr, 0);
            crypto_sign_detached(signature.data(), nullptr, hash.data(), hash.size(), m_secret.data());
        } else {
            crypto_sign_detached(signature.data(), nullptr,
                                 reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                 m_secret.data());
        }
        std::vector<std::uint8_t> line{'E', mode == Mode::Prehashed ? std::uint8_t('D') : std::uint8_t('d')};
        line.insert(line.end(), m_id.begin(), m_id.end());
        line.insert(line.end(), signature.begin(), signature.end());

        // The global signature covers the raw 64 signature bytes followed by the trusted comment
        // text, which ties the comment to this one signature.
        std::vector<std::uint8_t> covered(signature.begin(), signature.end());
        covered.insert(covered.end(), trustedComment.begin(), trustedComment.end());
        std::vector<std::uint8_t> global(64);
        crypto_sign_detached(global.data(), nullptr, covered.data(), covered.size(), m_secret.data());
        return "untrusted comment: signature from a test key\n" + toBase64(line) +
               "\ntrusted comment: " + trustedComment + "\n" + toBase64(global) + "\n";
    }

  private:
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> m_public{};
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> m_secret{};
    std::array<std::uint8_t, 8> m_id{};
};

}  // namespace lirevo::maintenance::testing
