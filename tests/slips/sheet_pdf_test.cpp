// The new sheet's PDF: where blocks go on the pages and across them, and a run that writes the
// workbook and its PDF both or neither. The pages themselves are read back with poppler in
// tests/check/sheet_pdf_test.py.
#include "slips/sheet_pdf.h"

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

using Piece = slips::Paginator::Piece;

// Rows of `height` pixels each, `rows` of them, as edges from 0.
std::vector<double> edges(int rows, double height)
{
    // There is one more edge than there are rows: three rows of 10 give 0, 10, 20, 30.
    std::vector<double> y{0};
    for (int i = 0; i < rows; ++i)
        y.push_back(y.back() + height);
    return y;
}

TEST(Paginator, BlocksStayWholeOnAPageWheneverTheyFit)
{
    // One block handed to place(). Its rows below content are blank, and they alone may be dropped
    // to make the block fit.
    struct Step {
        int rows;
        double content;  // bottom of the rows before the blank ones
        bool break_before;
        // In order: whether the piece opens a page, its top on that page, and the stretch of the
        // block it shows, from and to.
        std::vector<Piece> pieces;
    };
    struct Case {
        const char* name;
        double room;
        std::vector<Step> steps;
        std::int64_t pages;
    };
    // A block is judged by its content, not its full height. With 20 of 100 used, a block of 90
    // whose content ends at 70 still fits, since 20 + 70 is 90, and its piece stops at 80 where
    // the page is full. A block of 250 cannot fit anywhere, so it starts a fresh page and is cut
    // into 100, 100 and 50, which with the page before it makes 4.
    const Case cases[] = {
        {"ThreeBlocksOnOnePage", 100, {{3, 30, false, {{true, 0, 0, 30}}}, {3, 30, false, {{false, 30, 0, 30}}},
                                       {3, 30, false, {{false, 60, 0, 30}}}}, 1},
        {"ABlockThatDoesNotFitStartsAPage", 100, {{4, 40, false, {{true, 0, 0, 40}}}, {4, 40, false, {{false, 40, 0, 40}}},
                                                  {4, 40, false, {{true, 0, 0, 40}}}}, 2},
        {"BlankRowsAfterABlockAreCutAtThePageEnd", 100, {{5, 40, false, {{true, 0, 0, 50}}}, {5, 40, false, {{false, 50, 0, 50}}},
                                                         {5, 40, false, {{true, 0, 0, 50}}}}, 2},
        {"BlankRowsThatReachPastThePageAreLeftOut", 100, {{2, 20, false, {{true, 0, 0, 20}}}, {9, 70, false, {{false, 20, 0, 80}}}}, 1},
        {"AManualBreakEndsThePage", 100, {{2, 20, false, {{true, 0, 0, 20}}}, {2, 20, true, {{true, 0, 0, 20}}}}, 2},
        {"ABreakBeforeTheFirstBlockMakesNoEmptyPage", 100, {{2, 20, true, {{true, 0, 0, 20}}}}, 1},
        {"ABlockTallerThanAPageIsCutBetweenRows", 100, {{2, 20, false, {{true, 0, 0, 20}}},
                                                        {25, 250, false, {{true, 0, 0, 100}, {true, 0, 100, 200}, {true, 0, 200, 250}}}}, 4},
        {"ARowTallerThanAPageIsCutAtThePageEnd", 100, {{1, 250, false, {{true, 0, 0, 100}, {true, 0, 100, 200}, {true, 0, 200, 250}}}}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The paginator remembers how far the current page is filled, so the steps of a case must
        // run in order on one object, and each case needs a new one.
        slips::Paginator paginator(c.room);
        for (const Step& step : c.steps) {
            // A single row takes the whole content height, so a block of one row and 250 has the
            // edges 0 and 250 and no row boundary to cut at. Otherwise each row is 10 high.
            std::vector<double> y = edges(step.rows, step.rows == 1 ? step.content : 10);
            EXPECT_EQ(paginator.place(y, step.content, step.break_before), step.pieces);
        }
        EXPECT_EQ(paginator.pages(), c.pages);
    }
}

TEST(Paginator, ColumnsAcrossPages)
{
    // Takes column edges and a page width and returns ranges of column indexes, the end not
    // included. Three columns of 50 fit into 200 together; five of them at a width of 100 go two
    // to a page, the fifth alone.
    EXPECT_EQ(slips::column_bands({0, 50, 100, 150}, 200), (std::vector<std::pair<std::size_t, std::size_t>>{{0, 3}}));
    EXPECT_EQ(slips::column_bands({0, 50, 100, 150, 200, 250}, 100),
              (std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}, {2, 4}, {4, 5}}));
    // A column wider than the page has a page of its own; hidden columns go with their neighbours.
    EXPECT_EQ(slips::column_bands({0, 30, 330, 330, 360}, 100),
              (std::vector<std::pair<std::size_t, std::size_t>>{{0, 1}, {1, 2}, {2, 4}}));
    // A single edge means no columns, hence no bands.
    EXPECT_TRUE(slips::column_bands({0}, 100).empty());
}

