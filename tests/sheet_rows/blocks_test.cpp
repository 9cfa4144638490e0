// blocks_test.cpp: one block read alone is the block the pass over the whole sheet hands over, from
// rows read once and kept, whatever their order in the file.
#include "sheet_rows/blocks.h"

#include "support/memory_file_system.h"
#include "support/xlsx_builder.h"
#include "workbook/cell_ref.h"
#include "workbook/error.h"
#include "workbook/utf8_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Everything a block carries, written out, so that two blocks compare whole and a difference
// shows where it is.
std::string described(const sheet_rows::Block& block)
{
    std::ostringstream out;
    out << "block " << block.number << " rows " << block.first_row << "-" << block.last_row << "\n";
    const sheet_rows::SourceTop& top = block.rows;
    // Looks and layout are compared by their size alone, so a difference inside them would not
    // show here.
    out << "last " << top.data.last_row << " read " << top.rows_read << " complete " << top.complete << " looks "
        << top.looks.size() << " date1904 " << top.date1904 << " font " << top.default_font.name << "/"
        << top.default_font.size << " layout " << top.data.layout.size() << "\n";
    for (const workbook::RowSpan& span : top.data.rows) {
        out << "row " << span.row << " cells " << span.cell_count << " values " << span.has_values << " height "
            << span.format.height << "/" << span.format.fitted_height << " style " << span.format.style << " hidden "
            << span.format.hidden << "\n";
        workbook::CellCursor cursor(top.data, span);
        // The mark ! tells a named style from a plain one with the same number. Of the runs only
        // the count is written, not their formatting.
        for (workbook::PackedCell cell; cursor.next(cell);)
            out << "  " << cell.col << " " << static_cast<int>(cell.kind) << " s" << cell.style << (cell.named_style ? "!" : "")
                << " [" << cell.payload << "] runs " << cell.runs.size() << "\n";
    }
    for (const std::string& merge : block.merges)
        out << "merge " << merge << "\n";
    // The ranges are carried twice, as text and as numbers; writing both out catches the two forms
    // drifting apart.
    for (const workbook::CellRange& range : block.merge_ranges)
        out << "range " << workbook::range_text(range) << "\n";
    return out.str();
}

std::map<std::int64_t, std::string> every_block(sheet_rows::SheetBlocks& blocks)
{
    std::map<std::int64_t, std::string> seen;
    // Each block becomes text inside the callback, so no Block has to outlive it. A number handed
    // over twice would overwrite its entry and leave the map smaller than blocks(), which the
    // caller checks.
    blocks.read_blocks([&](const sheet_rows::Block& block) { seen[block.number] = described(block); });
    return seen;
}

// A pay list with two header rows, seven people a row each, shared strings, a title merged across
// the header, and ranges inside one block and across two; with `shuffled`, the same rows written
// in another order.
std::string pay_list_rows(bool shuffled)
{
    std::vector<std::string> rows = {
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>",
        "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>1</v></c><c r=\"B2\" t=\"s\"><v>2</v></c><c r=\"C2\" t=\"s\"><v>3</v></c></row>"};
    const char* names[] = {"张三", "李四", "王五", "赵六", "钱七", "孙八", "周九"};
    // People fill sheet rows 3 to 9 with the numbers 1001 to 1007. The department alternates
    // between shared strings 4 and 5, so 1004 (i = 3) gets string 5, 人事部.
    for (int i = 0; i < 7; ++i) {
        const std::string r = std::to_string(i + 3);
        rows.push_back("<row r=\"" + r + "\"><c r=\"A" + r + "\"><v>" + std::to_string(1001 + i) + "</v></c><c r=\"B" + r +
                       "\" t=\"inlineStr\"><is><t>" + names[i] + "</t></is></c><c r=\"C" + r + "\" t=\"s\"><v>" +
                       std::to_string(4 + i % 2) + "</v></c></row>");
    }
    // The title row stays first and the rest is reversed: the file then holds rows 1, 9, 8 and so
    // on down to 2, which puts the second header row after all the people.
    if (shuffled)
        std::reverse(rows.begin() + 1, rows.end());
    std::string data;
    for (const std::string& row : rows)
        data += row;
    return data;
}

fs::path write_pay_list(const fs::path& folder, const std::string& name, bool shuffled)
{
    // The last string is split into two runs, so its text has to be joined to 人事部 and its cells
    // have runs to count.
    const std::string strings = "<si><t>工资条</t></si><si><t>工号</t></si><si><t>姓名</t></si><si><t>部门</t></si>"
                                "<si><t>财务部</t></si><si><r><rPr><b/></rPr><t>人事</t></r><r><t>部</t></r></si>";
    // With two header rows and three people a block, the blocks start at rows 3, 6 and 9. B3:C4
    // then lies inside the first block, while A5:A7 crosses from the first into the second.
    const std::string merges = "<mergeCells count=\"3\"><mergeCell ref=\"A1:C1\"/><mergeCell ref=\"B3:C4\"/>"
                               "<mergeCell ref=\"A5:A7\"/></mergeCells>";
    const fs::path path = folder / workbook::path_from_utf8(name);
    test_support::write_zip(path, test_support::workbook_entries({{"工资", pay_list_rows(shuffled), merges}}, 0, strings));
    return path;
}

