// keyring_secret.cpp: the mailbox's 授权码 in the Secret Service (GNOME Keyring, KWallet) through libsecret.
#include "credentials/keyring.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace credentials {
namespace {

// The program's own schema: its items never mix with another program's, even for the same account.
const SecretSchema mailbox_schema = {
    "org.xlsx_header_repeat.Mailbox",
    SECRET_SCHEMA_NONE,
    {{"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// A Secret Service that is started but never answers would hold each call for D-Bus's 25 s.
constexpr std::chrono::seconds call_limit{5};

// Cancels the calls made with its cancellable once the limit has passed. A deadline that cannot
// start its thread just lets the calls take D-Bus's own time.
class Deadline {
public:
    explicit Deadline(std::chrono::seconds limit) : cancellable_(g_cancellable_new()) {
        try {
            watcher_ = std::thread([this, limit] {
                std::unique_lock lock(mutex_);
                if (!woken_.wait_for(lock, limit, [this] { return done_; }))
                    g_cancellable_cancel(cancellable_);
            });
        } catch (...) {
        }
    }
    ~Deadline() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        woken_.notify_one();
        if (watcher_.joinable())
            watcher_.join();
        g_object_unref(cancellable_);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
    GCancellable* cancellable() const { return cancellable_; }

private:
    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable woken_;
    bool done_ = false;
    std::thread watcher_;
};

// Without an address glib would try to autolaunch a bus through dbus-launch and X11; a desktop
// session always names one, or has the systemd user bus in XDG_RUNTIME_DIR.
bool session_bus_named() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0')
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0')
        return false;
    struct stat info {};
    return stat((std::string(runtime) + "/bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// D-Bus strings must be UTF-8; libsecret would only complain on stderr about anything else.
bool usable_account(const std::string& account) {
    return g_utf8_validate(account.data(), static_cast<gssize>(account.size()), nullptr) != 0;
}

class SecretKeyring final : public Keyring {
public:
    bool available() override {
        try {
            return default_collection_unlocked();
        } catch (...) {
            return false;
        }
    }

    // Each call asks available() first: libsecret's lookup would unlock a locked keyring and its
    // store would create a missing default one, both with a prompt that a headless session lacks
    // and that a desktop would show out of nowhere.
    std::optional<std::string> read(const std::string& account) override {
        try {
            if (!usable_account(account) || !available())
                return std::nullopt;
            Deadline deadline(call_limit);
            GError* error = nullptr;
            gchar* found = secret_password_lookup_sync(&mailbox_schema, deadline.cancellable(), &error,
                                                       "account", account.c_str(), nullptr);
            g_clear_error(&error);
            if (found == nullptr)
                return std::nullopt;
            std::optional<std::string> password;
            try {
                password.emplace(found);
            } catch (...) {
            }
            secret_password_free(found);
            return password;
        } catch (...) {
            return std::nullopt;
        }
    }

    bool store(const std::string& account, const std::string& password) override {
        try {
            // The store takes a C string: a password with a NUL in it would be kept cut short.
            if (!usable_account(account) || password.find('\0') != std::string::npos || !available())
                return false;
            const std::string label = "xlsx-header-repeat 邮箱授权码：" + account;
            Deadline deadline(call_limit);
            GError* error = nullptr;
            const gboolean stored = secret_password_store_sync(
                &mailbox_schema, SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(),
                deadline.cancellable(), &error, "account", account.c_str(), nullptr);
            g_clear_error(&error);
            return stored != 0;
        } catch (...) {
            return false;
        }
    }

    void forget(const std::string& account) override {
        try {
            if (!usable_account(account) || !available())
                return;
            Deadline deadline(call_limit);
            GError* error = nullptr;
            secret_password_clear_sync(&mailbox_schema, deadline.cancellable(), &error, "account",
                                       account.c_str(), nullptr);
            g_clear_error(&error);
        } catch (...) {
        }
    }

private:
    // Without a Secret Service, or with a locked keyring, a lookup finds nothing and reports no
    // error, as if nothing were stored: only the default collection's state tells the two apart.
    static bool default_collection_unlocked() {
        if (!session_bus_named())
            return false;
        Deadline deadline(call_limit);
        GError* error = nullptr;
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, deadline.cancellable(), &error);
        g_clear_error(&error);
        if (service == nullptr)
            return false;
        SecretCollection* collection = secret_collection_for_alias_sync(
            service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, deadline.cancellable(), &error);
        g_clear_error(&error);
        g_object_unref(service);
        if (collection == nullptr)
            return false;
        const bool unlocked = secret_collection_get_locked(collection) == 0;
        g_object_unref(collection);
        return unlocked;
    }
};

}  // namespace

Keyring& system_keyring() {
    static SecretKeyring keyring;
    return keyring;
}

}  // namespace credentials
