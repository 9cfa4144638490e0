// rich_text_test.cpp: the runs of rich text, from the shared-string table and from inline strings,
// read with their fonts and colours for drawing, while the text and what is written stay plain.
#include "sheet_rows/sheet_rows.h"
#include "support/xlsx_builder.h"
#include "workbook/rich_text.h"
#include "workbook/workbook.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using workbook::RichRun;
using workbook::RunFont;

const std::string ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// Excel's spelling (every property, theme colours, a phonetic guide) and LibreOffice's (val="true").
const std::string table =
    "<si><t>plain</t></si>"
    "<si><r><rPr><b/><sz val=\"14\"/><color theme=\"1\"/><rFont val=\"宋体\"/><family val=\"3\"/></rPr><t>工资</t></r>"
    "<r><rPr><i val=\"true\"/><u val=\"double\"/><strike val=\"0\"/><color rgb=\"FFFF0000\"/></rPr>"
    "<t xml:space=\"preserve\"> Pay</t></r><r><t>条</t></r><rPh sb=\"0\" eb=\"1\"><t>こう</t></rPh></si>"
    "<si><r><rPr><color indexed=\"10\"/></rPr><t>红</t></r><r><rPr><color theme=\"4\" tint=\"-0.5\"/></rPr><t>蓝</t></r></si>";

// The runs of the second entry, with Office's default theme (dk1 black) and palette.
std::vector<RichRun> excel_runs()
{
    RunFont first;
    first.bold = true;
    first.size = 14;
    first.colour = 0xFF000000;
    first.name = "宋体";
    RunFont second;
    second.italic = true;
    second.underline = workbook::Underline::double_line;
    second.strike = false;
    second.colour = 0xFFFF0000;
    return {{"工资", first}, {" Pay", second}, {"条", {}}};
}

struct Book {
    test_support::TempDir dir;
    std::filesystem::path path;
    explicit Book(const std::string& rows)
    {
        auto entries = test_support::workbook_entries({{"S", "", ""}}, 0, table);
        entries["xl/worksheets/sheet1.xml"] = "<worksheet xmlns=\"" + ns + "\"><sheetData>" + rows + "</sheetData></worksheet>";
        path = dir.path() / "rich.xlsx";
        test_support::write_zip(path, entries);
    }
};

TEST(RichText, SharedStringsKeepTheirRunsForDrawing)
{
    Book file("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c></row>");
    workbook::Workbook book(file.path);
    std::map<std::uint64_t, std::string> runs;
    const auto texts = book.shared_texts({0, 1, 2}, &runs);
    EXPECT_EQ(texts.at(1), "工资 Pay条");  // the plain text as before, without the guide
    ASSERT_EQ(runs.size(), 2u);            // the plain entry has none
    const workbook::Palette palette;
    EXPECT_EQ(workbook::unpack_runs(runs.at(1), palette), excel_runs());
    const auto colours = workbook::unpack_runs(runs.at(2), palette);
    ASSERT_EQ(colours.size(), 2u);
    EXPECT_EQ(colours[0].font.colour, 0xFFFF0000u);  // indexed 10
    EXPECT_EQ(colours[1].font.colour, 0xFF203864u);  // accent 1 darkened by half
    EXPECT_TRUE(book.shared_texts({1}).size() == 1);  // without asking for runs, the texts alone
}

TEST(RichText, InlineStringsCarryTheirRunsInTheCell)
{
    const std::string inline_rich =
        "<c r=\"A1\" t=\"inlineStr\"><is><r><rPr><b/></rPr><t>季度 </t></r><r><rPr><i/><color rgb=\"FFC00000\"/></rPr>"
        "<t>Quarterly</t></r><rPh><t>き</t></rPh></is></c>"
        "<c r=\"B1\" t=\"inlineStr\"><is><t>plain</t></is></c>"
        "<c r=\"C1\" t=\"inlineStr\"><is><r><rPr><b/></rPr><t>plain</t></r></is></c>";
    Book file("<row r=\"1\">" + inline_rich + "</row>");
    workbook::Workbook book(file.path);
    struct Case {
        const char* name;
        bool formatting;
        workbook::SheetParser parser;
    };
    for (const Case c : {Case{"Fast", true, workbook::SheetParser::fast}, Case{"Expat", true, workbook::SheetParser::expat},
                         Case{"WithoutFormattingNone", false, workbook::SheetParser::fast}}) {
        SCOPED_TRACE(c.name);
        const workbook::SheetData data = book.read(book.sheets().front(), nullptr, {c.parser, c.formatting});
        ASSERT_EQ(data.rows.size(), 1u);
        std::vector<workbook::PackedCell> cells;
        workbook::CellCursor cursor(data, data.rows.front());
        for (workbook::PackedCell cell; cursor.next(cell);)
            cells.push_back(cell);
        ASSERT_EQ(cells.size(), 3u);
        // The payloads are what is written back, as plain as before.
        EXPECT_EQ(cells[0].kind, workbook::CellKind::inline_string);
        EXPECT_EQ(cells[0].payload, "季度 Quarterly");
        EXPECT_TRUE(cells[1].runs.empty());
        // Text equal to a plain shared string is written as a reference to it, and drawn with its runs.
        EXPECT_EQ(cells[2].kind, workbook::CellKind::shared_string);
        EXPECT_EQ(cells[2].payload, "0");
        if (!c.formatting) {
            EXPECT_TRUE(cells[0].runs.empty());
            continue;
        }
        RunFont bold, red;
        bold.bold = true;
        red.italic = true;
        red.colour = 0xFFC00000;
        EXPECT_EQ(workbook::unpack_runs(cells[0].runs, workbook::Palette()),
                  (std::vector<RichRun>{{"季度 ", bold}, {"Quarterly", red}}));
        EXPECT_EQ(workbook::unpack_runs(cells[2].runs, workbook::Palette()), (std::vector<RichRun>{{"plain", bold}}));
    }
}

// The preview's rows keep the runs of files saved by real programs: LibreOffice's as shared
// strings, ExcelJS's inline.
TEST(RichText, PreviewTopKeepsTheRunsOfRealFiles)
{
    const sheet_rows::SourceTop shared =
        sheet_rows::read_top(XHR_TEST_DATA "/libreoffice_rich_text_dates_percent.xlsx", std::nullopt, 200);
    std::vector<std::string> red;
    for (const auto& [index, packed] : shared.string_runs)
        for (const RichRun& run : workbook::unpack_runs(packed, shared.palette))
            if (run.font.colour == 0xFFC00000)
                red.push_back(run.text);
    EXPECT_EQ(red.front(), "三");  // 张三's given name

    const sheet_rows::SourceTop inline_top = sheet_rows::read_top(XHR_TEST_DATA "/exceljs_inline_rich_text.xlsx", std::nullopt, 200);
    workbook::CellCursor cursor(inline_top.data, inline_top.data.rows.front());
    workbook::PackedCell title;
    ASSERT_TRUE(cursor.next(title));
    const auto runs = workbook::unpack_runs(title.runs, inline_top.palette);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].text, "季度 ");
    EXPECT_EQ(runs[0].font.bold, true);
    EXPECT_EQ(runs[1].font.colour, 0xFFC00000u);
}

}  // namespace
