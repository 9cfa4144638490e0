// lock_test.cpp: locking a person's slip: the passwords refused, damaged input refused quietly, and
// the locked slips written for lock_check.py, which opens them with qpdf and poppler.
#include "pdf_lock/lock.h"

#include "per_person/slip_page.h"
#include "render/page_output.h"
#include "sheet_rows/blocks.h"
#include "support/xlsx_builder.h"
#include "workbook/error.h"
#include "workbook/file_system.h"
#include "workbook/utf8_path.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Person {
    const char* name;
    std::string password;
};

// The same people and passwords as in lock_check.py. One password has every printable kind of
// character a shell or a reader might mangle; one is the longest a lock keeps whole.
const std::vector<Person>& people()
{
    static const std::vector<Person> list = {
        {"张三", "zhangsan-0101"},
        {"李四", "Li Si #2 \"q\" 'a' \\ $HOME ~!@%^&*()_+{}|:<>?`-=[];,./"},
        {"王五", "x"},
        {"赵六", std::string(126, 'k') + "Z"},
        {"孙七", "sunqi"},
        {"周八", "zhouba"},
        {"吴九", "wujiu"},
        {"郑十", "zhengshi"},
    };
    return list;
}

// The slips of a pay list with a title over its column names, one person a row, each drawn as
// the split draws a person's PDF.
std::vector<std::string> slips()
{
    std::string rows = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>工资条</t></is></c></row>"
                       "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>工号</t></is></c>"
                       "<c r=\"B2\" t=\"inlineStr\"><is><t>姓名</t></is></c>"
                       "<c r=\"C2\" t=\"inlineStr\"><is><t>实发</t></is></c></row>";
    for (std::size_t i = 0; i < people().size(); ++i) {
        const std::string r = std::to_string(i + 3);
        rows += "<row r=\"" + r + "\"><c r=\"A" + r + "\"><v>" + std::to_string(1001 + i) + "</v></c>" +
                "<c r=\"B" + r + "\" t=\"inlineStr\"><is><t>" + people()[i].name + "</t></is></c>" + "<c r=\"C" + r +
                "\"><v>" + std::to_string(5000 + 111 * i) + "</v></c></row>";
    }
    test_support::TempDir dir;
    const fs::path book = dir.path() / "pay.xlsx";
    test_support::write_zip(book, test_support::workbook_entries(
                                      {{"工资", rows, "<mergeCells count=\"1\"><mergeCell ref=\"A1:C1\"/></mergeCells>"}}));
    sheet_rows::SheetBlocks sheet(workbook::utf8_from_path(book), 2, 1, std::nullopt, workbook::disk(), nullptr);
    render::FontLibrary fonts;
    std::vector<std::string> pdfs;
    for (int number = 1; number <= static_cast<int>(people().size()); ++number) {
        const std::string file_name = std::to_string(number) + "_" + people()[number - 1].name + ".pdf";
        const per_person::SlipPage page = per_person::slip_page(sheet, sheet.read_block(number), file_name, fonts);
        pdfs.push_back(render::pdf_page(*page.layout, fonts, page.paper, file_name,
                                        page.header_footer ? &*page.header_footer : nullptr));
    }
    return pdfs;
}

const std::string& first_slip()
{
    static const std::string pdf = slips().front();
    return pdf;
}

void write_file(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    ASSERT_TRUE(out.flush()) << path;
}

// What lock_pdf threw, or "" when it returned.
std::string refusal(std::string_view pdf, std::string_view password)
{
    try {
        pdf_lock::lock_pdf(pdf, password);
    } catch (const workbook::Error& e) {
        return e.what();
    }
    return {};
}

