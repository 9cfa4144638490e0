// utf16_line_buffer_test.cpp: when UTF-8 written to the Windows console reaches it, and whole.
#include "console/console.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct Console {
    std::vector<std::wstring> writes;
    console::Utf16LineBuffer buffer{[this](const std::wstring& text) {
        writes.push_back(text);
        return true;
    }};
    std::ostream out{&buffer};
};

TEST(Utf16LineBuffer, WritesAtEachLineEndAndOnFlush)
{
    constexpr const char* flush = nullptr;
    struct Case {
        const char* name;
        std::vector<const char*> steps;  // texts written in turn; nullptr flushes
        std::vector<std::wstring> writes;
    } cases[] = {
        {"LineGoesOutWhenItEnds", {"读取工作表\n写入", "完成\n"}, {L"读取工作表\n", L"写入完成\n"}},
        {"UnfinishedLineWaits", {"进度 50%"}, {}},
        {"FlushSendsAnUnfinishedLine", {"进度 50%", flush}, {L"进度 50%"}},
        {"SeveralLinesAtOnce", {"一\n二\n三"}, {L"一\n二\n"}},
        // 中 is E4 B8 AD: split across writes, it must neither go out in halves nor be lost.
        {"CharacterSplitAcrossFlushes", {"共\xE4", flush, "\xB8", flush, "\xAD", flush}, {L"共", L"中"}},
        {"CharacterSplitBeforeLineEnd", {"\xE4\xB8", "\xAD\n"}, {L"中\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Console console;
        for (const char* step : c.steps) {
            if (step)
                console.out << step;
            else
                console.out.flush();
        }
        EXPECT_EQ(console.writes, c.writes);
        EXPECT_TRUE(console.out.good());
    }
}

TEST(Utf16LineBuffer, SingleCharacterLineEndWritesToo)
{
    Console console;
    console.out << "完成";
    console.out.put('\n');
    console.out << "下一" << std::endl;
    EXPECT_EQ(console.writes, (std::vector<std::wstring>{L"完成\n", L"下一\n"}));
}

TEST(Utf16LineBuffer, FailedWriteMarksTheStream)
{
    console::Utf16LineBuffer buffer{[](const std::wstring&) { return false; }};
    std::ostream out{&buffer};
    out << "无法写入\n";
    EXPECT_TRUE(out.bad());
}

}  // namespace
