// decimal_test.cpp: the plain decimal numbers files and references spell.
#include "workbook/decimal.h"

#include <gtest/gtest.h>

namespace {

struct DecimalCase {
    const char* text;
    std::optional<std::uint32_t> value;
};
// Leading zeros do not count towards the size, so thirty digits can still spell 1. The value
// 18446744073709551616 is 2^64, which would wrap round to 0 in an unchecked 64-bit sum and must be
// refused.
const DecimalCase index_cases[] = {
    {"0", 0u},
    {"007", 7u},
    {"4294967295", 4'294'967'295u},
    {"000000000000000000000000000001", 1u},
    {"4294967296", std::nullopt},
    {"18446744073709551616", std::nullopt},
    {"", std::nullopt},
    {"+1", std::nullopt},
    {"-1", std::nullopt},
    {" 1", std::nullopt},
    {"1 ", std::nullopt},
    {"1.0", std::nullopt},
    {"1e3", std::nullopt},
    {"0x1", std::nullopt},
    {"\xEF\xBC\x91", std::nullopt},  // a full-width 1
};

TEST(Decimal, IndexIsPlainDigitsThatFit32Bits)
{
    for (const auto& c : index_cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(workbook::parse_index(c.text), c.value);
    }
}

// The second argument is the largest value accepted. Without it the limit is that of the type, so
// INT64_MAX passes and one more gives nullopt.
TEST(Decimal, LimitIsInclusive)
{
    EXPECT_EQ(workbook::parse_decimal<std::int64_t>("1000000000", 1'000'000'000), 1'000'000'000);
    EXPECT_EQ(workbook::parse_decimal<std::int64_t>("1000000001", 1'000'000'000), std::nullopt);
    EXPECT_EQ(workbook::parse_decimal<std::int64_t>("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(workbook::parse_decimal<std::int64_t>("9223372036854775808"), std::nullopt);
}

}  // namespace
