// stored_zip.h: writes a zip of stored (uncompressed) entries, small and quick enough to build for
// every fuzz input, and keeping the parts' bytes where a mutator can reach them.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fuzz_support {

inline void put16(std::string& out, unsigned v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8 & 0xFF));
}

inline void put32(std::string& out, std::uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// A zip of stored entries; small enough to build for every input.
inline std::string stored_zip(const std::vector<std::pair<std::string, std::string>>& entries)
{
    std::string body, directory;
    for (const auto& [name, bytes] : entries) {
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
        const auto offset = static_cast<std::uint32_t>(body.size());
        const auto size = static_cast<std::uint32_t>(bytes.size());
        put32(body, 0x04034B50);
        put16(body, 20), put16(body, 0), put16(body, 0), put16(body, 0), put16(body, 0x21);
        put32(body, crc), put32(body, size), put32(body, size);
        put16(body, static_cast<unsigned>(name.size())), put16(body, 0);
        body += name;
        body += bytes;
        put32(directory, 0x02014B50);
        put16(directory, 20), put16(directory, 20), put16(directory, 0), put16(directory, 0);
        put16(directory, 0), put16(directory, 0x21);
        put32(directory, crc), put32(directory, size), put32(directory, size);
        put16(directory, static_cast<unsigned>(name.size()));
        put16(directory, 0), put16(directory, 0), put16(directory, 0), put16(directory, 0);
        put32(directory, 0), put32(directory, offset);
        directory += name;
    }
    std::string out = body + directory;
    put32(out, 0x06054B50);
    put16(out, 0), put16(out, 0);
    put16(out, static_cast<unsigned>(entries.size())), put16(out, static_cast<unsigned>(entries.size()));
    put32(out, static_cast<std::uint32_t>(directory.size())), put32(out, static_cast<std::uint32_t>(body.size()));
    put16(out, 0);
    return out;
}

}  // namespace fuzz_support
