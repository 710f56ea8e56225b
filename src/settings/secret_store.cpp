/*
 * Keeps the API key in an owner-only file and chooses among several key stores through
 * SecretVault. reveal runs on the value read from the settings file and records what the stores
 * hold: the key found, the marker that found it, and whether that record can be trusted. protect
 * later compares the key against that record, so an unchanged key returns the old marker without
 * touching any store. Otherwise it tries the stores in the order given and clears the rest once
 * one has kept the key. reveal must therefore run before the first protect for the skip to apply.
 */
#include "settings/secret_store.h"

#include <filesystem>
#include <system_error>

#include "common/atomic_file.h"
#include "common/text.h"

namespace lirevo {
namespace {

namespace fs = std::filesystem;

// Compared against the whole permission mask, so any extra bit counts as wider than 0600, such as
// group read or a set-id bit.
constexpr fs::perms kOwnerOnly = fs::perms::owner_read | fs::perms::owner_write;
// An API key is a few dozen characters; anything much larger is not our file.
constexpr std::size_t kMaxSecretFileBytes = 64 * 1024;

}  // namespace

// Only '/' is taken as a separator. For example, "/home/u/.config/x.ini" gives
// "/home/u/.config/Lirevo.apikey", and a bare "x.ini" gives a name relative to the current
// directory.
std::string secretFilePathFor(const std::string& iniPath) {
    const auto slash = iniPath.find_last_of('/');
    if (slash == std::string::npos) return "Lirevo.apikey";
    return iniPath.substr(0, slash + 1) + "Lirevo.apikey";
}

bool FileSecretStore::store(const std::string& value) {
    // An empty path is what makePlatformSecretVault builds for an empty settings path, so the
    // vault moves on past this store.
    if (m_path.empty()) return false;
    std::error_code ec;
    // symlink_status does not follow a link, so a symlink is not a regular file here and its
    // target's permission is left alone. A missing file also skips the narrowing.
    const fs::file_status st = fs::symlink_status(m_path, ec);
    if (fs::is_regular_file(st) && (st.permissions() & fs::perms::mask) != kOwnerOnly) {
        // The atomic write keeps an existing file's permission: narrow it first.
        fs::permissions(m_path, kOwnerOnly, fs::perm_options::replace, ec);
        if (ec) return false;
    }
    return writeFileAtomically(m_path, value, 0600);
}

SecretLookup FileSecretStore::lookup() {
    if (m_path.empty()) return {SecretLookup::Status::Unavailable, {}};
    std::string data;
    // Tells an absent file (a default SecretLookup, which is Missing) apart from one that exists
    // but could not be read within the size limit (Unavailable).
    if (!readWholeFile(m_path, data, kMaxSecretFileBytes)) {
        std::error_code ec;
        if (fs::symlink_status(m_path, ec).type() == fs::file_type::not_found) return {};
        return {SecretLookup::Status::Unavailable, {}};
    }
    // Tolerate a line end added by an editor.
    while (!data.empty() && (data.back() == '\n' || data.back() == '\r')) data.pop_back();
    // A file holding only line ends counts as Missing.
    if (data.empty()) return {};
    return {SecretLookup::Status::Found, sanitizeUtf8(data)};
}

bool FileSecretStore::clear() {
    if (m_path.empty()) return true;
    std::error_code ec;
    // Removing a file that does not exist sets no error, so clearing an absent file counts as
    // success.
    fs::remove(m_path, ec);
    return !ec;
}

SecretVault::SecretVault(std::vector<std::unique_ptr<SecretStore>> stores) : m_stores(std::move(stores)) {}

bool SecretVault::isMarker(std::string_view iniValue) {
    return iniValue.starts_with(kMarkerPrefix);
}

SecretStore* SecretVault::storeNamed(std::string_view name) {
    for (const auto& store : m_stores) {
        if (store->name() == name) return store.get();
    }
    return nullptr;
}

std::string SecretVault::reveal(std::string_view iniValue) {
    if (!isMarker(iniValue)) {
        // A key in clear must be moved into a store at the next save; an empty one needs nothing.
        m_knowsStored = iniValue.empty();
        m_storedKey.clear();
        m_storedMarker.clear();
        return std::string(iniValue);
    }
    m_knowsStored = true;
    m_storedKey.clear();
    m_storedMarker.clear();
    SecretStore* store = storeNamed(iniValue.substr(kMarkerPrefix.size()));
    if (!store) return {};
    SecretLookup found = store->lookup();
    switch (found.status) {
        case SecretLookup::Status::Found:
            m_storedKey = found.value;
            m_storedMarker = std::string(iniValue);
            return std::move(found.value);
        case SecretLookup::Status::Unavailable:
            // Keep pointing at the store until the user types another key.
            m_storedMarker = std::string(iniValue);
            return {};
        // The marker stays empty, so protect("") writes "" to the settings file.
        case SecretLookup::Status::Missing:
            return {};
    }
    return {};
}

bool SecretVault::protect(const std::string& key, std::string& iniValue) {
    // The early return touches no store; this is what keeps repeated saves off the keyring.
    if (m_knowsStored && key == m_storedKey) {
        iniValue = m_storedMarker;
        return true;
    }
    if (key.empty()) {
        // The results of clear are ignored; the settings value becomes "" either way.
        for (const auto& store : m_stores) store->clear();
        m_knowsStored = true;
        m_storedKey.clear();
        m_storedMarker.clear();
        iniValue.clear();
        return true;
    }
    for (const auto& store : m_stores) {
        // The first store that accepts wins. For example, if the keyring refuses, the file keeps
        // the key and the keyring is then cleared.
        if (!store->store(key)) continue;
        for (const auto& other : m_stores) {
            if (other != store) other->clear();
        }
        m_knowsStored = true;
        m_storedKey = key;
        m_storedMarker = std::string(kMarkerPrefix) + std::string(store->name());
        iniValue = m_storedMarker;
        return true;
    }
    // The record is marked unknown, so the next protect tries the stores again even for the same
    // key.
    m_knowsStored = false;
    m_storedKey.clear();
    m_storedMarker.clear();
    iniValue.clear();
    return false;
}

std::unique_ptr<SecretVault> makePlatformSecretVault(const std::string& iniPath) {
    std::vector<std::unique_ptr<SecretStore>> stores;
    // The keyring comes first, so it is preferred over the file.
    stores.push_back(makeKeyringSecretStore());
    stores.push_back(
        std::make_unique<FileSecretStore>(iniPath.empty() ? std::string() : secretFilePathFor(iniPath)));
    return std::make_unique<SecretVault>(std::move(stores));
}

}  // namespace lirevo
