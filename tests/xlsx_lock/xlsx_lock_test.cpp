// xlsx_lock_test.cpp: what the lock refuses, and the compound file's name rules; what the files
// hold is read back by independent readers in lock_check.py.
#include "workbook/error.h"
#include "xlsx_lock/agile.h"
#include "xlsx_lock/compound_file.h"
#include "xlsx_lock/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Not a real workbook: the lock only needs the zip signature in front.
const std::string small_package = std::string("PK\x03\x04", 4) + std::string(5000, 'x');

struct RefusalCase {
    const char* name;
    std::string package, password, message;
};

TEST(LockXlsx, RefusesBadPasswordsAndNonZipsWithoutNamingThePassword)
{
    const std::string chars = "无法加密：密码只能由英文字母、数字、空格和英文标点组成。";
    const RefusalCase cases[] = {
        {"Empty", small_package, "", "无法加密：密码不能为空。"},
        {"TooLong", small_package, std::string(256, 'k'), "无法加密：密码不能超过 255 个字符。"},
        {"Chinese", small_package, "zhang密码", chars},
        {"Tab", small_package, "zhang\tsan", chars},
        {"Delete", small_package, "zhangsan\x7f", chars},
        {"HighByte", small_package, "zhang\xe9san", chars},
        {"NotAZip", "%PDF-1.7 zhangsan", "zhangsan", "无法加密：要加密的内容不是 xlsx 工作簿。"},
        {"EmptyPackage", "", "zhangsan", "无法加密：要加密的内容不是 xlsx 工作簿。"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            (void)xlsx_lock::lock_xlsx(c.package, c.password);
            ADD_FAILURE() << "accepted";
        } catch (const workbook::Error& e) {
            EXPECT_EQ(e.what(), c.message);
            if (c.password.size() > 1) {
                EXPECT_EQ(std::string(e.what()).find(c.password), std::string::npos);
            }
        }
    }
}

TEST(LockXlsx, AcceptsTheEdgesOfThePasswordRules)
{
    for (const std::string& password : {std::string("a"), std::string(255, '~'), std::string(" !\"<&>'")})
        EXPECT_NO_THROW((void)xlsx_lock::lock_xlsx(small_package, password)) << password;
}

// The salts and the package key are fresh each time: the same workbook and password never give
// the same file, so two people's files share nothing an attacker could compare.
TEST(LockXlsx, SameWorkbookAndPasswordLockDifferently)
{
    const std::string first = xlsx_lock::lock_xlsx(small_package, "zhangsan");
    const std::string second = xlsx_lock::lock_xlsx(small_package, "zhangsan");
    EXPECT_EQ(first.size(), second.size());
    EXPECT_NE(first, second);
}

TEST(RandomBytes, FillsLongBuffersToTheEnd)
{
    // Longer than one getrandom call returns, so that a lost tail would show as zeros.
    std::vector<unsigned char> first(3 << 20), second(first.size());
    xlsx_lock::random_bytes(first.data(), first.size());
    xlsx_lock::random_bytes(second.data(), second.size());
    EXPECT_NE(first, second);
    const auto tail = first.end() - 64;
    EXPECT_TRUE(std::any_of(tail, first.end(), [](unsigned char b) { return b != 0; }));
}

std::string repeat(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

struct NameCase {
    const char* name;
    std::vector<std::string> names;
    bool accepted;
};

TEST(CompoundFile, NameRules)
{
    const NameCase cases[] = {
        {"ThirtyOneUnits", {std::string(31, 'n')}, true},
        {"ThirtyTwoUnits", {std::string(32, 'n')}, false},
        {"ThirtyOneChineseCharacters", {repeat("表", 31)}, true},
        {"SixteenSurrogatePairsAreThirtyTwoUnits", {repeat("😀", 16)}, false},
        {"Empty", {""}, false},
        {"Slash", {"a/b"}, false},
        {"Backslash", {"a\\b"}, false},
        {"Colon", {"a:b"}, false},
        {"Exclamation", {"a!b"}, false},
        {"BrokenUtf8", {"a\xff"}, false},
        {"TruncatedUtf8", {"a\xe8\xa1"}, false},
        {"OverlongUtf8", {"\xc0\xaf"}, false},
        {"SameNameInOtherCase", {"Data", "DATA"}, false},
        {"SameLatin1NameInOtherCase", {"café", "CAFÉ"}, false},
        {"DifferentNames", {"Data", "Date", "data1"}, true},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<xlsx_lock::CompoundEntry> entries;
        for (const std::string& name : c.names)
            entries.push_back(xlsx_lock::CompoundEntry::stream(name, "x"));
        if (c.accepted)
            EXPECT_NO_THROW((void)xlsx_lock::write_compound_file(entries));
        else
            EXPECT_THROW((void)xlsx_lock::write_compound_file(entries), std::invalid_argument);
    }
}

TEST(CompoundFile, SameNameIsAllowedInDifferentStorages)
{
    std::vector<xlsx_lock::CompoundEntry> inner;
    inner.push_back(xlsx_lock::CompoundEntry::stream("Data", "inner"));
    std::vector<xlsx_lock::CompoundEntry> top;
    top.push_back(xlsx_lock::CompoundEntry::stream("Data", "outer"));
    top.push_back(xlsx_lock::CompoundEntry::storage("Box", std::move(inner)));
    EXPECT_NO_THROW((void)xlsx_lock::write_compound_file(top));
}

}  // namespace
