// agile.cpp: agile encryption of a package: keys from the password, the encrypted package, its
// HMAC, the EncryptionInfo descriptor and the data-space streams Office expects beside them.
#include "xlsx_lock/agile.h"

#include "workbook/error.h"
#include "xlsx_lock/compound_file.h"
#include "xlsx_lock/random.h"

#include <nettle/aes.h>
#include <nettle/base64.h>
#include <nettle/cbc.h>
#include <nettle/hmac.h>
#include <nettle/sha2.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace xlsx_lock {

namespace {

constexpr std::uint32_t spin_count = 100'000;
constexpr std::size_t key_size = 32;  // AES-256
constexpr std::size_t salt_size = 16;
constexpr std::size_t block_size = AES_BLOCK_SIZE;
constexpr std::size_t hash_size = SHA512_DIGEST_SIZE;
constexpr std::size_t segment_size = 4096;
constexpr std::size_t max_password_length = 255;

// The constants that make each key derived from the password hash a different one.
constexpr unsigned char verifier_input_block[] = {0xfe, 0xa7, 0xd2, 0x76, 0x3b, 0x4b, 0x9e, 0x79};
constexpr unsigned char verifier_hash_block[] = {0xd7, 0xaa, 0x0f, 0x6d, 0x30, 0x61, 0x34, 0x4e};
constexpr unsigned char key_value_block[] = {0x14, 0x6e, 0x0b, 0xe7, 0xab, 0xac, 0xd0, 0xd6};
constexpr unsigned char hmac_key_block[] = {0x5f, 0xb2, 0xad, 0x01, 0x0c, 0xb9, 0xe1, 0xf6};
constexpr unsigned char hmac_value_block[] = {0xa0, 0x67, 0x7f, 0x02, 0xb2, 0x2c, 0x84, 0x33};

void wipe(void* data, std::size_t size)
{
    // Through a volatile pointer, so that the compiler cannot drop stores to memory about to die.
    auto* bytes = static_cast<volatile unsigned char*>(data);
    while (size-- > 0)
        *bytes++ = 0;
}

// Bytes that hold a key or what a key is made from; wiped however the function leaves.
template <std::size_t N>
struct Secret {
    unsigned char bytes[N] = {};
    Secret() = default;
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    ~Secret() { wipe(bytes, N); }
};

template <typename Context>
struct WipedContext {
    Context ctx;
    WipedContext(const WipedContext&) = delete;
    WipedContext& operator=(const WipedContext&) = delete;
    WipedContext() = default;
    ~WipedContext() { wipe(&ctx, sizeof ctx); }
};

using Bytes = std::basic_string_view<unsigned char>;

Bytes bytes_of(const void* data, std::size_t size)
{
    return Bytes(static_cast<const unsigned char*>(data), size);
}

void sha512(std::initializer_list<Bytes> parts, unsigned char* out)
{
    WipedContext<sha512_ctx> hash;
    sha512_init(&hash.ctx);
    for (Bytes part : parts)
        sha512_update(&hash.ctx, part.size(), part.data());
    sha512_digest(&hash.ctx, hash_size, out);
}

void aes_blocks(const void* ctx, std::size_t length, std::uint8_t* dst, const std::uint8_t* src)
{
    aes256_encrypt(static_cast<const aes256_ctx*>(ctx), length, dst, src);
}

// AES-256-CBC over `size` bytes (a multiple of the block size), in place when data == out.
void aes_cbc(const unsigned char* key, const unsigned char* iv, const unsigned char* data, std::size_t size,
             unsigned char* out)
{
    WipedContext<aes256_ctx> aes;
    aes256_set_encrypt_key(&aes.ctx, key);
    unsigned char chain[block_size];
    std::memcpy(chain, iv, block_size);
    cbc_encrypt(&aes.ctx, aes_blocks, block_size, chain, size, out, data);
}

// The IV of a block of the package's own key: the hash of the package salt and `block`, cut short.
void package_iv(const unsigned char* key_data_salt, Bytes block, unsigned char* iv)
{
    unsigned char hash[hash_size];
    sha512({bytes_of(key_data_salt, salt_size), block}, hash);
    std::memcpy(iv, hash, block_size);
}

// H(salt ‖ password), then spin_count times H(LE32 i ‖ previous hash).
void spin_password(const unsigned char* salt, Bytes password_utf16, unsigned char* out)
{
    Secret<4 + hash_size> round;
    sha512({bytes_of(salt, salt_size), password_utf16}, round.bytes + 4);
    WipedContext<sha512_ctx> hash;
    sha512_init(&hash.ctx);
    for (std::uint32_t i = 0; i < spin_count; ++i) {
        for (int b = 0; b < 4; ++b)
            round.bytes[b] = static_cast<unsigned char>(i >> (8 * b));
        sha512_update(&hash.ctx, sizeof round.bytes, round.bytes);
        sha512_digest(&hash.ctx, hash_size, round.bytes + 4);  // also resets the context
    }
    std::memcpy(out, round.bytes + 4, hash_size);
}

std::string base64(const unsigned char* data, std::size_t size)
{
    std::string out(BASE64_ENCODE_RAW_LENGTH(size), '\0');
    base64_encode_raw(out.data(), size, data);
    return out;
}

void check_password(std::string_view password)
{
    if (password.empty())
        throw workbook::Error("无法加密：密码不能为空。");
    if (password.size() > max_password_length)
        throw workbook::Error("无法加密：密码不能超过 255 个字符。");
    const bool printable = std::all_of(password.begin(), password.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
    if (!printable)
        throw workbook::Error("无法加密：密码只能由英文字母、数字、空格和英文标点组成。");
}

void check_package(std::string_view package)
{
    if (package.substr(0, 4) != std::string_view("PK\x03\x04", 4))
        throw workbook::Error("无法加密：要加密的内容不是 xlsx 工作簿。");
    // The encrypted package, with its size and padding, must fit a stream of the 32-bit format.
    if (package.size() > 0xFFFF'FFFFull - 8 - block_size)
        throw workbook::Error("无法加密：工作簿达到 4 GB，超出了加密文件的上限。");
}

// The size as LE64, then the package in 4,096-byte segments, each under its own IV.
std::string encrypt_package(std::string_view package, const unsigned char* key, const unsigned char* key_data_salt)
{
    const std::size_t padded = (package.size() + block_size - 1) / block_size * block_size;
    std::string stream(8 + padded, '\0');
    for (int b = 0; b < 8; ++b)
        stream[static_cast<std::size_t>(b)] = static_cast<char>(static_cast<std::uint64_t>(package.size()) >> (8 * b));
    std::memcpy(stream.data() + 8, package.data(), package.size());
    auto* body = reinterpret_cast<unsigned char*>(stream.data() + 8);
    for (std::size_t at = 0, segment = 0; at < padded; at += segment_size, ++segment) {
        const unsigned char index[4] = {static_cast<unsigned char>(segment), static_cast<unsigned char>(segment >> 8),
                                        static_cast<unsigned char>(segment >> 16),
                                        static_cast<unsigned char>(segment >> 24)};
        unsigned char iv[block_size];
        package_iv(key_data_salt, bytes_of(index, 4), iv);
        const std::size_t length = std::min(segment_size, padded - at);
        aes_cbc(key, iv, body + at, length, body + at);
    }
    return stream;
}

std::string attributes_of_cipher()
{
    return R"( saltSize="16" blockSize="16" keyBits="256" hashSize="64" cipherAlgorithm="AES")"
           R"( cipherChaining="ChainingModeCBC" hashAlgorithm="SHA512")";
}

struct Descriptor {
    std::string key_data_salt, hmac_key, hmac_value;
    std::string password_salt, verifier_input, verifier_hash, key_value;
};

std::string encryption_info(const Descriptor& d)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
    xml += R"(<encryption xmlns="http://schemas.microsoft.com/office/2006/encryption")"
           R"( xmlns:p="http://schemas.microsoft.com/office/2006/keyEncryptor/password")"
           R"( xmlns:c="http://schemas.microsoft.com/office/2006/keyEncryptor/certificate">)";
    xml += "<keyData" + attributes_of_cipher() + " saltValue=\"" + d.key_data_salt + "\"/>";
    xml += "<dataIntegrity encryptedHmacKey=\"" + d.hmac_key + "\" encryptedHmacValue=\"" + d.hmac_value + "\"/>";
    xml += R"(<keyEncryptors><keyEncryptor uri="http://schemas.microsoft.com/office/2006/keyEncryptor/password">)";
    xml += "<p:encryptedKey spinCount=\"" + std::to_string(spin_count) + "\"" + attributes_of_cipher();
    xml += " saltValue=\"" + d.password_salt + "\" encryptedVerifierHashInput=\"" + d.verifier_input +
           "\" encryptedVerifierHashValue=\"" + d.verifier_hash + "\" encryptedKeyValue=\"" + d.key_value + "\"/>";
    xml += "</keyEncryptor></keyEncryptors></encryption>";
    // Version 4.4 (agile), then the reserved flags 0x40, then the descriptor.
    return std::string("\x04\x00\x04\x00\x40\x00\x00\x00", 8) + xml;
}

void append32(std::string& out, std::uint32_t value)
{
    for (int b = 0; b < 4; ++b)
        out.push_back(static_cast<char>(value >> (8 * b)));
}

// A length-prefixed UTF-16LE string padded to four bytes; the texts here are all ASCII.
void append_unicode(std::string& out, std::string_view ascii)
{
    append32(out, static_cast<std::uint32_t>(ascii.size() * 2));
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    if (ascii.size() % 2 != 0)
        out.append(2, '\0');
}

void append_versions_1_0(std::string& out)
{
    for (int i = 0; i < 3; ++i)  // reader, updater, writer
        append32(out, 1);       // major 1, minor 0
}

// The fixed storage that names the encryption as the data space the package is stored in.
CompoundEntry data_spaces()
{
    std::string version;
    append_unicode(version, "Microsoft.Container.DataSpaces");
    append_versions_1_0(version);

    std::string entry;
    append32(entry, 1);  // one reference component
    append32(entry, 0);  // ... that is a stream
    append_unicode(entry, "EncryptedPackage");
    append_unicode(entry, "StrongEncryptionDataSpace");
    std::string map;
    append32(map, 8);  // header length
    append32(map, 1);  // one entry
    append32(map, static_cast<std::uint32_t>(entry.size() + 4));
    map += entry;

    std::string definition;
    append32(definition, 8);  // header length
    append32(definition, 1);  // one transform
    append_unicode(definition, "StrongEncryptionTransform");

    std::string primary;
    const std::string_view transform_id = "{FF9A3F03-56EF-4613-BDD5-5A41C1D07246}";
    append32(primary, static_cast<std::uint32_t>(12 + transform_id.size() * 2));  // bytes before the name
    append32(primary, 1);                                                          // a transform of the contents
    append_unicode(primary, transform_id);
    append_unicode(primary, "Microsoft.Container.EncryptionTransform");
    append_versions_1_0(primary);
    append32(primary, 0);  // no encryption name: the cipher is named in EncryptionInfo
    append32(primary, 0);  // block size
    append32(primary, 0);  // cipher mode
    append32(primary, 4);  // reserved

    std::vector<CompoundEntry> spaces;
    spaces.push_back(CompoundEntry::stream("Version", std::move(version)));
    spaces.push_back(CompoundEntry::stream("DataSpaceMap", std::move(map)));
    std::vector<CompoundEntry> info;
    info.push_back(CompoundEntry::stream("StrongEncryptionDataSpace", std::move(definition)));
    spaces.push_back(CompoundEntry::storage("DataSpaceInfo", std::move(info)));
    std::vector<CompoundEntry> primary_holder;
    primary_holder.push_back(CompoundEntry::stream("\x06Primary", std::move(primary)));
    std::vector<CompoundEntry> transforms;
    transforms.push_back(CompoundEntry::storage("StrongEncryptionTransform", std::move(primary_holder)));
    spaces.push_back(CompoundEntry::storage("TransformInfo", std::move(transforms)));
    return CompoundEntry::storage("\x06" "DataSpaces", std::move(spaces));
}

// Encrypts `size` bytes (a multiple of the block size) with the key derived from the password
// hash and `block`, chained from the password salt, into base64.
std::string encrypt_with_password_key(const unsigned char* password_hash, Bytes block, const unsigned char* salt,
                                      const unsigned char* data, std::size_t size)
{
    Secret<hash_size> key;
    sha512({bytes_of(password_hash, hash_size), block}, key.bytes);
    std::vector<unsigned char> out(size);
    aes_cbc(key.bytes, salt, data, size, out.data());
    return base64(out.data(), out.size());
}

}  // namespace

std::string lock_xlsx(std::string_view package, std::string_view password)
{
    check_password(password);
    check_package(package);

    Secret<key_size> package_key;
    Secret<hash_size> hmac_key;
    Secret<salt_size> verifier;
    unsigned char key_data_salt[salt_size];
    unsigned char password_salt[salt_size];
    random_bytes(package_key.bytes, key_size);
    random_bytes(hmac_key.bytes, hash_size);
    random_bytes(verifier.bytes, salt_size);
    random_bytes(key_data_salt, salt_size);
    random_bytes(password_salt, salt_size);

    Descriptor d;
    d.key_data_salt = base64(key_data_salt, salt_size);
    d.password_salt = base64(password_salt, salt_size);
    {
        Secret<2 * max_password_length> utf16;
        for (std::size_t i = 0; i < password.size(); ++i)
            utf16.bytes[2 * i] = static_cast<unsigned char>(password[i]);  // printable ASCII: high byte 0
        Secret<hash_size> password_hash;
        spin_password(password_salt, bytes_of(utf16.bytes, 2 * password.size()), password_hash.bytes);

        Secret<hash_size> verifier_hash;
        sha512({bytes_of(verifier.bytes, salt_size)}, verifier_hash.bytes);
        d.verifier_input = encrypt_with_password_key(password_hash.bytes, bytes_of(verifier_input_block, 8),
                                                     password_salt, verifier.bytes, salt_size);
        d.verifier_hash = encrypt_with_password_key(password_hash.bytes, bytes_of(verifier_hash_block, 8),
                                                    password_salt, verifier_hash.bytes, hash_size);
        d.key_value = encrypt_with_password_key(password_hash.bytes, bytes_of(key_value_block, 8), password_salt,
                                                package_key.bytes, key_size);
    }

    std::string encrypted = encrypt_package(package, package_key.bytes, key_data_salt);

    unsigned char hmac[hash_size];
    {
        WipedContext<hmac_sha512_ctx> mac;
        hmac_sha512_set_key(&mac.ctx, hash_size, hmac_key.bytes);
        hmac_sha512_update(&mac.ctx, encrypted.size(), reinterpret_cast<const unsigned char*>(encrypted.data()));
        hmac_sha512_digest(&mac.ctx, hash_size, hmac);
    }
    unsigned char iv[block_size];
    unsigned char sealed[hash_size];
    package_iv(key_data_salt, bytes_of(hmac_key_block, 8), iv);
    aes_cbc(package_key.bytes, iv, hmac_key.bytes, hash_size, sealed);
    d.hmac_key = base64(sealed, hash_size);
    package_iv(key_data_salt, bytes_of(hmac_value_block, 8), iv);
    aes_cbc(package_key.bytes, iv, hmac, hash_size, sealed);
    d.hmac_value = base64(sealed, hash_size);

    std::vector<CompoundEntry> top;
    top.push_back(CompoundEntry::stream("EncryptionInfo", encryption_info(d)));
    top.push_back(CompoundEntry::stream("EncryptedPackage", std::move(encrypted)));
    top.push_back(data_spaces());
    return write_compound_file(top);
}

}  // namespace xlsx_lock
