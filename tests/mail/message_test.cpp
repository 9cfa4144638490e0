// message_test.cpp: the address check, content types, and what every written message must keep:
// 7-bit CRLF lines of at most 78 characters, no padding inside a run of encoded-words, fresh
// random ids, and no way for header text to start a header line of its own.
#include "mail/message.h"
#include "workbook/error.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace {

using namespace std::chrono;

struct AddressCase {
    const char* name;
    std::string address;
    bool plausible;
};

TEST(PlausibleAddress, Table)
{
    const AddressCase cases[] = {
        {"Plain", "zhang.san@example.com", true},
        {"PlusAndDigits", "li+pay2026@mail.example.com.cn", true},
        {"ShortestDomain", "a@b.cn", true},
        {"LocalOf64", std::string(64, 'x') + "@example.com", true},
        {"LocalOf65", std::string(65, 'x') + "@example.com", false},
        {"LabelOf63", "a@" + std::string(63, 'd') + ".com", true},
        {"LabelOf64", "a@" + std::string(64, 'd') + ".com", false},
        {"WholeOf254", std::string(60, 'x') + "@" + std::string(63, 'd') + "." + std::string(63, 'e') + "." +
                           std::string(62, 'f') + ".cn", true},
        {"WholeOf255", std::string(60, 'x') + "@" + std::string(63, 'd') + "." + std::string(63, 'e') + "." +
                           std::string(63, 'f') + ".cn", false},
        {"Empty", "", false},
        {"NoAt", "zhang.example.com", false},
        {"TwoAts", "zhang@san@example.com", false},
        {"NoLocal", "@example.com", false},
        {"NoDomain", "zhang@", false},
        {"DomainWithoutDot", "zhang@localhost", false},
        {"EmptyLabel", "zhang@example..com", false},
        {"TrailingDot", "zhang@example.com.", false},
        {"HyphenAtLabelEdge", "zhang@-example.com", false},
        {"LeadingDotLocal", ".zhang@example.com", false},
        {"DoubleDotLocal", "zhang..san@example.com", false},
        {"Space", "zhang san@example.com", false},
        {"AngleBrackets", "<zhang@example.com>", false},
        {"NameAndAddress", "Zhang <zhang@example.com>", false},
        {"Comma", "zhang@example.com,li@example.com", false},
        {"Quoted", "\"zhang\"@example.com", false},
        {"CrLfHeader", "zhang@example.com\r\nBcc: boss@example.com", false},
        {"LineFeed", "zhang@exa\nmple.com", false},
        {"Nul", std::string("zhang@example.com\0x", 19), false},
        {"Tab", "zhang\t@example.com", false},
        {"Chinese", "张三@example.com", false},
        {"UnderscoreInDomain", "zhang@ex_ample.com", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mail::plausible_address(c.address), c.plausible);
    }
}

TEST(ContentTypeFor, ByExtensionInAnyCase)
{
    const std::pair<const char*, const char*> cases[] = {
        {"张三工资条.pdf", "application/pdf"},
        {"SLIP.PDF", "application/pdf"},
        {"slip.png", "image/png"},
        {"2026年12月.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"old.xls", "application/octet-stream"},
        {"slip.pdf.zip", "application/octet-stream"},
        {"pdf", "application/octet-stream"},
        {"", "application/octet-stream"},
    };
    for (const auto& [file, type] : cases) {
        SCOPED_TRACE(file);
        EXPECT_EQ(mail::content_type_for(file), type);
    }
}

mail::Message base_message()
{
    mail::Message m;
    m.from = {"财务部 王会计", "wang.kuaiji@example.com"};
    m.to = {"张三", "zhang.san@example.cn"};
    m.subject = "2026年12月工资条";
    m.text = "张三，您好：\n\n附件是您的工资条。\n";
    static constexpr char pdf[] = "%PDF-1.4\0\xff\x80 binary";  // a NUL and bytes past ASCII inside
    m.attachments.push_back({"张三工资条.pdf", "", std::string(pdf, sizeof pdf - 1)});
    return m;
}

std::vector<std::string> crlf_lines(const std::string& bytes)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(bytes.substr(start, end - start));
    EXPECT_EQ(start, bytes.size()) << "the last line has no CRLF";
    return lines;
}

// Header fields of every header block in the message (top level and parts), each unfolded.
std::vector<std::string> unfolded_headers(const std::string& bytes)
{
    std::vector<std::string> fields;
    bool in_headers = true;
    for (const auto& line : crlf_lines(bytes)) {
        if (line.rfind("--=_", 0) == 0) {
            in_headers = line.size() < 4 || line.substr(line.size() - 2) != "--";
            continue;
        }
        if (!in_headers) continue;
        if (line.empty())
            in_headers = false;
        else if (line[0] == ' ' && !fields.empty())
            fields.back() += line;
        else
            fields.push_back(line);
    }
    return fields;
}

