// The new sheet's PDF: a run that writes the workbook and its PDF both or neither. The pages
// themselves are read back with poppler in tests/check/sheet_pdf_test.py.
#include "printing/sheet_pdf.h"

#include "support/checks.h"
#include "support/memory_file_system.h"
#include "support/xlsx_builder.h"
#include "workbook/error.h"
#include "workbook/utf8_path.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

TEST(SheetPdf, TheWorkbookAndItsPdfAreWrittenBothOrNeither)
{
    std::string rows = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>工资条</t></is></c></row>";
    for (int i = 2; i <= 40; ++i)
        rows += "<row r=\"" + std::to_string(i) + "\"><c r=\"A" + std::to_string(i) + "\"><v>" + std::to_string(1000 + i) +
                "</v></c></row>";
    test_support::TempDir dir;
    const std::filesystem::path made = dir.path() / "pay.xlsx";
    test_support::write_zip(made, test_support::workbook_entries({{"工资", rows, ""}}));
    std::ifstream in(made, std::ios::binary);
    const std::string source((std::istreambuf_iterator<char>(in)), {});

    const std::string input = test_support::memory_path("工资/pay.xlsx");
    const auto workbook_out = workbook::path_from_utf8(input + "修改后.xlsx");
    const auto pdf_out = workbook::path_from_utf8(input + "修改后.pdf");
    struct Case {
        const char* name;
        std::function<void(test_support::MemoryFileSystem&)> inject;
        std::string message;
    };
    const std::string pdf_shown = workbook::display_path(pdf_out);
    const Case cases[] = {
        {"NoFault", [](test_support::MemoryFileSystem&) {}, ""},
        {"PdfTargetIsAFolder", [&](test_support::MemoryFileSystem& fs) { fs.folders[pdf_out] = true; },
         "无法保存 " + pdf_shown + "：那里已有一个同名的文件夹。"},
        {"DiskFullWhileThePdfIsWritten", [](test_support::MemoryFileSystem& fs) { fs.space = 2000; },
         "无法保存 " + pdf_shown + "：磁盘空间不足。"},
        // The PDF is whole by then, and waits for the workbook.
        {"WorkbookCannotBePutInPlace", [](test_support::MemoryFileSystem& fs) { fs.commit_fault = workbook::FileFault::no_space; },
         "无法保存 " + workbook::display_path(workbook_out) + "：磁盘空间不足。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::MemoryFileSystem fs;
        fs.files[workbook::path_from_utf8(input)] = source;
        c.inject(fs);
        std::ostringstream log;
        std::string message;
        try {
            const auto [workbook_path, pdf] = printing::exe_with_pdf(input, 1, 1, log, {}, 3, fs);
            EXPECT_EQ(workbook_path, workbook_out);
            EXPECT_EQ(pdf.path, pdf_out);
            EXPECT_GT(pdf.pages, 0);
            ASSERT_TRUE(fs.files.count(pdf_out));
            EXPECT_TRUE(fs.files.at(pdf_out).starts_with("%PDF-"));
            EXPECT_TRUE(fs.files.count(workbook_out));
        } catch (const workbook::Error& e) {
            message = e.what();
            EXPECT_FALSE(fs.files.count(pdf_out));
            EXPECT_FALSE(fs.files.count(workbook_out));
        }
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(fs.open_temporaries, 0);
        EXPECT_EQ(fs.files.at(workbook::path_from_utf8(input)), source);
    }

    // A cancel at any point of the run, on either of its threads, leaves neither file.
    class CancelAfter : public header_repeat::Progress {
    public:
        explicit CancelAfter(int asks) : left_(asks) {}
        void rows_read(std::int64_t, std::int64_t) override {}
        bool cancelled() override { return left_.fetch_sub(1) <= 0; }

    private:
        std::atomic<int> left_;
    };
    for (const int asks : {0, 5, 40, 200}) {
        SCOPED_TRACE(asks);
        test_support::MemoryFileSystem fs;
        fs.files[workbook::path_from_utf8(input)] = source;
        CancelAfter progress(asks);
        std::ostringstream log;
        EXPECT_THROW(printing::exe_with_pdf(input, 1, 1, log, {}, 3, fs, &progress), workbook::Cancelled);
        EXPECT_FALSE(fs.files.count(pdf_out));
        EXPECT_FALSE(fs.files.count(workbook_out));
        EXPECT_EQ(fs.open_temporaries, 0);
    }
}

}  // namespace
