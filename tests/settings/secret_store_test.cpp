/*
 * Tests how the YouTube API key is kept out of the settings file. saveSettingsFile hands the key
 * to a SecretVault. The vault stores it in a keyring or, when the keyring does not answer, in a
 * key file beside the ini, and writes only a "secret:" plus store-name marker under
 * YouTube/ApiKey; loadSettings follows that marker back. ApiKeyTest gives each test a fresh
 * temporary folder, and restart() builds a new vault over the same keyring contents to act like a
 * new process. FakeKeyring counts its calls, so tests can prove that an unchanged key causes no
 * keyring writes.
 */
#include "settings/secret_store.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "common/atomic_file.h"
#include "settings/app_settings.h"

namespace lirevo {
namespace {

namespace fs = std::filesystem;

constexpr const char* kKey = "AIzaSyD-plainKey_1234567890";

// A keyring stand-in whose answers the test chooses, counting the calls made to it.
class FakeKeyring final : public SecretStore {
  public:
    // This name is what the marker carries, giving "secret:keyring".
    std::string_view name() const override { return "keyring"; }
    bool store(const std::string& value) override {
        ++stores;
        if (!answers) return false;
        secret = value;
        return true;
    }
    // Not answering gives Unavailable, which tests treat unlike an empty answer; an empty secret
    // gives a default SecretLookup, anything else gives Found.
    SecretLookup lookup() override {
        ++lookups;
        if (!answers) return {SecretLookup::Status::Unavailable, {}};
        if (secret.empty()) return {};
        return {SecretLookup::Status::Found, secret};
    }
    bool clear() override {
        ++clears;
        if (!answers) return false;
        secret.clear();
        return true;
    }

    // Setting answers to false makes every call fail while the counters still count.
    bool answers = true;
    std::string secret;
    int stores = 0;
    int lookups = 0;
    int clears = 0;
};

class ApiKeyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "lirevo-secret-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in place, which is why it needs a writable buffer.
        // The ini itself does not exist until a test writes it.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl;
        m_ini = (m_dir / "Lirevo.ini").string();
        restart();
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // A new process: a new vault over the same keyring contents and key file.
    void restart() {
        auto keyring = std::make_unique<FakeKeyring>();
        if (m_keyring) {
            keyring->answers = m_keyring->answers;
            keyring->secret = m_keyring->secret;
        }
        m_keyring = keyring.get();
        std::vector<std::unique_ptr<SecretStore>> stores;
        stores.push_back(std::move(keyring));
        // The file store sits second and receives the key only when the keyring refuses it.
        stores.push_back(std::make_unique<FileSecretStore>(secretFilePathFor(m_ini)));
        m_vault = std::make_unique<SecretVault>(std::move(stores));
    }

    AppSettings load() {
        IniFile ini;
        EXPECT_TRUE(ini.load(m_ini));
        AppSettings s;
        loadSettings(ini, s, m_vault.get());
        return s;
    }
    bool save(const AppSettings& s, std::string* err = nullptr) {
        return saveSettingsFile(m_ini, s, m_vault.get(), err);
    }
    std::string storedValue() {
        IniFile ini;
        EXPECT_TRUE(ini.load(m_ini));
        // "(missing)" tells an absent entry apart from an empty one.
        return ini.getString("YouTube", "ApiKey", "(missing)");
    }
    std::string fileText() {
        std::string text;
        EXPECT_TRUE(readWholeFile(m_ini, text));
        return text;
    }
    std::string keyFile() const { return secretFilePathFor(m_ini); }

