// parallel_deflate.h: deflates a large entry on every core, in pieces that join into one stream.
#pragma once

#include "package.h"

#include <cstdint>
#include <deque>
#include <string>

namespace workbook {

// A raw deflate stream (as zip entries hold it) with what the zip directory records about it.
struct DeflatedEntry {
    std::deque<std::string> pieces;  // concatenated, they form the stream
    std::uint64_t size = 0;          // bytes before compression
    std::uint64_t compressed_size = 0;
    std::uint32_t crc = 0;
};

// Pulls all of `writer`'s bytes and deflates them at `level`. Pieces of 512 KiB are compressed
// side by side, each primed with the 32 KiB before it, so the result is nearly as small as one
// sequential stream. Exceptions thrown by `writer` pass through. Memory: the compressed result
// plus a few pieces in flight.
DeflatedEntry deflate_entry(EntryWriter& writer, int level);

}  // namespace workbook
