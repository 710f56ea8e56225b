// The keyring store on Linux: the Secret Service (GNOME Keyring, KWallet, KeePassXC...) through libsecret.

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

const SecretSchema* apiKeySchema() {
    // Created once and kept for the life of the process, as libsecret expects of a schema.
    static const SecretSchema* schema = secret_schema_new(
        "org.lirevo.Lirevo.ApiKey", SECRET_SCHEMA_NONE, kAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
    return schema;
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
        if (m_silent) return false;
        Deadline deadline(m_timeout);
        GError* error = nullptr;
        const gboolean ok =
            secret_password_store_sync(apiKeySchema(), SECRET_COLLECTION_DEFAULT, kLabel, value.c_str(),
                                       deadline.cancellable(), &error, kAttribute, kAttributeValue, nullptr);
        return noteOutcome(error) && ok;
    }

    SecretLookup lookup() override {
        if (m_silent) return {SecretLookup::Status::Unavailable, {}};
        Deadline deadline(m_timeout);
        GError* error = nullptr;
        gchar* secret = secret_password_lookup_sync(apiKeySchema(), deadline.cancellable(), &error,
                                                    kAttribute, kAttributeValue, nullptr);
        if (!noteOutcome(error)) {
            if (secret) secret_password_free(secret);
            return {SecretLookup::Status::Unavailable, {}};
        }
        if (!secret) return {};
        SecretLookup found{SecretLookup::Status::Found, secret};
        secret_password_free(secret);  // wipes the copy libsecret made
        return found;
    }

    bool clear() override {
        if (m_silent) return false;
        Deadline deadline(m_timeout);
        GError* error = nullptr;
        secret_password_clear_sync(apiKeySchema(), deadline.cancellable(), &error, kAttribute,
                                   kAttributeValue, nullptr);
        return noteOutcome(error);
    }

  private:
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
