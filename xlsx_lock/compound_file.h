// compound_file.h: writes a Compound File Binary (version 3) container of storages and streams.
#pragma once

#include <string>
#include <vector>

namespace xlsx_lock {

// One storage (a folder) or stream (a file) of a compound file. Names are UTF-8, 1 to 31 UTF-16
// code units, without '/', '\\', ':' or '!', and unique within their storage when compared without
// case (ASCII, Latin-1, Greek and Cyrillic letters fold; other scripts compare as written).
struct CompoundEntry {
    std::string name;
    bool is_storage = false;
    std::string bytes;                    // a stream's contents
    std::vector<CompoundEntry> children;  // a storage's entries

    static CompoundEntry stream(std::string name, std::string bytes);
    static CompoundEntry storage(std::string name, std::vector<CompoundEntry> children);
};

// The whole compound file, 512-byte sectors, whose root storage holds `top_level`. Streams under
// 4,096 bytes go to the mini stream, larger ones to sectors of their own; past 109 FAT sectors
// (about 7 MB) the FAT is listed in DIFAT sectors. Each storage's entries form a red-black tree in
// the format's name order. Throws std::invalid_argument for a name that breaks the rules above and
// std::length_error for a stream of 4 GiB or more; both are faults of the caller, not of the user.
std::string write_compound_file(const std::vector<CompoundEntry>& top_level);

}  // namespace xlsx_lock