    fs::path m_dir;
    std::string m_ini;
    FakeKeyring* m_keyring = nullptr;  // owned by m_vault
    std::unique_ptr<SecretVault> m_vault;
};

TEST_F(ApiKeyTest, PlainKeyIsReadThenMovedToTheKeyringAtTheNextSave) {
    ASSERT_TRUE(writeFileAtomically(m_ini, std::string("[YouTube]\nApiKey=") + kKey + "\nVideoMode=1\n"));
    AppSettings s = load();
    EXPECT_EQ(s.youTube.apiKey, kKey);
    EXPECT_EQ(m_keyring->lookups, 0) << "a plain key needs no store";

    ASSERT_TRUE(save(s));
    // After the first save, only the marker remains in the ini; the key is in the keyring, and no
    // key file is made.
    EXPECT_EQ(storedValue(), "secret:keyring");
    EXPECT_EQ(fileText().find(kKey), std::string::npos) << "the key is nowhere in the settings file";
    EXPECT_EQ(m_keyring->secret, kKey);
    EXPECT_FALSE(fs::exists(keyFile()));

    restart();
    EXPECT_EQ(load().youTube.apiKey, kKey);
}

TEST_F(ApiKeyTest, WithoutAKeyringTheKeyGoesToAFileOnlyTheUserCanRead) {
    m_keyring->answers = false;
    AppSettings s;
    s.youTube.apiKey = kKey;
    ASSERT_TRUE(save(s));
    EXPECT_EQ(storedValue(), "secret:file");
    EXPECT_EQ(fileText().find(kKey), std::string::npos);

    struct stat st {};
    ASSERT_EQ(::stat(keyFile().c_str(), &st), 0);
    // The 07777 mask also catches setuid, setgid and sticky bits, so the mode must be exactly
    // 0600.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    std::string content;
    ASSERT_TRUE(readWholeFile(keyFile(), content));
    // The file holds the bare key and nothing else.
    EXPECT_EQ(content, kKey);

    restart();
    EXPECT_EQ(load().youTube.apiKey, kKey);

    // Once the keyring answers again, a changed key moves there and the file copy goes away.
    m_keyring->answers = true;
    // A changed key with the keyring answering moves to the keyring, and the stale key file is
    // deleted.
    s.youTube.apiKey = "AIzaSyNewKey";
    ASSERT_TRUE(save(s));
    EXPECT_EQ(storedValue(), "secret:keyring");
    EXPECT_FALSE(fs::exists(keyFile()));
}

TEST_F(ApiKeyTest, MarkerWithoutItsSecretLoadsAsTheEmptyKey) {
    const struct {
        const char* stored;
        bool keyringAnswers;
        // An unresolvable marker loads as an empty key. Saving that empty key writes an empty
        // value, except when the keyring is silent, in which case the marker is kept.
        const char* writtenBack;  // after a save with the key left empty
    } cases[] = {
        {"secret:keyring", true, ""},                 // the keyring answered: the secret is gone for good
        {"secret:file", true, ""},                    // no key file
        {"secret:elsewhere", true, ""},               // a store this build does not have
        {"secret:keyring", false, "secret:keyring"},  // locked keyring: keep pointing at it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + (c.keyringAnswers ? "" : " (keyring silent)"));
        m_keyring->answers = c.keyringAnswers;
        // Emptied before restart so the new fake starts with no secret.
        m_keyring->secret.clear();
        restart();
        ASSERT_TRUE(writeFileAtomically(m_ini, std::string("[YouTube]\nApiKey=") + c.stored + "\n"));
        const AppSettings s = load();
        EXPECT_EQ(s.youTube.apiKey, "");
        ASSERT_TRUE(save(s));
        EXPECT_EQ(storedValue(), c.writtenBack);
    }
}

TEST_F(ApiKeyTest, EmptyKeyClearsTheStoredSecret) {
    AppSettings s;
    s.youTube.apiKey = kKey;
    ASSERT_TRUE(save(s));
    ASSERT_EQ(m_keyring->secret, kKey);

    s.youTube.apiKey.clear();
    ASSERT_TRUE(save(s));
    // Clearing the key empties the ini value and the keyring and leaves no key file.
    EXPECT_EQ(storedValue(), "");
    EXPECT_EQ(m_keyring->secret, "");
    EXPECT_FALSE(fs::exists(keyFile()));
}

TEST_F(ApiKeyTest, UnchangedKeyDoesNotTouchTheKeyringAgain) {
    ASSERT_TRUE(writeFileAtomically(m_ini, "[YouTube]\nApiKey=secret:keyring\n"));
    m_keyring->secret = kKey;
    AppSettings s = load();
    ASSERT_EQ(s.youTube.apiKey, kKey);
    for (int i = 0; i < 3; ++i) {
        s.playback.shuffle = !s.playback.shuffle;  // the shuffle toggle saves the settings
        ASSERT_TRUE(save(s));
    }
    // Three saves with an unchanged key reach the keyring only through the one lookup made at
    // load.
    EXPECT_EQ(m_keyring->stores, 0);
    EXPECT_EQ(m_keyring->clears, 0);
    EXPECT_EQ(m_keyring->lookups, 1);
    EXPECT_EQ(storedValue(), "secret:keyring");
}

TEST_F(ApiKeyTest, KeyNoStoreCanKeepIsNotWrittenInClear) {
    m_keyring->answers = false;
    // A directory at the key file's path makes the file store fail as well, so no store can take
    // the key.
    fs::create_directory(keyFile());  // the key file cannot be written either
    AppSettings s;
    s.youTube.apiKey = kKey;
    s.playback.volume = 0.5f;
    std::string err;
    // The save reports failure with an error text that does not contain the key. The key is
    // written empty, while the rest of the settings, such as volume 0.5 stored as 50, still reach
    // the file.
    EXPECT_FALSE(save(s, &err));
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(err.find(kKey), std::string::npos);
    EXPECT_EQ(storedValue(), "");
    EXPECT_EQ(fileText().find(kKey), std::string::npos);
    IniFile ini;
    ASSERT_TRUE(ini.load(m_ini));
    EXPECT_EQ(ini.getInt("Playback", "Volume", 0), 50) << "the rest of the settings is saved";
}

TEST_F(ApiKeyTest, KeyFileWithAWidePermissionIsNarrowedBeforeItIsRewritten) {
    // The file starts with mode 0644.
    ASSERT_TRUE(writeFileAtomically(keyFile(), "old", 0644));
    FileSecretStore store(keyFile());
    ASSERT_TRUE(store.store("new"));
    struct stat st {};
    ASSERT_EQ(::stat(keyFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(store.lookup().value, "new");
    EXPECT_TRUE(store.clear());
    EXPECT_EQ(store.lookup().status, SecretLookup::Status::Missing);
    // Clearing when nothing is stored still returns true.
    EXPECT_TRUE(store.clear()) << "clearing nothing is fine";
}

// A Secret Service that never answers must not hang the caller: a D-Bus "session bus" that accepts
// the connection and then stays silent, so the call waits until the deadline cancels it.
TEST(KeyringSecretStore, SilentBusGivesUpAfterTheTimeout) {
    // Runs without the fixture, so it makes and removes its own temporary folder.
    std::string tmpl = (fs::temp_directory_path() / "lirevo-bus-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const std::string socketPath = tmpl + "/bus";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // addr is zero-filled and the path must be shorter than sun_path, so the copy stays
    // zero-terminated.
    ASSERT_LT(socketPath.size(), sizeof addr.sun_path);
    socketPath.copy(addr.sun_path, socketPath.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The socket listens but never accepts or answers, so a connect succeeds through the backlog
    // and then every request hangs.
    ASSERT_EQ(::listen(listener, 8), 0);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socketPath).c_str(), 1);

    // Uses a 300 ms deadline; the 5 s bound below leaves room for the libsecret load on first use.
    auto keyring = makeKeyringSecretStore(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    const SecretLookup found = keyring->lookup();
    const auto firstCall = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(found.status, SecretLookup::Status::Unavailable);
    EXPECT_LT(firstCall, std::chrono::seconds(5));
    // It was the silent bus that failed the call: libsecret (loaded on first use) was reached.
    void* libsecret = ::dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(libsecret, nullptr);
    if (libsecret) ::dlclose(libsecret);

    // Later calls do not wait again.
    const auto again = std::chrono::steady_clock::now();
    // After the first timeout, store and clear fail at once, in under 100 ms together.
    EXPECT_FALSE(keyring->store(kKey));
    EXPECT_FALSE(keyring->clear());
    EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::milliseconds(100));

    ::close(listener);
    fs::remove_all(tmpl);
}

}  // namespace
}  // namespace lirevo