TEST(ReadBlock, IsTheBlockReadBlocksHandsOver)
{
    test_support::TempDir dir;
    const fs::path in_order = write_pay_list(dir.path(), "工资表.xlsx", false);
    const fs::path shuffled = write_pay_list(dir.path(), "乱序.xlsx", true);
    const std::string gnumeric = XHR_TEST_DATA "/gnumeric_two_row_header_merges.xlsx";
    const std::string example = XHR_TEST_DATA "/../../examples/工资表示例.xlsx";
    struct Case {
        const char* name;
        std::string path;
        std::string expected_from;  // the file whose pass over every block gives the expected blocks
        int header_rows, rows_per_block;
        bool leave_out_totals;
        std::int64_t blocks;
    };
    const std::string ordered = workbook::utf8_from_path(in_order);
    // The block counts are fixed by hand: seven people make 7 blocks of one, or 3 blocks of up to
    // three with one person in the last. The shuffled file is measured against the ordered one, so
    // its row order must leave no trace. Leaving out the totals takes the same sheet from 6 blocks
    // to 5.
    const std::vector<Case> cases = {
        {"OneRowABlock", ordered, ordered, 2, 1, false, 7},
        {"LastBlockShort", ordered, ordered, 2, 3, false, 3},
        {"RowsOutOfOrder", workbook::utf8_from_path(shuffled), ordered, 2, 3, false, 3},
        {"RangesAcrossBlocksAndSharedStrings", gnumeric, gnumeric, 3, 2, false, 6},
        {"TotalsLeftOut", gnumeric, gnumeric, 3, 2, true, 5},
        {"Example", example, example, 2, 1, true, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sheet_rows::SheetBlocks whole(c.expected_from, c.header_rows, c.rows_per_block, std::nullopt, workbook::disk(),
                                      nullptr, c.leave_out_totals);
        const std::map<std::int64_t, std::string> expected = every_block(whole);
        // Stops here on a wrong count, since the comparisons below would otherwise look up blocks
        // that the expected map may not have.
        ASSERT_EQ(whole.blocks(), c.blocks);
        ASSERT_EQ(expected.size(), static_cast<std::size_t>(whole.blocks()));

        // A second object, so that reading single blocks cannot lean on anything the full pass
        // above has kept.
        sheet_rows::SheetBlocks alone(c.path, c.header_rows, c.rows_per_block, std::nullopt, workbook::disk(), nullptr,
                                      c.leave_out_totals);
        // The numbers read next depend on this count: with 7 blocks they are 7, 1, 4 and 7 again,
        // so the last block is read both first and after others.
        ASSERT_EQ(alone.blocks(), whole.blocks());
        // Last first, then back to the first: the kept rows serve any order.
        for (const std::int64_t number : {alone.blocks(), std::int64_t{1}, (alone.blocks() + 1) / 2, alone.blocks()})
            EXPECT_EQ(described(alone.read_block(number)), expected.at(number)) << "block " << number;
        // The pass over every block, after blocks read alone, goes over the kept rows.
        EXPECT_EQ(every_block(alone), expected);
    }
}

TEST(ReadBlock, HoldsTheRowsItShows)
{
    // The comparison above would pass for two equally wrong blocks: this one is checked by hand.
    test_support::TempDir dir;
    // Uses the shuffled file, where the rows of this block are stored in descending order and the
    // second header row comes last.
    sheet_rows::SheetBlocks blocks(workbook::utf8_from_path(write_pay_list(dir.path(), "乱序.xlsx", true)), 2, 3,
                                   std::nullopt, workbook::disk(), nullptr);
    // Block 2 skips two header rows and the three people of block 1, so it covers sheet rows 6 to
    // 8, the people 1004 to 1006.
    const sheet_rows::Block block = blocks.read_block(2);
    EXPECT_EQ(block.first_row, 6);
    EXPECT_EQ(block.last_row, 8);
    std::vector<std::string> texts;
    for (const workbook::RowSpan& span : block.rows.data.rows) {
        workbook::CellCursor cursor(block.rows.data, span);
        for (workbook::PackedCell cell; cursor.next(cell);)
            texts.push_back(std::to_string(span.row) + ":" + std::string(cell.payload));
    }
    // Rows are renumbered as the block shows them: the headers keep 1 and 2, and sheet rows 6 to 8
    // become 3 to 5. By the same shift, the part of A5:A7 in this block, rows 6 and 7, becomes
    // A3:A4. B3:C4 belongs to block 1 and must not appear.
    EXPECT_EQ(texts, (std::vector<std::string>{"1:工资条", "2:工号", "2:姓名", "2:部门", "3:1004", "3:赵六", "3:人事部",
                                               "4:1005", "4:钱七", "4:财务部", "5:1006", "5:孙八", "5:人事部"}));
    // The title over the header, and the part of the range over rows 5 to 7 that lies in the block.
    EXPECT_EQ(block.merges, (std::vector<std::string>{"A1:C1", "A3:A4"}));
}

// Counts the bytes read from every file it opens.
class CountingFiles : public test_support::MemoryFileSystem {
public:
    // Shared with each opened file, so the count stays valid and complete however long a file is
    // held. It is atomic, so reads from several threads would still add up.
    std::shared_ptr<std::atomic<std::uint64_t>> reads = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::unique_ptr<workbook::InputFile> open(const fs::path& path) override
    {
        class Counted : public workbook::InputFile {
        public:
            Counted(std::unique_ptr<workbook::InputFile> file, std::shared_ptr<std::atomic<std::uint64_t>> reads)
                : file_(std::move(file)), reads_(std::move(reads))
            {
            }
            std::uint64_t size() const override { return file_->size(); }
            std::size_t read_at(std::uint64_t offset, char* buffer, std::size_t capacity) override
            {
                // Counts the bytes delivered and not the capacity asked for, so a short read at
                // the end of the file adds its true length.
                const std::size_t got = file_->read_at(offset, buffer, capacity);
                *reads_ += got;
                return got;
            }

        private:
            std::unique_ptr<workbook::InputFile> file_;
            std::shared_ptr<std::atomic<std::uint64_t>> reads_;
        };
        // The qualified call reaches the base class; a plain open(path) would call this override
        // again without end.
        return std::make_unique<Counted>(MemoryFileSystem::open(path), reads);
    }
};

TEST(ReadBlock, ReadsTheSheetOnceForAnyNumberOfBlocks)
{
    test_support::TempDir dir;
    const fs::path path = write_pay_list(dir.path(), "工资表.xlsx", false);
    std::ifstream in(path, std::ios::binary);
    CountingFiles files;
    // The workbook is built on disk and then copied into the in-memory file system under the same
    // path, so that its reads go through the counter.
    files.files[path] = std::string(std::istreambuf_iterator<char>(in), {});
    sheet_rows::SheetBlocks blocks(workbook::utf8_from_path(path), 2, 1, std::nullopt, files, nullptr);
    // Whatever the constructor has read is the baseline, so the check below sees only what the
    // first block costs.
    const std::uint64_t surveyed = *files.reads;
    blocks.read_block(4);
    const std::uint64_t kept = *files.reads;
    EXPECT_GT(kept, surveyed);
    for (std::int64_t number = 1; number <= blocks.blocks(); ++number)
        EXPECT_EQ(blocks.read_block(number).number, number);
    // Seven more blocks, block 4 among them, must not read a single further byte: they come from
    // the rows kept by the first call.
    EXPECT_EQ(*files.reads, kept);
}

TEST(ReadBlock, RefusesANumberOutsideTheBlocks)
{
    test_support::TempDir dir;
    const std::string path = workbook::utf8_from_path(write_pay_list(dir.path(), "工资表.xlsx", false));
    const fs::path header_only = dir.path() / "header_only.xlsx";
    // One row only, while the reader below is told of two header rows, so there are no data rows
    // and no blocks.
    test_support::write_zip(header_only, test_support::workbook_entries(
                                             {{"工资", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", ""}}));
    struct Case {
        const char* name;
        std::string path;
        std::int64_t number;
        const char* message;
    };
    // Seven people at three a block give 3 blocks, so 0 and 4 lie just outside either end. With no
    // blocks at all the message names the cause instead of a range.
    const Case cases[] = {
        {"Zero", path, 0, "没有第 0 块：这张表共有 3 块，从 1 数起。"},
        {"Negative", path, -1, "没有第 -1 块：这张表共有 3 块，从 1 数起。"},
        {"PastTheLast", path, 4, "没有第 4 块：这张表共有 3 块，从 1 数起。"},
        {"NoDataRows", workbook::utf8_from_path(header_only), 1, "没有第 1 块：表头以下没有数据行。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built outside the try: a sheet without data rows must still open, and only read_block
        // may refuse.
        sheet_rows::SheetBlocks blocks(c.path, 2, 3, std::nullopt, workbook::disk(), nullptr);
        try {
            blocks.read_block(c.number);
            // Reached only if nothing was thrown. It records the failure without leaving the loop,
            // so the remaining cases still run.
            ADD_FAILURE() << "not refused";
        } catch (const workbook::Error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

}  // namespace
