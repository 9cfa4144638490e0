// compound_file.cpp: lays out a compound file's directory, FAT, mini stream and DIFAT in memory.
#include "xlsx_lock/compound_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace xlsx_lock {

CompoundEntry CompoundEntry::stream(std::string name, std::string bytes)
{
    CompoundEntry entry;
    entry.name = std::move(name);
    entry.bytes = std::move(bytes);
    return entry;
}

CompoundEntry CompoundEntry::storage(std::string name, std::vector<CompoundEntry> children)
{
    CompoundEntry entry;
    entry.name = std::move(name);
    entry.is_storage = true;
    entry.children = std::move(children);
    return entry;
}

namespace {

constexpr std::uint32_t difat_sector = 0xFFFF'FFFC;
constexpr std::uint32_t fat_sector = 0xFFFF'FFFD;
constexpr std::uint32_t end_of_chain = 0xFFFF'FFFE;
constexpr std::uint32_t free_sector = 0xFFFF'FFFF;
constexpr std::uint32_t no_stream = 0xFFFF'FFFF;
constexpr std::uint64_t max_regular_sector = 0xFFFF'FFFA;

constexpr std::size_t sector_size = 512;
constexpr std::size_t mini_sector_size = 64;
constexpr std::size_t mini_stream_cutoff = 4096;
constexpr std::size_t ids_per_sector = sector_size / 4;
constexpr std::size_t header_difat_slots = 109;
// The last slot of a DIFAT sector links to the next one.
constexpr std::size_t difat_slots_per_sector = ids_per_sector - 1;
constexpr std::size_t directory_entry_size = 128;
constexpr std::size_t max_name_units = 31;

enum class ObjectType : unsigned char { unused = 0, storage = 1, stream = 2, root = 5 };
enum class Color : unsigned char { red = 0, black = 1 };

struct DirectoryEntry {
    std::u16string name;
    ObjectType type = ObjectType::unused;
    Color color = Color::black;
    std::uint32_t left = no_stream;
    std::uint32_t right = no_stream;
    std::uint32_t child = no_stream;
    std::uint32_t start = 0;
    std::uint64_t size = 0;
    const std::string* bytes = nullptr;
};

std::size_t sectors_for(std::uint64_t bytes, std::size_t unit = sector_size)
{
    return static_cast<std::size_t>((bytes + unit - 1) / unit);
}

std::u16string utf16_name(const std::string& utf8)
{
    std::u16string out;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const int extra = lead < 0x80           ? 0
                          : (lead >> 5) == 0x6  ? 1
                          : (lead >> 4) == 0xE  ? 2
                          : (lead >> 3) == 0x1E ? 3
                                                : -1;
        if (extra < 0 || utf8.size() - i <= static_cast<std::size_t>(extra))
            throw std::invalid_argument("compound file name is not UTF-8");
        char32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80)
                throw std::invalid_argument("compound file name is not UTF-8");
            code = (code << 6) | (next & 0x3F);
        }
        constexpr char32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (code < least[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            throw std::invalid_argument("compound file name is not UTF-8");
        if (code >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
        i += static_cast<std::size_t>(extra) + 1;
    }
    if (out.empty() || out.size() > max_name_units)
        throw std::invalid_argument("compound file name must be 1 to 31 UTF-16 code units");
    if (out.find_first_of(u"/\\:!") != std::u16string::npos)
        throw std::invalid_argument("compound file name contains / \\ : or !");
    return out;
}

// The simple upper-case mapping for the letters whose case a reader is likely to fold; a wrong
// fold would only misplace a name in the tree for readers that search it rather than list it.
char16_t upper(char16_t c)
{
    if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) ||
        (c >= 0x430 && c <= 0x44F))
        return static_cast<char16_t>(c - 0x20);
    if (c == 0xFF)
        return 0x178;
    if (c == 0x3C2)
        return 0x3A3;
    if (c >= 0x450 && c <= 0x45F)
        return static_cast<char16_t>(c - 0x50);
    return c;
}

// The format's order of siblings: a shorter name first, then code unit by code unit without case.
bool name_less(const std::u16string& a, const std::u16string& b)
{
    if (a.size() != b.size())
        return a.size() < b.size();
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char16_t x = upper(a[i]);
        const char16_t y = upper(b[i]);
        if (x != y)
            return x < y;
    }
    return false;
}

// Links sorted[lo, hi) as a tree split at the middle, whose levels are all full but the deepest.
// Colouring that deepest level red (when it is not full) gives every path the same black count.
std::uint32_t link_tree(std::vector<DirectoryEntry>& entries, const std::vector<std::uint32_t>& sorted, std::size_t lo,
                        std::size_t hi, int depth, int red_depth)
{
    if (lo >= hi)
        return no_stream;
    const std::size_t mid = lo + (hi - lo) / 2;
    const std::uint32_t id = sorted[mid];
    entries[id].color = depth == red_depth ? Color::red : Color::black;
    entries[id].left = link_tree(entries, sorted, lo, mid, depth + 1, red_depth);
    entries[id].right = link_tree(entries, sorted, mid + 1, hi, depth + 1, red_depth);
    return id;
}

