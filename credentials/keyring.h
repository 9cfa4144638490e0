// keyring.h: the system's password store, where the mailbox's 授权码 is kept between runs when the user ticks 记住密码.
#pragma once
#include <optional>
#include <string>
namespace credentials {
// Passwords kept by the system for the program, one per account ("user@smtp.qq.com:465"), never in
// the program's own settings or files.
class Keyring {
public:
    virtual ~Keyring() = default;
    // Whether a store can be used now (Linux: a Secret Service answers on the session bus and its
    // default collection is unlocked; Windows: always). Without one the window asks each time.
    virtual bool available() = 0;
    // The stored password, nullopt when there is none or no store answers. Never throws.
    virtual std::optional<std::string> read(const std::string& account) = 0;
    // Stores (replaces) it; false when no store took it. Never throws.
    virtual bool store(const std::string& account, const std::string& password) = 0;
    // Forgets it; nothing happens when there is none. Never throws.
    virtual void forget(const std::string& account) = 0;
};
// The system's store: the Secret Service through libsecret on Linux, Credential Manager on Windows.
Keyring& system_keyring();
}  // namespace credentials