TEST(LockPdf, TakesOnlyPasswordsEveryReaderTurnsIntoTheSameBytes)
{
    const std::string refused = "PDF 密码必须是 1 到 127 个英文字母、数字、空格或英文符号，不能有中文或其他字符。";
    struct Case {
        const char* name;
        std::string password;
        bool taken;
    };
    const Case cases[] = {
        {"OneCharacter", "a", true},
        {"SpacesAndSymbols", " ~!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}", true},
        {"LongestKeptWhole", std::string(127, 'p'), true},
        {"Empty", "", false},
        {"OneTooLong", std::string(128, 'p'), false},
        {"Chinese", "密码123", false},
        {"AccentedLatin", "caf\xc3\xa9", false},
        {"Tab", "pass\tword", false},
        {"LineBreak", "password\n", false},
        {"Delete", "pass\x7f", false},
        {"NulInside", std::string("pass\0word", 9), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The message is the same sentence for every refusal, so it never carries the password.
        EXPECT_EQ(pdf_lock::is_valid_password(c.password), c.taken);
        EXPECT_EQ(refusal(first_slip(), c.password), c.taken ? "" : refused);
    }
}

TEST(LockPdf, DamagedPdfIsRefusedWithOurSentenceAndNothingPrinted)
{
    const std::string& pdf = first_slip();
    const std::string damaged = "无法给 PDF 加密：这份 PDF 已损坏或不完整，没有加密。";
    // The xref still points at an object whose bytes are gone: found only while writing.
    std::string overwritten = pdf;
    const std::size_t object = overwritten.find("\n5 0 obj");
    ASSERT_NE(object, std::string::npos);
    overwritten.replace(object + 1, 7, "xxxxxxx");
    // Every offset in the xref one byte off: qpdf would rebuild the table if allowed to.
    std::string shifted = pdf;
    shifted.insert(shifted.find('\n') + 1, "\n");
    struct Case {
        const char* name;
        std::string pdf;
    };
    const Case cases[] = {
        {"Empty", ""},
        {"NotAPdf", "这不是 PDF 文件"},
        {"CutInHalf", pdf.substr(0, pdf.size() / 2)},
        {"EndCutOff", pdf.substr(0, pdf.size() - 20)},
        {"ObjectOverwritten", overwritten},
        {"OffsetsShifted", shifted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const std::string message = refusal(c.pdf, "zhangsan-0101");
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(message, damaged);
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, "");
    }
}

// Locks every person's slip with that person's password, on several threads at once as the split
// does, into $XHR_LOCKED_PDFS (a temporary folder without it) for lock_check.py: "1_张三.pdf" …,
// the unlocked slip "1_张三_plain.pdf" and a second lock of it, "1_张三_again.pdf".
TEST(LockPdf, LocksEachPersonsSlipOnSeveralThreads)
{
    const std::vector<std::string> pdfs = slips();
    std::vector<std::string> locked(pdfs.size());
    std::vector<std::string> failures(pdfs.size());
    std::vector<std::thread> threads;
    constexpr std::size_t thread_count = 4;
    for (std::size_t t = 0; t < thread_count; ++t)
        threads.emplace_back([&, t] {
            for (std::size_t i = t; i < pdfs.size(); i += thread_count) {
                try {
                    locked[i] = pdf_lock::lock_pdf(pdfs[i], people()[i].password);
                } catch (const workbook::Error& e) {
                    failures[i] = e.what();
                }
            }
        });
    for (std::thread& t : threads)
        t.join();
    const std::string again = pdf_lock::lock_pdf(pdfs[0], people()[0].password);

    std::optional<test_support::TempDir> temporary;
    fs::path folder;
    if (const char* named = std::getenv("XHR_LOCKED_PDFS")) {
        folder = named;
    } else {
        temporary.emplace();
        folder = temporary->path();
    }
    for (std::size_t i = 0; i < pdfs.size(); ++i) {
        SCOPED_TRACE(people()[i].name);
        EXPECT_EQ(failures[i], "");
        EXPECT_TRUE(locked[i].starts_with("%PDF-"));
        write_file(folder / workbook::path_from_utf8(std::to_string(i + 1) + "_" + people()[i].name + ".pdf"),
                   locked[i]);
    }
    // Random salts and a random owner password: the same slip never locks to the same bytes.
    EXPECT_NE(again, locked[0]);
    write_file(folder / workbook::path_from_utf8("1_张三_again.pdf"), again);
    write_file(folder / workbook::path_from_utf8("1_张三_plain.pdf"), pdfs[0]);
}

}  // namespace
