// keyring_windows.cpp: the mailbox's 授权码 in the Windows Credential Manager, under the user's own logon.
#include "credentials/keyring.h"

#include <windows.h>
#include <wincred.h>

#include <climits>
#include <vector>

namespace credentials {
namespace {

// UTF-16 for the W functions; nullopt for text that is not UTF-8, which no account of ours is.
std::optional<std::wstring> to_wide(const std::string& text) {
    if (text.empty())
        return std::wstring();
    if (text.size() > static_cast<std::size_t>(INT_MAX))
        return std::nullopt;
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (length <= 0)
        return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length) != length)
        return std::nullopt;
    return wide;
}

// The prefix keeps the program's entries apart from another program's for the same mailbox.
std::optional<std::wstring> target_name(const std::string& account) {
    auto wide = to_wide(account);
    if (!wide)
        return std::nullopt;
    return L"xlsx-header-repeat/" + *wide;
}

class WindowsKeyring final : public Keyring {
public:
    bool available() override { return true; }

    std::optional<std::string> read(const std::string& account) override {
        try {
            const auto target = target_name(account);
            if (!target)
                return std::nullopt;
            PCREDENTIALW found = nullptr;
            if (!CredReadW(target->c_str(), CRED_TYPE_GENERIC, 0, &found))
                return std::nullopt;
            std::optional<std::string> password;
            try {
                password.emplace(reinterpret_cast<const char*>(found->CredentialBlob), found->CredentialBlobSize);
            } catch (...) {
            }
            if (found->CredentialBlob != nullptr)
                SecureZeroMemory(found->CredentialBlob, found->CredentialBlobSize);
            CredFree(found);
            return password;
        } catch (...) {
            return std::nullopt;
        }
    }

    bool store(const std::string& account, const std::string& password) override {
        try {
            auto target = target_name(account);
            auto user = to_wide(account);
            if (!target || !user || password.size() > CRED_MAX_CREDENTIAL_BLOB_SIZE)
                return false;
            // Its UTF-8 bytes, so that what read() gives back is exactly what was stored.
            std::vector<BYTE> blob(password.begin(), password.end());
            wchar_t comment[] = L"xlsx-header-repeat 邮箱授权码";
            CREDENTIALW credential{};
            credential.Type = CRED_TYPE_GENERIC;
            credential.TargetName = target->data();
            credential.Comment = comment;
            credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
            credential.CredentialBlob = blob.empty() ? nullptr : blob.data();
            credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
            credential.UserName = user->data();
            const BOOL stored = CredWriteW(&credential, 0);
            SecureZeroMemory(blob.data(), blob.size());
            return stored != FALSE;
        } catch (...) {
            return false;
        }
    }

    void forget(const std::string& account) override {
        try {
            if (const auto target = target_name(account))
                CredDeleteW(target->c_str(), CRED_TYPE_GENERIC, 0);
        } catch (...) {
        }
    }
};

}  // namespace

Keyring& system_keyring() {
    static WindowsKeyring keyring;
    return keyring;
}

}  // namespace credentials
