// The new sheet's PDF: a run that writes the workbook and its PDF both or neither, and the plan of
// its pages told before it is printed. The pages themselves are read back with poppler in
// tests/check/sheet_pdf_test.py.
#include "printing/sheet_pdf.h"

#include "support/checks.h"
#include "support/memory_file_system.h"
#include "support/xlsx_builder.h"
#include "workbook/error.h"
#include "workbook/utf8_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

// Two halves share one source workbook: the first injects file faults and checks the error text,
// the second cancels the run after a set number of asks. Both end on the same rule: neither output
// exists after a failure, and no temporary is left open.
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
    // The bytes are kept for two uses: they seed each case's file system, and they are compared at
    // the end to show that the input was left as it was.
    const std::string source((std::istreambuf_iterator<char>(in)), {});

    const std::string input = test_support::memory_path("工资/pay.xlsx");
    // The suffix goes after the whole input path, extension included, so the workbook's name ends
    // in pay.xlsx修改后.xlsx and the PDF's in pay.xlsx修改后.pdf.
    const auto workbook_out = workbook::path_from_utf8(input + "修改后.xlsx");
    const auto pdf_out = workbook::path_from_utf8(input + "修改后.pdf");
    struct Case {
        const char* name;
        std::function<void(test_support::MemoryFileSystem&)> inject;
        // Empty when the run must succeed. A fault that goes unnoticed fails too, because the
        // caught message then stays empty and differs from this one.
        std::string message;
    };
    const std::string pdf_shown = workbook::display_path(pdf_out);
    // Each message must name the file that could not be saved: the PDF in the folder and disk-full
    // cases, the workbook when the commit fails.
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
        // A new file system for each case, so that a fault or an output of one case cannot reach
        // the next.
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
            // ASSERT and not EXPECT: the at() on the next line would throw std::out_of_range for a
            // missing PDF, which the handler below does not catch.
            ASSERT_TRUE(fs.files.count(pdf_out));
            EXPECT_TRUE(fs.files.at(pdf_out).starts_with("%PDF-"));
            EXPECT_TRUE(fs.files.count(workbook_out));
        } catch (const workbook::Error& e) {
            message = e.what();
            EXPECT_FALSE(fs.files.count(pdf_out));
            EXPECT_FALSE(fs.files.count(workbook_out));
        }
        EXPECT_EQ(message, c.message);
        // Checked after success as well as failure: a finished run must also have closed its
        // temporaries.
        EXPECT_EQ(fs.open_temporaries, 0);
        EXPECT_EQ(fs.files.at(workbook::path_from_utf8(input)), source);
    }

    // A cancel at any point of the run, on either of its threads, leaves neither file.
    class CancelAfter : public header_repeat::Progress {
    public:
        explicit CancelAfter(int asks) : left_(asks) {}
        void rows_read(std::int64_t, std::int64_t) override {}
        // fetch_sub gives the value before the subtraction. With 5, the first five asks see 5 down
        // to 1 and go on, the sixth sees 0 and cancels. Later asks see negative numbers, so a
        // cancel is never taken back.
        bool cancelled() override { return left_.fetch_sub(1) <= 0; }

    private:
        // Atomic because both threads of the run may ask at the same moment, and each ask must
        // count once.
        std::atomic<int> left_;
    };
    // 0 cancels at the first ask. 200 needs a run that asks at least 201 times, so making the code
    // ask less often can fail this case by letting the run finish.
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

// The pages of a PDF, counted from its page objects: no part of our printing reads them.
std::int64_t pdf_page_count(const std::string& pdf)
{
    std::int64_t pages = 0;
    for (std::size_t at = pdf.find("/Type /Page"); at != std::string::npos; at = pdf.find("/Type /Page", at + 1)) {
        // "/Type /Page" is 11 characters long, so this is the one after it. An 's' there means
        // "/Type /Pages", a node of the page tree and not a page. A match at the very end of the
        // bytes reads as a space and counts.
        const char next = at + 11 < pdf.size() ? pdf[at + 11] : ' ';
        if (next != 's')
            ++pages;
    }
    return pages;
}

// The bytes write_sheet_pdf writes, kept in memory.
class StringOutput : public workbook::OutputFile {
public:
    std::string bytes;
    void write_at(std::uint64_t offset, const char* data, std::size_t size) override
    {
        // Grows to fit the write but never shrinks, so a later write into earlier bytes keeps what
        // follows them. With 10 bytes held, 4 bytes at offset 8 make the size 12; 4 bytes at
        // offset 2 leave it at 10.
        bytes.resize(std::max<std::size_t>(bytes.size(), static_cast<std::size_t>(offset) + size));
        bytes.replace(static_cast<std::size_t>(offset), size, data, size);
    }
    void commit() override {}
};