// The checks every message must pass, whatever went into it.
void expect_wire_form(const std::string& bytes)
{
    for (unsigned char c : bytes)
        ASSERT_TRUE(c == '\r' || c == '\n' || (c >= 0x20 && c < 0x7F)) << "byte " << int(c);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r') {
            ASSERT_EQ(bytes[i + 1], '\n') << "bare CR at " << i;
        } else if (bytes[i] == '\n') {
            ASSERT_EQ(bytes[i - 1], '\r') << "bare LF at " << i;
        }
    }
    for (const auto& line : crlf_lines(bytes)) EXPECT_LE(line.size(), 78u) << line;

    // Only the last word of a run of encoded-words may end in base64 padding.
    static const std::regex run(R"(=\?UTF-8\?[BQ]\?[^?]*\?=(\s+=\?UTF-8\?[BQ]\?[^?]*\?=)*)");
    static const std::regex word(R"(=\?UTF-8\?([BQ])\?([^?]*)\?=)");
    for (const auto& field : unfolded_headers(bytes)) {
        for (std::sregex_iterator r(field.begin(), field.end(), run), end; r != end; ++r) {
            std::string text = r->str();
            std::vector<std::smatch> words;
            for (std::sregex_iterator w(text.begin(), text.end(), word); w != end; ++w) {
                EXPECT_LE(w->length(), 75) << w->str();
                words.push_back(*w);
            }
            for (std::size_t i = 0; i + 1 < words.size(); ++i)
                EXPECT_FALSE(words[i][1] == "B" && words[i][2].str().back() == '=') << "padding inside: " << field;
        }
        // A continuation that begins inside a character breaks the name in readers that decode
        // each piece by itself.
        static const std::regex continuation(R"(filename\*[1-9][0-9]*\*=%([0-9A-F]{2}))");
        for (std::sregex_iterator c(field.begin(), field.end(), continuation), end; c != end; ++c)
            EXPECT_NE(std::stoi((*c)[1], nullptr, 16) & 0xC0, 0x80) << "cut inside a character: " << field;
    }
}

struct ShapeCase {
    const char* name;
    std::string subject, from_name, to_name, file_name;
};

