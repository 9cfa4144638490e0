// read_ahead_test.cpp: the buffers between the inflating thread and the parsing one.
#include "workbook/read_ahead.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

TEST(ReadAhead, ChunksArriveWholeAndInOrder)
{
    // Chunks of varying size, many more than there are buffers, so every buffer is reused.
    std::string expected, got;
    int next = 0;
    workbook::read_ahead(
        64, 3,
        [&](char* buffer) -> std::size_t {
            if (next == 500)
                return 0;
            const std::size_t n = 1 + next % 64;
            for (std::size_t i = 0; i < n; ++i)
                buffer[i] = static_cast<char>('a' + (next + i) % 26);
            expected.append(buffer, n);
            ++next;
            return n;
        },
        [&](const char* data, std::size_t size) { got.append(data, size); });
    EXPECT_EQ(next, 500);
    EXPECT_EQ(got, expected);
}

TEST(ReadAhead, AFailureOnEitherSideStopsBoth)
{
    struct Case {
        const char* name;
        int produce_fails_at, consume_fails_at;
    } cases[] = {{"Producer", 7, -1}, {"Consumer", -1, 5}, {"ProducerAtOnce", 0, -1}, {"ConsumerAtOnce", -1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int produced = 0, consumed = 0;
        try {
            workbook::read_ahead(
                16, 4,
                [&](char* buffer) -> std::size_t {
                    if (produced == c.produce_fails_at)
                        throw std::runtime_error("produce");
                    buffer[0] = 'x';
                    return ++produced < 1000 ? 1 : 0;
                },
                [&](const char*, std::size_t) {
                    if (consumed++ == c.consume_fails_at)
                        throw std::runtime_error("consume");
                });
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.produce_fails_at >= 0 ? "produce" : "consume");
        }
        // Neither side ran on to the end once the other had failed.
        EXPECT_LT(produced, 1000);
    }
}

}  // namespace
