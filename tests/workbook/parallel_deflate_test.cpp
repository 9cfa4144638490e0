// parallel_deflate_test.cpp: an entry deflated whole or in pieces inflates, with zlib, to exactly the
// bytes written, whichever side of one piece its size falls.
#include "workbook/parallel_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

namespace {

using workbook::deflate_piece_bytes;

// Sheet-like text that repeats at every distance, so that matches reach back across piece
// boundaries and into the 32 KiB a piece is primed with.
std::string sheet_text(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string out;
    out.reserve(size + 64);
    while (out.size() < size) {
        out += "<row r=\"" + std::to_string(random() % 100000) + "\"><c r=\"B7\" t=\"inlineStr\"><is><t>";
        out += std::string(random() % 5, "张王李"[random() % 3]);
        out += "</t></is></c><c r=\"C7\"><v>" + std::to_string(random() % 1000000) + "</v></c></row>";
    }
    out.resize(size);
    return out;
}

std::string joined(const workbook::DeflatedEntry& entry)
{
    std::string out;
    for (const std::string& piece : entry.pieces)
        out += piece;
    return out;
}

// Inflates a raw deflate stream; fails the test unless the stream ends exactly where the bytes do.
std::string inflated(const std::string& stream)
{
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    std::string out;
    char buffer[1 << 16];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
    }
    EXPECT_EQ(rc, Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the end of the stream";
    inflateEnd(&z);
    return out;
}

std::uint32_t crc_of(const std::string& bytes)
{
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

TEST(ParallelDeflate, EntriesAroundOnePieceInflateToWhatWasWritten)
{
    struct Case {
        const char* name;
        std::size_t head, body, chunk;  // chunk: how much each write() hands over
    };
    constexpr std::size_t piece = deflate_piece_bytes;
    const Case cases[] = {
        {"Empty", 0, 0, 1},
        {"HeadOnly", 300, 0, 1},
        {"OneByte", 0, 1, 1},
        {"PaySlip", 250, 4000, 97},
        {"JustBelowAPiece", 0, piece - 1, 65536},
        {"BelowAPieceWithAHeadThatTakesItPast", 5000, piece - 1, piece},
        {"ExactlyOnePiece", 0, piece, piece},
        {"OnePieceAndAByte", 120, piece + 1, 4096},
        {"ManyPiecesInOneWrite", 120, 5 * piece + 12345, 6 * piece},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string head = sheet_text(c.head, 1);
        const std::string body = sheet_text(c.body, 2);
        auto deflate = [&] {
            workbook::ParallelDeflater deflater(3);
            for (std::size_t at = 0; at < body.size(); at += c.chunk)
                deflater.write(std::string_view(body).substr(at, c.chunk));
            return deflater.finish(head);
        };
        const workbook::DeflatedEntry entry = deflate();
        const std::string stream = joined(entry);
        EXPECT_EQ(inflated(stream), head + body);
        EXPECT_EQ(entry.size, head.size() + body.size());
        EXPECT_EQ(entry.compressed_size, stream.size());
        EXPECT_EQ(entry.crc, crc_of(head + body));
        EXPECT_LT(stream.size(), (head.size() + body.size()) / 2 + 16);
        // The same bytes in give the same bytes out, however the threads were scheduled.
        EXPECT_EQ(joined(deflate()), stream);
    }
}

TEST(ParallelDeflate, WholeEntriesAtEveryLevel)
{
    const std::string text = sheet_text(20000, 3);
    for (int level = 0; level <= 12; ++level) {
        SCOPED_TRACE(level);
        const workbook::DeflatedEntry entry = workbook::deflate_whole(text, level);
        EXPECT_EQ(inflated(joined(entry)), text);
        EXPECT_EQ(entry.crc, crc_of(text));
        EXPECT_EQ(entry.compressed_size, joined(entry).size());
    }
}

}  // namespace
