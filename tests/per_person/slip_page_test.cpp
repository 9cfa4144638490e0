// slip_page_test.cpp: one person's page and file name, made from that block alone, are the ones the
// split writes: the same PDF to the byte, on the same paper, under the same name.
#include "per_person/slip_page.h"

#include "per_person/split.h"
#include "render/page_output.h"
#include "support/xlsx_builder.h"
#include "workbook/utf8_path.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A title over a row of column names, then one person a row; `after_rows` follows the rows in
// the worksheet (its page setup).
fs::path pay_list(const fs::path& folder, const std::vector<std::string>& names, const std::string& after_rows)
{
    std::string rows = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>工资条</t></is></c></row>"
                       "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>工号</t></is></c>"
                       "<c r=\"B2\" t=\"inlineStr\"><is><t>姓名</t></is></c>"
                       "<c r=\"C2\" t=\"inlineStr\"><is><t>实发</t></is></c></row>";
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string r = std::to_string(i + 3);
        rows += "<row r=\"" + r + "\"><c r=\"A" + r + "\"><v>" + std::to_string(1001 + i) + "</v></c>";
        if (!names[i].empty())
            rows += "<c r=\"B" + r + "\" t=\"inlineStr\"><is><t>" + names[i] + "</t></is></c>";
        rows += "<c r=\"C" + r + "\"><v>" + std::to_string(5000 + 111 * i) + "</v></c></row>";
    }
    const fs::path path = folder / u8"工资表.xlsx";
    test_support::write_zip(
        path, test_support::workbook_entries(
                  {{"工资", rows, "<mergeCells count=\"1\"><mergeCell ref=\"A1:C1\"/></mergeCells>" + after_rows}}));
    return path;
}

std::string file_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The page size a PDF's only page states, as cairo writes it: "595.28 419.53".
std::string media_box(const std::string& pdf)
{
    const std::string key = "/MediaBox [ 0 0 ";
    const std::size_t at = pdf.find(key);
    if (at == std::string::npos)
        return {};
    return pdf.substr(at + key.size(), pdf.find(" ]", at) - at - key.size());
}

std::string points(double width, double height)
{
    std::ostringstream out;
    out << width << " " << height;
    return out.str();
}

