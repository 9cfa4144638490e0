// keyring_test.cpp: the system's password store, run by keyring_test.py inside a private Secret Service (or
// none), and under wine against the Credential Manager of the test's prefix.
#include "credentials/keyring.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using credentials::system_keyring;

// Accounts as the mail step names them; the user part is a mailbox itself. keyring_test.py looks for
// `kept_account` and `earlier_account` with the same values.
const std::string qq_account = "张伟@example.com@smtp.qq.com:465";
const std::string kept_account = "张伟@example.com@smtp.163.com:465";
const std::string kept_password = "留给下一次运行的授权码 kept";
const std::string earlier_account = "另一次运行@smtp.example.com:587";
const std::string earlier_password = "上次存的 授权码";

std::string hundred_characters() {
    std::string text;
    for (int i = 0; i < 50; ++i)
        text += "码";
    for (int i = 0; i < 50; ++i)
        text += static_cast<char>('!' + i);
    return text;
}

TEST(SystemKeyring, KeepsOnePasswordPerAccount) {
    auto& keyring = system_keyring();
    ASSERT_TRUE(keyring.available());
    EXPECT_EQ(keyring.read(qq_account), std::nullopt);

    // Each store replaces the one before it.
    struct PasswordCase { const char* name; std::string password; };
    const PasswordCase cases[] = {
        {"ChineseSpacesAndQuotes", "授权码 \"双引号\" '单引号' 和 空格"},
        {"HundredCharacters", hundred_characters()},
        {"ShellAndEscapeCharacters", R"(a\b;c=d&e%f$g`h\n)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(keyring.store(qq_account, c.password));
        EXPECT_EQ(keyring.read(qq_account), c.password);
    }

    // Same mailbox, another server: its own entry, and neither disturbs the other.
    ASSERT_TRUE(keyring.store(kept_account, "先存的"));
    ASSERT_TRUE(keyring.store(kept_account, kept_password));
    EXPECT_EQ(keyring.read(kept_account), kept_password);
    EXPECT_EQ(keyring.read(qq_account), cases[2].password);

    keyring.forget(qq_account);
    EXPECT_EQ(keyring.read(qq_account), std::nullopt);
    keyring.forget(qq_account);
    EXPECT_EQ(keyring.read(kept_account), kept_password);
    // kept_account stays stored: keyring_test.py reads it back with another program.
}

#ifndef _WIN32
// keyring_test.py stored it with secret-tool under the program's schema, as an earlier run would have.
TEST(SystemKeyring, ReadsWhatAnEarlierRunStored) {
    EXPECT_EQ(system_keyring().read(earlier_account), earlier_password);
}

// Run with no bus, a bus address that leads nowhere, and a locked keyring holding earlier_account.
TEST(NoUsableStore, RefusesAtOnce) {
    const auto start = std::chrono::steady_clock::now();
    auto& keyring = system_keyring();
    EXPECT_FALSE(keyring.available());
    EXPECT_EQ(keyring.read(earlier_account), std::nullopt);
    EXPECT_FALSE(keyring.store(qq_account, "授权码"));
    keyring.forget(earlier_account);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

// A bus that takes the connection and never answers: each call gives up after its limit (5 s).
TEST(SilentBus, GivesUpWithinTheLimit) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(system_keyring().available());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
}
#endif

}  // namespace