int red_level(std::size_t count)
{
    int deepest = 0;
    while ((std::size_t{2} << deepest) <= count)
        ++deepest;
    const bool full = count + 1 == (std::size_t{2} << deepest);
    return full ? -1 : deepest;
}

void add_children(std::vector<DirectoryEntry>& entries, std::uint32_t parent,
                  const std::vector<CompoundEntry>& children)
{
    const auto first = static_cast<std::uint32_t>(entries.size());
    std::vector<std::uint32_t> sorted;
    for (const CompoundEntry& child : children) {
        DirectoryEntry entry;
        entry.name = utf16_name(child.name);
        if (child.is_storage) {
            entry.type = ObjectType::storage;
        } else {
            entry.type = ObjectType::stream;
            entry.size = child.bytes.size();
            entry.bytes = &child.bytes;
            if (entry.size >= (std::uint64_t{1} << 32))
                throw std::length_error("compound file stream of 4 GiB or more");
        }
        sorted.push_back(static_cast<std::uint32_t>(entries.size()));
        entries.push_back(std::move(entry));
    }
    std::sort(sorted.begin(), sorted.end(),
              [&](std::uint32_t a, std::uint32_t b) { return name_less(entries[a].name, entries[b].name); });
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        if (!name_less(entries[sorted[i - 1]].name, entries[sorted[i]].name))
            throw std::invalid_argument("two entries of one storage have the same name");
    }
    entries[parent].child = link_tree(entries, sorted, 0, sorted.size(), 0, red_level(sorted.size()));
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (children[i].is_storage)
            add_children(entries, first + static_cast<std::uint32_t>(i), children[i].children);
    }
}

void put16(std::string& out, std::size_t at, std::uint16_t value)
{
    out[at] = static_cast<char>(value & 0xFF);
    out[at + 1] = static_cast<char>(value >> 8);
}

void put32(std::string& out, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

void put64(std::string& out, std::size_t at, std::uint64_t value)
{
    put32(out, at, static_cast<std::uint32_t>(value));
    put32(out, at + 4, static_cast<std::uint32_t>(value >> 32));
}

std::size_t sector_offset(std::size_t sector)
{
    return (sector + 1) * sector_size;  // the header fills the place of sector -1
}

void write_directory_entry(std::string& out, std::size_t at, const DirectoryEntry& entry)
{
    for (std::size_t i = 0; i < entry.name.size(); ++i)
        put16(out, at + 2 * i, entry.name[i]);
    if (entry.type != ObjectType::unused)
        put16(out, at + 64, static_cast<std::uint16_t>((entry.name.size() + 1) * 2));
    out[at + 66] = static_cast<char>(entry.type);
    out[at + 67] = static_cast<char>(entry.type == ObjectType::unused ? Color::red : entry.color);
    put32(out, at + 68, entry.left);
    put32(out, at + 72, entry.right);
    put32(out, at + 76, entry.child);
    put32(out, at + 116, entry.start);
    put64(out, at + 120, entry.size);
}

// A FAT that covers every sector, the FAT's and DIFAT's own included.
void count_fat_sectors(std::size_t data_sectors, std::size_t& fat_sectors, std::size_t& difat_sectors)
{
    fat_sectors = 0;
    difat_sectors = 0;
    for (;;) {
        const std::size_t fat = sectors_for(data_sectors + fat_sectors + difat_sectors, ids_per_sector);
        const std::size_t difat =
            fat > header_difat_slots ? sectors_for(fat - header_difat_slots, difat_slots_per_sector) : 0;
        if (fat == fat_sectors && difat == difat_sectors)
            return;
        fat_sectors = fat;
        difat_sectors = difat;
    }
}

}  // namespace