TEST(SlipPage, IsThePageOfTheSplitsPdf)
{
    struct Case {
        const char* name;
        std::string setup;  // the worksheet's page setup
        std::string size;   // the page's size in the PDF
        double left, top, header;
        bool header_footer;
    };
    const std::vector<Case> cases = {
        {"A5Landscape",
         "<pageMargins left=\"0.5\" right=\"0.5\" top=\"1\" bottom=\"1\" header=\"0.4\" footer=\"0.4\"/>"
         "<pageSetup paperSize=\"11\" orientation=\"landscape\"/>"
         "<headerFooter><oddHeader>&amp;L&amp;F&amp;R&amp;A</oddHeader><oddFooter>&amp;C第 &amp;P 页</oddFooter></headerFooter>",
         "595.28 419.53", 36, 72, 28.8, true},
        {"NoPageSetup", "", "595.28 841.89", 50.4, 54, 21.6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::TempDir dir;
        const fs::path book = pay_list(dir.path(), {"张三", "李四", "王五"}, c.setup);
        per_person::SplitOptions options;
        options.formats = {per_person::Format::pdf};
        const per_person::SplitResult split = per_person::split(workbook::utf8_from_path(book), 2, 1, options);

        sheet_rows::SheetBlocks sheet(workbook::utf8_from_path(book), 2, 1, std::nullopt, workbook::disk(), nullptr, true);
        render::FontLibrary fonts;
        for (const auto& [number, file_name] : {std::pair{2, "2_李四.pdf"}, std::pair{3, "3_王五.pdf"}}) {
            SCOPED_TRACE(file_name);
            const per_person::SlipPage page = per_person::slip_page(sheet, sheet.read_block(number), file_name, fonts);
            const std::string written = file_bytes(split.folder / workbook::path_from_utf8(file_name));
            EXPECT_EQ(media_box(written), c.size);
            EXPECT_EQ(points(page.paper.width, page.paper.height), c.size);
            EXPECT_DOUBLE_EQ(page.paper.left, c.left);
            EXPECT_DOUBLE_EQ(page.paper.top, c.top);
            EXPECT_DOUBLE_EQ(page.paper.header, c.header);
            ASSERT_EQ(page.header_footer.has_value(), c.header_footer);
            if (page.header_footer) {
                EXPECT_EQ(page.header_footer->fields.file, file_name);
                EXPECT_EQ(page.header_footer->fields.sheet, "工资");
            }
            // The header shows no date or time, so that a page made now is the split's to the byte.
            EXPECT_TRUE(render::pdf_page(*page.layout, fonts, page.paper, file_name,
                                         page.header_footer ? &*page.header_footer : nullptr) == written)
                << "the page differs from the split's";
        }
    }
}

TEST(SlipPage, TheSplitsRunWideFieldsAreTheOnesShown)
{
    test_support::TempDir dir;
    const fs::path book = pay_list(dir.path(), {"张三"}, "<headerFooter><oddHeader>&amp;D &amp;T</oddHeader></headerFooter>");
    sheet_rows::SheetBlocks sheet(workbook::utf8_from_path(book), 2, 1, std::nullopt, workbook::disk(), nullptr);
    render::FontLibrary fonts;
    render::PageFields run;
    run.date = "2026/12/19";
    run.time = "16:48";
    run.sheet = "工资";
    const per_person::SlipPage page = per_person::slip_page(sheet, sheet.read_block(1), "1_张三.pdf", fonts, &run);
    ASSERT_TRUE(page.header_footer);
    EXPECT_EQ(page.header_footer->fields.date, "2026/12/19");
    EXPECT_EQ(page.header_footer->fields.time, "16:48");
    EXPECT_EQ(page.header_footer->fields.file, "1_张三.pdf");
    const per_person::SlipPage now = per_person::slip_page(sheet, sheet.read_block(1), "1_张三.pdf", fonts);
    ASSERT_TRUE(now.header_footer);
    EXPECT_EQ(now.header_footer->fields.date, render::page_fields({}, {}).date);
}

TEST(SlipStem, NamesABlockAsTheSplitDoes)
{
    test_support::TempDir dir;
    const fs::path book = pay_list(dir.path(), {"张三", "李四", "张三", "", "王/五"}, "");
    struct Case {
        const char* name;
        std::optional<std::string> column, pattern;
        std::vector<std::string> stems;  // the split's, in the blocks' order
        std::vector<std::string> alone;  // block by block, without the blocks before it
    };
    const std::vector<Case> cases = {
        {"ByTheNameColumn", {}, {}, {"1_张三", "2_李四", "3_张三", "4", "5_王_五"},
         {"1_张三", "2_李四", "3_张三", "4", "5_王_五"}},
        {"ByAPattern", {}, "{姓名}-{工号}", {"张三-1001", "李四-1002", "张三-1003", "-1004", "王_五-1005"},
         {"张三-1001", "李四-1002", "张三-1003", "-1004", "王_五-1005"}},
        // A repeated name is told apart only by the split's pass over every block.
        {"ARepeatedName", {}, "{姓名}", {"张三", "李四", "3_张三", "4", "王_五"}, {"张三", "李四", "张三", "4", "王_五"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        per_person::SplitOptions options;
        options.formats = {per_person::Format::xlsx};
        options.name_column = c.column;
        options.file_name = c.pattern;
        const per_person::SplitResult split = per_person::split(workbook::utf8_from_path(book), 2, 1, options);
        std::set<std::string> written, expected;
        for (const auto& entry : fs::directory_iterator(split.folder))
            written.insert(workbook::utf8_from_path(entry.path().filename()));
        for (const std::string& stem : c.stems)
            expected.insert(stem + ".xlsx");
        expected.insert("名单.csv");
        EXPECT_EQ(written, expected);

        sheet_rows::SheetBlocks sheet(workbook::utf8_from_path(book), 2, 1, std::nullopt, workbook::disk(), nullptr, true);
        for (std::int64_t number = sheet.blocks(); number >= 1; --number)
            EXPECT_EQ(per_person::slip_stem(sheet, sheet.read_block(number), options),
                      c.alone[static_cast<std::size_t>(number - 1)]);
        EXPECT_EQ(per_person::file_stems(sheet, options), c.stems);
    }
}

}  // namespace
