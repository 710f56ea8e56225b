// The keyring store on Linux: the Secret Service (GNOME Keyring, KWallet, KeePassXC...) through libsecret.
// libsecret is loaded when the keyring is first used: most runs never touch it, and linked it would
// sit resident in every one of them.

#include <dlfcn.h>
#include <libsecret/secret.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "settings/secret_store.h"

namespace lirevo {
namespace {

constexpr const char* kAttribute = "purpose";
constexpr const char* kAttributeValue = "youtube-api-key";
constexpr const char* kLabel = "Lirevo: YouTube API key";

struct SecretApi {
    decltype(&::secret_schema_new) schemaNew = nullptr;
    decltype(&::secret_password_store_sync) storeSync = nullptr;
    decltype(&::secret_password_lookup_sync) lookupSync = nullptr;
    decltype(&::secret_password_clear_sync) clearSync = nullptr;
    decltype(&::secret_password_free) passwordFree = nullptr;
    const SecretSchema* schema = nullptr;
};

template <typename Function>
bool loadSymbol(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

const SecretApi* loadSecretApi() {
    void* library = dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    static SecretApi api;
    const bool complete = loadSymbol(library, "secret_schema_new", api.schemaNew) &&
                          loadSymbol(library, "secret_password_store_sync", api.storeSync) &&
                          loadSymbol(library, "secret_password_lookup_sync", api.lookupSync) &&
                          loadSymbol(library, "secret_password_clear_sync", api.clearSync) &&
                          loadSymbol(library, "secret_password_free", api.passwordFree);
    if (!complete) return nullptr;
    // Created once and kept for the life of the process, as libsecret expects of a schema.
    api.schema = api.schemaNew("org.lirevo.Lirevo.ApiKey", SECRET_SCHEMA_NONE, kAttribute,
                               SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
    return api.schema ? &api : nullptr;
}

// nullptr when libsecret is not installed: the keyring is then unavailable.
const SecretApi* secretApi() {
    static const SecretApi* const api = loadSecretApi();
    return api;
}

// A GCancellable that a watchdog thread cancels once the time-out has passed. The libsecret *_sync
// calls run their own private main loop, so a timer on the UI loop would never fire during them.
class Deadline {
  public:
    explicit Deadline(std::chrono::milliseconds timeout)
        : m_cancellable(g_cancellable_new()), m_watchdog([this, timeout] {
              std::unique_lock lock(m_mutex);
              if (!m_done.wait_for(lock, timeout, [this] { return m_finished; })) {
                  g_cancellable_cancel(m_cancellable);
              }
          }) {}
    ~Deadline() {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_one();
        m_watchdog.join();
        g_object_unref(m_cancellable);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    GCancellable* cancellable() const { return m_cancellable; }

  private:
    GCancellable* m_cancellable;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_watchdog;  // last: starts after the members it uses
};

class KeyringSecretStore final : public SecretStore {
  public:
    explicit KeyringSecretStore(std::chrono::milliseconds timeout) : m_timeout(timeout) {}

    std::string_view name() const override { return "keyring"; }

    bool store(const std::string& value) override {
        const SecretApi* api = available();
        if (!api) return false;
        Deadline deadline(m_timeout);
        GError* error = nullptr;
        const gboolean ok =
            api->storeSync(api->schema, SECRET_COLLECTION_DEFAULT, kLabel, value.c_str(),
                           deadline.cancellable(), &error, kAttribute, kAttributeValue, nullptr);
        return noteOutcome(error) && ok;
    }

    SecretLookup lookup() override {
        const SecretApi* api = available();
        if (!api) return {SecretLookup::Status::Unavailable, {}};
        Deadline deadline(m_timeout);
        GError* error = nullptr;
        gchar* secret = api->lookupSync(api->schema, deadline.cancellable(), &error, kAttribute,
                                        kAttributeValue, nullptr);
        if (!noteOutcome(error)) {
            if (secret) api->passwordFree(secret);
            return {SecretLookup::Status::Unavailable, {}};
        }
        if (!secret) return {};
        SecretLookup found{SecretLookup::Status::Found, secret};
        api->passwordFree(secret);  // wipes the copy libsecret made
        return found;
    }

    bool clear() override {
        const SecretApi* api = available();
        if (!api) return false;
        Deadline deadline(m_timeout);
        GError* error = nullptr;
        api->clearSync(api->schema, deadline.cancellable(), &error, kAttribute, kAttributeValue, nullptr);
        return noteOutcome(error);
    }

  private:
    const SecretApi* available() const { return m_silent ? nullptr : secretApi(); }

    // False when the call failed; then the keyring is not asked again in this process, so later saves
    // do not each wait for the time-out. The GError's text is not kept: it could name the item.
    bool noteOutcome(GError* error) {
        if (!error) return true;
        g_error_free(error);
        m_silent = true;
        return false;
    }

    std::chrono::milliseconds m_timeout;
    bool m_silent = false;
};

}  // namespace

std::unique_ptr<SecretStore> makeKeyringSecretStore(std::chrono::milliseconds timeout) {
    return std::make_unique<KeyringSecretStore>(timeout);
}

}  // namespace lirevo