TEST(MessageBytes, KeepsWireFormForAnyText)
{
    const ShapeCase cases[] = {
        {"Ascii", "Pay slip for December", "Payroll", "Zhang San", "slip.pdf"},
        {"ExactlyOneWord", std::string("一二三四五六七八九十一二三"), "王会计", "张三", "a.pdf"},
        {"OneByteOverAWord", "一二三四五六七八九十一二三a", "王", "张", "b.pdf"},
        {"EmojiAtTheCut", "一二三四五六七八九十一二😀三四", "😀财务😀", "李😀四", "😀.pdf"},
        {"AsciiBeforeChinese", "1月工资条工资条工资条工资条工资条工资条工资条", "A张三张三张三张三张三张三张三张三张三张三张三",
         "x", "1月工资条工资条工资条工资条工资条工资条工资条.pdf"},
        {"TwoByteAndEmoji", "é😀é😀é😀é😀é😀é😀é😀é😀é😀é😀", "é😀é😀é😀é😀é😀é😀é😀é😀", "ü", "é😀é😀é😀é😀é😀é😀é😀é😀.pdf"},
        {"Controls", "a\tb\x01" "c\x7f", "Tab\tName", "Bell\x07", "tab\t.pdf"},
        {"Specials", "\"quoted\" (comment) <x@y> =?UTF-8?B?5byg?=", "Zhang, \"San\" <boss@example.com>",
         "a\\b", "\"quoted\"; name=x.pdf"},
        {"Spaces", " 工资  条 ", "  ", "a  b", " lead and trail .pdf "},
        {"VeryLong", std::string(300, 'x') + " " + std::string(120, 'y'), std::string(100, 'n'),
         std::string(40, 'z') + "工资", std::string(200, 'f') + ".pdf"},
        {"LongChinese", [] { std::string s; for (int i = 0; i < 70; ++i) s += "工资条"; return s; }(),
         "财务部财务部财务部财务部财务部财务部财务部财务部", "张", [] { std::string s; for (int i = 0; i < 200; ++i) s += "名"; return s + ".xlsx"; }()},
        {"Empty", "", "", "", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mail::Message m = base_message();
        m.subject = c.subject;
        m.from.display_name = c.from_name;
        m.to.display_name = c.to_name;
        m.attachments[0].file_name = c.file_name;
        m.html = "<p>" + c.subject + "</p>";
        expect_wire_form(mail::message_bytes(m, system_clock::now()));
    }
}

TEST(MessageBytes, DateInUtc)
{
    const std::pair<sys_seconds, const char*> cases[] = {
        {sys_days{2027y / January / 2} + 4h + 8min + 8s, "Date: Sat, 02 Jan 2027 04:08:08 +0000\r\n"},
        {sys_days{2024y / February / 29} + 23h + 59min + 59s, "Date: Thu, 29 Feb 2024 23:59:59 +0000\r\n"},
        {sys_seconds{}, "Date: Thu, 01 Jan 1970 00:00:00 +0000\r\n"},
    };
    for (const auto& [date, line] : cases) {
        SCOPED_TRACE(line);
        EXPECT_EQ(mail::message_bytes(base_message(), date).rfind(line, 0), 0u);
    }
}

TEST(MessageBytes, FreshMessageIdAndBoundariesEachCall)
{
    static const std::regex id(R"(\r\nMessage-ID: <([0-9a-f]{32})@example\.com>\r\n)");
    static const std::regex boundary(R"(boundary="(=_[0-9a-f]{24})\")");
    std::set<std::string> seen;
    mail::Message m = base_message();
    m.html = "<p>HTML</p>";
    for (int i = 0; i < 20; ++i) {
        std::string bytes = mail::message_bytes(m, system_clock::now());
        std::smatch match;
        ASSERT_TRUE(std::regex_search(bytes, match, id));
        EXPECT_TRUE(seen.insert(match[1]).second);
        int boundaries = 0;
        for (std::sregex_iterator b(bytes.begin(), bytes.end(), boundary), end; b != end; ++b, ++boundaries)
            EXPECT_TRUE(seen.insert((*b)[1]).second);
        EXPECT_EQ(boundaries, 2);
    }
}

// An address too long for a line cannot be folded; it stays whole and nothing else grows.
TEST(MessageBytes, OverlongAddressStaysWhole)
{
    mail::Message m = base_message();
    m.to.address = std::string(64, 'x') + "@" + std::string(63, 'd') + ".example.com";
    std::string bytes = mail::message_bytes(m, system_clock::now());
    for (const auto& line : crlf_lines(bytes)) {
        if (line.size() > 78) {
            EXPECT_EQ(line, " <" + m.to.address + ">");
        }
    }
    EXPECT_NE(bytes.find("\r\nTo: =?UTF-8?B?5byg5LiJ?=\r\n <" + m.to.address + ">\r\n"), std::string::npos);
}

TEST(MessageBytes, RefusesWhatCouldStartAHeaderLine)
{
    struct RefusalCase {
        const char* name;
        void (*change)(mail::Message&);
        const char* error;
    };
    const RefusalCase cases[] = {
        {"SubjectCrLf", [](mail::Message& m) { m.subject = "工资\r\nBcc: boss@example.com"; },
         "邮件主题不能含有换行符或空字符。"},
        {"SubjectLf", [](mail::Message& m) { m.subject = "a\nb"; }, "邮件主题不能含有换行符或空字符。"},
        {"SubjectNul", [](mail::Message& m) { m.subject = std::string("a\0b", 3); }, "邮件主题不能含有换行符或空字符。"},
        {"SubjectNotUtf8", [](mail::Message& m) { m.subject = "\xe5\xb7"; }, "邮件主题不是有效的 UTF-8 文本。"},
        {"FromNameCr", [](mail::Message& m) { m.from.display_name = "王\rBcc: x@y.com"; }, "发件人名称不能含有换行符或空字符。"},
        {"ToNameLf", [](mail::Message& m) { m.to.display_name = "张三\n"; }, "收件人名称不能含有换行符或空字符。"},
        {"ToNameSurrogate", [](mail::Message& m) { m.to.display_name = "\xed\xa0\x80"; }, "收件人名称不是有效的 UTF-8 文本。"},
        {"FromAddressCrLf", [](mail::Message& m) { m.from.address = "wang@example.com\r\nBcc: boss@example.com"; },
         "发件人邮箱地址无效：“wang@example.com\r\nBcc: boss@example.com”。请填写形如 name@example.com 的地址。"},
        {"ToAddressList", [](mail::Message& m) { m.to.address = "zhang@example.cn, boss@example.com"; },
         "收件人邮箱地址无效：“zhang@example.cn, boss@example.com”。请填写形如 name@example.com 的地址。"},
        {"ToAddressEmpty", [](mail::Message& m) { m.to.address.clear(); },
         "收件人邮箱地址无效：“”。请填写形如 name@example.com 的地址。"},
        {"FileNameCrLf", [](mail::Message& m) { m.attachments[0].file_name = "a.pdf\r\nBcc: x@y.com"; },
         "附件名不能含有换行符或空字符。"},
        {"FileNameEmpty", [](mail::Message& m) { m.attachments[0].file_name.clear(); }, "附件缺少文件名。"},
        {"ContentTypeCrLf", [](mail::Message& m) { m.attachments[0].content_type = "application/pdf\r\nBcc: x@y.com"; },
         "附件 张三工资条.pdf 的类型无效：“application/pdf\r\nBcc: x@y.com”。"},
        {"ContentTypeWithParameter", [](mail::Message& m) { m.attachments[0].content_type = "text/plain; charset=x"; },
         "附件 张三工资条.pdf 的类型无效：“text/plain; charset=x”。"},
        {"ContentTypeLongerThanALine",
         [](mail::Message& m) { m.attachments[0].content_type = "application/" + std::string(65, 'x'); },
         "附件 张三工资条.pdf 的类型无效：“application/xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx”。"},
        {"BodyNotUtf8", [](mail::Message& m) { m.html = "\xff"; }, "邮件正文不是有效的 UTF-8 文本。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mail::Message m = base_message();
        c.change(m);
        try {
            mail::message_bytes(m, system_clock::now());
            ADD_FAILURE() << "not refused";
        } catch (const workbook::Error& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

}  // namespace