std::string write_compound_file(const std::vector<CompoundEntry>& top_level)
{
    std::vector<DirectoryEntry> entries(1);
    entries[0].name = u"Root Entry";
    entries[0].type = ObjectType::root;
    add_children(entries, 0, top_level);
    entries.resize(sectors_for(entries.size() * directory_entry_size) * (sector_size / directory_entry_size));

    std::vector<std::uint32_t> mini_fat;
    std::vector<std::uint32_t> big_streams;
    for (std::uint32_t id = 0; id < entries.size(); ++id) {
        DirectoryEntry& entry = entries[id];
        if (entry.type != ObjectType::stream)
            continue;
        if (entry.size == 0) {
            entry.start = end_of_chain;
        } else if (entry.size < mini_stream_cutoff) {
            entry.start = static_cast<std::uint32_t>(mini_fat.size());
            const std::size_t count = sectors_for(entry.size, mini_sector_size);
            for (std::size_t i = 1; i < count; ++i)
                mini_fat.push_back(entry.start + static_cast<std::uint32_t>(i));
            mini_fat.push_back(end_of_chain);
        } else {
            big_streams.push_back(id);
        }
    }
    const std::size_t mini_stream_bytes = mini_fat.size() * mini_sector_size;

    const std::size_t directory_sectors = sectors_for(entries.size() * directory_entry_size);
    const std::size_t mini_fat_sectors = sectors_for(mini_fat.size() * 4);
    const std::size_t mini_stream_sectors = sectors_for(mini_stream_bytes);
    std::size_t data_sectors = directory_sectors + mini_fat_sectors + mini_stream_sectors;
    for (std::uint32_t id : big_streams)
        data_sectors += sectors_for(entries[id].size);
    std::size_t fat_sectors = 0;
    std::size_t difat_sectors = 0;
    count_fat_sectors(data_sectors, fat_sectors, difat_sectors);
    const std::size_t total_sectors = fat_sectors + difat_sectors + data_sectors;
    if (total_sectors > max_regular_sector)
        throw std::length_error("compound file too large for 32-bit sector numbers");

    std::vector<std::uint32_t> fat(fat_sectors * ids_per_sector, free_sector);
    std::size_t next = 0;
    for (std::size_t i = 0; i < fat_sectors; ++i)
        fat[next++] = fat_sector;
    for (std::size_t i = 0; i < difat_sectors; ++i)
        fat[next++] = difat_sector;
    // Claims `count` sectors in one chain and returns the first, or end_of_chain for none.
    auto claim = [&](std::size_t count) {
        if (count == 0)
            return end_of_chain;
        const auto first = static_cast<std::uint32_t>(next);
        for (std::size_t i = 1; i < count; ++i, ++next)
            fat[next] = static_cast<std::uint32_t>(next + 1);
        fat[next++] = end_of_chain;
        return first;
    };
    const std::uint32_t directory_start = claim(directory_sectors);
    const std::uint32_t mini_fat_start = claim(mini_fat_sectors);
    const std::uint32_t mini_stream_start = claim(mini_stream_sectors);
    for (std::uint32_t id : big_streams)
        entries[id].start = claim(sectors_for(entries[id].size));
    entries[0].start = mini_stream_start;
    entries[0].size = mini_stream_bytes;

    std::string out(sector_offset(total_sectors), '\0');
    static constexpr unsigned char signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(out.data(), signature, sizeof signature);
    put16(out, 24, 0x003E);  // minor version
    put16(out, 26, 0x0003);  // major version: 512-byte sectors
    put16(out, 28, 0xFFFE);  // little-endian
    put16(out, 30, 9);       // sector size 2^9
    put16(out, 32, 6);       // mini sector size 2^6
    put32(out, 44, static_cast<std::uint32_t>(fat_sectors));
    put32(out, 48, directory_start);
    put32(out, 56, static_cast<std::uint32_t>(mini_stream_cutoff));
    put32(out, 60, mini_fat_start);
    put32(out, 64, static_cast<std::uint32_t>(mini_fat_sectors));
    put32(out, 68, difat_sectors > 0 ? static_cast<std::uint32_t>(fat_sectors) : end_of_chain);
    put32(out, 72, static_cast<std::uint32_t>(difat_sectors));
    for (std::size_t i = 0; i < header_difat_slots; ++i)
        put32(out, 76 + 4 * i, i < fat_sectors ? static_cast<std::uint32_t>(i) : free_sector);

    for (std::size_t d = 0; d < difat_sectors; ++d) {
        const std::size_t at = sector_offset(fat_sectors + d);
        for (std::size_t slot = 0; slot < difat_slots_per_sector; ++slot) {
            const std::size_t fat_index = header_difat_slots + d * difat_slots_per_sector + slot;
            put32(out, at + 4 * slot, fat_index < fat_sectors ? static_cast<std::uint32_t>(fat_index) : free_sector);
        }
        const bool last = d + 1 == difat_sectors;
        put32(out, at + 4 * difat_slots_per_sector,
              last ? end_of_chain : static_cast<std::uint32_t>(fat_sectors + d + 1));
    }
    for (std::size_t i = 0; i < fat.size(); ++i)
        put32(out, sector_offset(0) + 4 * i, fat[i]);  // the FAT's sectors are the first ones, in a row

    for (std::size_t id = 0; id < entries.size(); ++id)
        write_directory_entry(out, sector_offset(directory_start) + id * directory_entry_size, entries[id]);
    if (mini_fat_sectors > 0) {
        const std::size_t at = sector_offset(mini_fat_start);
        for (std::size_t i = 0; i < mini_fat_sectors * ids_per_sector; ++i)
            put32(out, at + 4 * i, i < mini_fat.size() ? mini_fat[i] : free_sector);
    }
    for (const DirectoryEntry& entry : entries) {
        if (entry.type != ObjectType::stream || entry.size == 0)
            continue;
        const std::size_t at = entry.size < mini_stream_cutoff
                                   ? sector_offset(mini_stream_start) + entry.start * mini_sector_size
                                   : sector_offset(entry.start);
        std::memcpy(out.data() + at, entry.bytes->data(), entry.bytes->size());
    }
    return out;
}

}  // namespace xlsx_lock