TEST(SheetPdf, TheWorkbookAndItsPdfAreWrittenBothOrNeither)
{
    std::string rows = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>工资条</t></is></c></row>";
    // Rows 2 to 40 hold one number each, 1002 to 1040, below the title row.
    for (int i = 2; i <= 40; ++i)
        rows += "<row r=\"" + std::to_string(i) + "\"><c r=\"A" + std::to_string(i) + "\"><v>" + std::to_string(1000 + i) +
                "</v></c></row>";
    test_support::TempDir dir;
    const std::filesystem::path made = dir.path() / "pay.xlsx";
    test_support::write_zip(made, test_support::workbook_entries({{"工资", rows, ""}}));
    // The workbook is built on the real disk once, and its bytes are then placed in each case's
    // file system in memory.
    std::ifstream in(made, std::ios::binary);
    const std::string source((std::istreambuf_iterator<char>(in)), {});

    const std::string input = test_support::memory_path("工资/pay.xlsx");
    // Both results take the full input name, extension included, and add their ending to it.
    const auto workbook_out = workbook::path_from_utf8(input + "修改后.xlsx");
    const auto pdf_out = workbook::path_from_utf8(input + "修改后.pdf");
    struct Case {
        const char* name;
        std::function<void(test_support::MemoryFileSystem&)> inject;
        std::string message;
    };
    const std::string pdf_shown = workbook::display_path(pdf_out);
    // The faults strike at different stages: at the PDF's target, while it is written, and when
    // the workbook is put in place. An empty message stands for a run that must succeed.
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
            const auto [workbook_path, pdf] = slips::exe_with_pdf(input, 1, 1, log, {}, 3, fs);
            EXPECT_EQ(workbook_path, workbook_out);
            EXPECT_EQ(pdf.path, pdf_out);
            EXPECT_GT(pdf.pages, 0);
            // Stops here if the PDF is missing, because at() below would throw an exception that
            // the handler does not catch.
            ASSERT_TRUE(fs.files.count(pdf_out));
            EXPECT_TRUE(fs.files.at(pdf_out).starts_with("%PDF-"));
            EXPECT_TRUE(fs.files.count(workbook_out));
        } catch (const workbook::Error& e) {
            message = e.what();
            EXPECT_FALSE(fs.files.count(pdf_out));
            EXPECT_FALSE(fs.files.count(workbook_out));
        }
        // The message stays empty when nothing was thrown, so this one comparison also fails if an
        // injected fault goes unreported or a clean run throws.
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(fs.open_temporaries, 0);
        EXPECT_EQ(fs.files.at(workbook::path_from_utf8(input)), source);
    }

    // A cancel at any point of the run, on either of its threads, leaves neither file.
    class CancelAfter : public header_repeat::Progress {
    public:
        explicit CancelAfter(int asks) : left_(asks) {}
        void rows_read(std::int64_t, std::int64_t) override {}
        // fetch_sub returns the value before the subtraction, so with 5 the first five questions
        // get false and the sixth and later ones true; with 0 the first is already a cancel. The
        // counter is atomic because both threads may ask.
        bool cancelled() override { return left_.fetch_sub(1) <= 0; }

    private:
        std::atomic<int> left_;
    };
    // The run must ask more than 200 times for the last value to cancel it, so a much shorter
    // input or rarer questions would make that case fail.
    for (const int asks : {0, 5, 40, 200}) {
        SCOPED_TRACE(asks);
        test_support::MemoryFileSystem fs;
        fs.files[workbook::path_from_utf8(input)] = source;
        CancelAfter progress(asks);
        std::ostringstream log;
        EXPECT_THROW(slips::exe_with_pdf(input, 1, 1, log, {}, 3, fs, &progress), workbook::Cancelled);
        EXPECT_FALSE(fs.files.count(pdf_out));
        EXPECT_FALSE(fs.files.count(workbook_out));
        EXPECT_EQ(fs.open_temporaries, 0);
    }
}

}  // namespace
