#pragma once
// Keeps the YouTube API key out of the settings file. The file only holds a marker naming the store
// that has the key ("secret:keyring" or "secret:file"); the key itself sits in the desktop keyring
// (Secret Service) when one answers, else in a file of its own beside the settings file that only the
// user can read (0600).
//
// Nothing here writes a log, and no error text carries the secret.
// Thread: the UI thread (the keyring calls block for at most their time-out).

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lirevo {

struct SecretLookup {
    enum class Status {
        Found,        // value holds the secret
        Missing,      // the store answered and holds no secret
        Unavailable,  // the store did not answer (locked keyring, no Secret Service, unreadable file)
    };
    Status status = Status::Missing;
    std::string value;
};

// One place that can hold the secret. Abstract so tests can use a fake instead of a real keyring.
class SecretStore {
  public:
    virtual ~SecretStore() = default;
    // The store's name inside the settings file's marker: letters only, stable across versions.
    virtual std::string_view name() const = 0;
    virtual bool store(const std::string& value) = 0;
    virtual SecretLookup lookup() = 0;
    // True when no secret is left (also when there was none).
    virtual bool clear() = 0;
};

// The secret in a file of its own, created 0600 and replaced atomically; a file found with a wider
// permission is narrowed to 0600 before it is written again.
class FileSecretStore final : public SecretStore {
  public:
    explicit FileSecretStore(std::string path) : m_path(std::move(path)) {}
    std::string_view name() const override { return "file"; }
    bool store(const std::string& value) override;
    SecretLookup lookup() override;
    bool clear() override;
    const std::string& path() const { return m_path; }

  private:
    std::string m_path;
};

// Where FileSecretStore keeps the key for a settings file: "Lirevo.apikey" in the same folder.
std::string secretFilePathFor(const std::string& iniPath);

// The desktop keyring through the Secret Service. Each call is cancelled after `timeout`, so a locked
// keyring waiting on an unlock prompt or a D-Bus peer that never answers cannot hang the caller; once a
// call has failed that way, the store answers Unavailable at once for the rest of the process.
std::unique_ptr<SecretStore> makeKeyringSecretStore(
    std::chrono::milliseconds timeout = std::chrono::seconds(3));

// Turns the API key into the text the settings file holds, and back. Remembers what the stores hold
// so that saving an unchanged key (the settings are saved on several commands) does not touch the
// keyring again.
class SecretVault {
  public:
    static constexpr std::string_view kMarkerPrefix = "secret:";

    // Stores in order of preference.
    explicit SecretVault(std::vector<std::unique_ptr<SecretStore>> stores);

    static bool isMarker(std::string_view iniValue);

    // The key for a value read from the settings file. A marker gives the secret of its store, or ""
    // when the secret cannot be found. Anything else is a key left in clear by an older version and
    // is returned as it is (the next protect replaces it with a marker).
    std::string reveal(std::string_view iniValue);

    // The text to store in the settings file for key: "" for an empty key (any stored secret is
    // cleared), else the marker of the first store that kept it (the other stores are cleared so no
    // stale copy stays behind). When a marker's store did not answer at load time and the key is
    // still the empty key it loaded as, the marker is kept, so a keyring that was locked at start-up
    // does not lose the key. Returns false, with iniValue "", when no store could keep the key: the
    // key is then not saved at all rather than saved in clear.
    bool protect(const std::string& key, std::string& iniValue);

  private:
    SecretStore* storeNamed(std::string_view name);

    std::vector<std::unique_ptr<SecretStore>> m_stores;
    bool m_knowsStored = false;  // m_storedKey/m_storedMarker describe what the file and stores hold
    std::string m_storedKey;
    std::string m_storedMarker;
};

// The vault used for a settings file on this platform: the keyring first, then the 0600 file.
std::unique_ptr<SecretVault> makePlatformSecretVault(const std::string& iniPath);

}  // namespace lirevo