// A workbook of one sheet "数据" with these rows and what follows them, in memory at the path returned.
std::string memory_workbook(test_support::MemoryFileSystem& fs, const std::string& rows, const std::string& after_data)
{
    test_support::TempDir dir;
    const std::filesystem::path made = dir.path() / "book.xlsx";
    test_support::write_zip(made, test_support::workbook_entries({{"数据", rows, after_data}}));
    std::ifstream in(made, std::ios::binary);
    const std::string input = test_support::memory_path("表/book.xlsx");
    fs.files[workbook::path_from_utf8(input)] = std::string((std::istreambuf_iterator<char>(in)), {});
    return input;
}

// Each case plans and prints with the same arguments, then holds the plan against three things:
// the page objects in the PDF's bytes, what the printing call returned, and values worked out by
// hand.
TEST(SheetPdf, ThePlanIsThePagesThePdfPrints)
{
    const header_repeat::Options plain;
    header_repeat::Options keep;
    keep.keep_format = true;
    header_repeat::Options breaks;
    breaks.page_break = true;
    breaks.gap = 1;
    header_repeat::Options fit;
    fit.fit_width = true;
    struct Case {
        const char* name;
        std::string fixture;  // a file in tests/data, or none for `rows` and `after_data`
        std::string rows, after_data;
        int header_rows, rows_per_block;
        header_repeat::Options options;
        std::size_t across;
        // Rows of the printed result, counted from 1 with the repeated headers and gaps included.
        // There is one entry for each page down, however many pages lie across.
        std::vector<std::int64_t> first_rows;
        std::string text;
    };
    // Unless the sheet's own setup is kept or fit to width: A4 portrait at 100 %, 48 rows of 20 px a page down and
    // 10 columns of 64 px across; Letter takes 45 rows, A4 landscape 32.
    const std::string setup_end = "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
                                  "footer=\"0.3\"/>";
    // A block is its header, its rows and any gap. Thirteen rows in blocks of 3 with a gap of 1
    // give four blocks of 5 rows, starting at 1, 6, 11 and 16. Sixty-one rows in blocks of 20 give
    // three of 21: Letter's 45 rows hold two of them, so page two starts at 43, while landscape's
    // 32 hold one, giving 1, 22 and 43. A block of 81 rows cannot fit in 48 and is cut at row 49.
    const Case cases[] = {
        // Saved by openpyxl, in Latin fonts only: cairo 1.16 loses a few bytes subsetting a CFF CJK font, which the
        // sanitizer build's quick stack walk cannot tell apart from a leak of ours.
        {"ASavedWorkbookOnOnePage", "openpyxl_cell_looks.xlsx", "", "", 1, 1, plain, 1, {1}, "打印 1 页（A4 纵向）"},
        {"ABlockTallerThanAPageGoesOnBelowItsHeader", "", test_support::numbered_rows(81, 3), "", 1, 80, plain, 1, {1, 49},
         "打印 2 页（A4 纵向）"},
        {"ManualBreaksStartEachBlockOnAPage", "", test_support::numbered_rows(13, 3), "", 1, 3, breaks, 1, {1, 6, 11, 16},
         "打印 4 页（A4 纵向）"},
        {"AWideSheetPrintsEachRunOfColumnsDown", "", test_support::numbered_rows(36, 25), "", 1, 5, plain, 3, {1},
         "打印 3 页（A4 纵向，表宽占 3 页）"},
        {"AWideSheetOverThenDownOnLetter", "", test_support::numbered_rows(61, 25),
         setup_end + "<pageSetup pageOrder=\"overThenDown\"/>", 1, 20, keep, 3, {1, 43}, "打印 6 页（Letter 纵向，表宽占 3 页）"},
        {"LandscapeWithThePageCountInItsFooter", "", test_support::numbered_rows(61, 3),
         setup_end + "<pageSetup paperSize=\"9\" orientation=\"landscape\"/>"
                     "<headerFooter><oddFooter>&amp;P/&amp;N</oddFooter></headerFooter>",
         1, 20, keep, 1, {1, 22, 43}, "打印 3 页（A4 横向）"},
        {"OnlyHeaderRowsPrintOnePage", "", test_support::numbered_rows(2, 3), "", 2, 1, plain, 1, {1}, "打印 1 页（A4 纵向）"},
        {"FitToWidthPrintsOnePageAcross", "", test_support::numbered_rows(36, 25), "", 1, 5, fit, 1, {1}, "打印 1 页（A4 纵向）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::MemoryFileSystem fs;
        std::string input;
        if (c.fixture.empty()) {
            input = memory_workbook(fs, c.rows, c.after_data);
        } else {
            std::ifstream in(std::filesystem::path(XHR_TEST_DATA) / workbook::path_from_utf8(c.fixture), std::ios::binary);
            input = test_support::memory_path(c.fixture);
            fs.files[workbook::path_from_utf8(input)] = std::string((std::istreambuf_iterator<char>(in)), {});
        }
        const printing::PagePlan plan = printing::plan_sheet_pdf(input, c.header_rows, c.rows_per_block, c.options, fs, nullptr);
        StringOutput out;
        const printing::SheetPdf pdf =
            printing::write_sheet_pdf(input, c.header_rows, c.rows_per_block, c.options, out, "book.xlsx", fs, nullptr);
        EXPECT_EQ(plan.pages, pdf_page_count(out.bytes));
        EXPECT_EQ(plan.pages, pdf.pages);
        EXPECT_EQ(plan.across, c.across);
        EXPECT_EQ(plan.across, pdf.across);
        // The Letter case has 2 pages down and 3 across, so 6 in all.
        EXPECT_EQ(plan.pages, plan.pages_down * static_cast<std::int64_t>(plan.across));
        EXPECT_EQ(plan.page_first_rows, c.first_rows);
        EXPECT_EQ(plan.page_first_rows.size(), static_cast<std::size_t>(plan.pages_down));
        EXPECT_EQ(printing::page_plan_text(plan), c.text);
        // Ten columns a page across: the second page begins at K, the third at U.
        const std::vector<std::uint32_t> cuts = c.across == 3 ? std::vector<std::uint32_t>{11, 21} : std::vector<std::uint32_t>();
        // Only the cuts are listed, not the first band's column A, so there is one entry fewer
        // than pages across, and none for a single page.
        EXPECT_EQ(plan.band_first_columns, cuts);
    }
}

TEST(SheetPdf, APlanIsRefusedAndStoppedAsThePdfIs)
{
    test_support::MemoryFileSystem fs;
    const std::string input = memory_workbook(fs, test_support::numbered_rows(40, 3), "");
    // Header rows and options stay fixed; only the block size and the progress vary between the
    // checks below.
    const auto plan = [&](int rows_per_block, header_repeat::Progress* progress) {
        return printing::plan_sheet_pdf(input, 1, rows_per_block, {}, fs, progress);
    };
    StringOutput out;
    // Zero rows per block is refused by both calls, and the user must read the same words from
    // either.
    EXPECT_EQ(test_support::message_of([&] { plan(0, nullptr); }),
              test_support::message_of([&] { printing::write_sheet_pdf(input, 1, 0, {}, out, "book.xlsx", fs, nullptr); }));

    class CancelAfter : public header_repeat::Progress {
    public:
        explicit CancelAfter(int asks) : left_(asks) {}
        void rows_read(std::int64_t, std::int64_t) override {}
        bool cancelled() override { return left_.fetch_sub(1) <= 0; }

    private:
        std::atomic<int> left_;
    };
    // Planning has to ask at least 41 times on this 40-row sheet for the last case to be stopped.
    for (const int asks : {0, 5, 40}) {
        SCOPED_TRACE(asks);
        CancelAfter progress(asks);
        EXPECT_THROW(plan(1, &progress), workbook::Cancelled);
    }
    // Only the refused print was given this output, so it must have been turned down before
    // writing a byte.
    EXPECT_TRUE(out.bytes.empty());
}

TEST(SheetPdf, ThePlanTextSaysThePagesAndThePaper)
{
    struct Case {
        const char* name;
        std::int64_t pages;
        std::size_t across;
        const char* paper;
        const char* text;
    };
    // The width clause appears only when there is more than one page across, and thousands are
    // grouped with a comma, as in 2,500.
    const Case cases[] = {
        {"OnePageAcross", 9, 1, "A4 横向", "打印 9 页（A4 横向）"},
        {"PagesSideBySide", 2500, 2, "Letter 纵向", "打印 2,500 页（Letter 纵向，表宽占 2 页）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled by hand with no workbook behind it, so the text may depend only on the three
        // fields set here. The paper string already carries its orientation.
        printing::PagePlan plan;
        plan.pages = c.pages;
        plan.across = c.across;
        plan.paper = c.paper;
        EXPECT_EQ(printing::page_plan_text(plan), c.text);
    }
}

}  // namespace
