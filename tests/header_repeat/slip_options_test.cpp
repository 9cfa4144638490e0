// slip_options_test.cpp: pay slips ready to print and cut: kept formatting, blank rows between blocks,
// a page break after every block.
#include "header_repeat/generate.h"
#include "support/checks.h"
#include "support/xlsx_builder.h"
#include "workbook/utf8_path.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <sstream>

namespace {

using test_support::TempDir;

// Runs exe on small workbooks and checks the XML of the sheet it adds: cell styles, row
// attributes, page layout, blank rows and page breaks. Most tests feed a sheet from pay_sheet
// through generate, which leaves the result in an Output, and then compare rows with rows_of or
// search the raw text. The last two tests use plain numbered rows to reach the limits on page
// breaks and sheet rows. Options are given in braces as keep formatting, blank rows between
// blocks, and a page break after each block.
const std::string main_ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// The four cellXfs take ids 0 to 3, so the first format a run appends gets id 4. Style 3 combines
// a border with number format 14, which lets a test tell whether the number format travels without
// the border.
const std::string styles =
    "<fonts count=\"2\"><font/><font><b/></font></fonts><fills count=\"1\"><fill/></fills>"
    "<borders count=\"2\"><border/><border><left style=\"thin\"/></border></borders>"
    "<cellXfs count=\"4\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
    "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"1\" applyFont=\"1\" applyBorder=\"1\"/>"
    "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"1\" applyBorder=\"1\"/>"
    "<xf numFmtId=\"14\" fontId=\"0\" fillId=\"0\" borderId=\"1\" applyNumberFormat=\"1\"/></cellXfs>";

// Values in columns A..C of rows 1..5; formats without values in C1, C2, B4 (inside) and row 6
// (below the last value), and, when `stray` is set, E2 (right of the last value column).
std::string pay_sheet(bool stray, bool fit_to_page)
{
    // Some of what is written here must not reach the new sheet: the tab colour, x14ac:dyDescent,
    // and the r:id on pageSetup, which has meaning only with the source sheet's own relationships.
    // The dimension and row 6 reach beyond the values, so the extent of the result has to come
    // from the cells that hold values.
    return "<worksheet xmlns=\"" + main_ns +
           "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
           " xmlns:x14ac=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac\">"
           "<sheetPr><tabColor rgb=\"FFFF0000\"/>" +
           std::string(fit_to_page ? "<pageSetUpPr fitToPage=\"1\"/>" : "") +
           "</sheetPr><dimension ref=\"A1:E6\"/>"
           "<sheetFormatPr defaultRowHeight=\"15\" x14ac:dyDescent=\"0.25\"/>"
           "<cols><col min=\"1\" max=\"1\" width=\"12.5\" customWidth=\"1\"/>"
           "<col min=\"2\" max=\"3\" width=\"20\" style=\"2\" customWidth=\"1\"/><col min=\"4\" max=\"4\" width=\"9\" hidden=\"1\"/></cols>"
           "<sheetData>"
           "<row r=\"1\" ht=\"30\" customHeight=\"1\"><c r=\"A1\" s=\"1\" t=\"inlineStr\"><is><t>姓名</t></is></c>"
           "<c r=\"B1\" s=\"1\" t=\"inlineStr\"><is><t>工资</t></is></c><c r=\"C1\" s=\"2\"/></row>"
           "<row r=\"2\" s=\"2\" customFormat=\"1\"><c r=\"A2\" s=\"2\"><v>1</v></c><c r=\"B2\" s=\"3\"><v>45000</v></c><c r=\"C2\" s=\"2\"/>" +
           std::string(stray ? "<c r=\"E2\" s=\"2\"/>" : "") +
           "</row>"
           "<row r=\"3\" ht=\"20\" customHeight=\"1\" hidden=\"1\"><c r=\"A3\"><v>2</v></c><c r=\"C3\" s=\"2\"><v>7</v></c></row>"
           "<row r=\"4\" ht=\"18\" customHeight=\"1\"><c r=\"B4\" s=\"2\"/></row>"
           "<row r=\"5\"><c r=\"A5\"><v>4</v></c></row>"
           "<row r=\"6\" ht=\"40\" customHeight=\"1\"><c r=\"A6\" s=\"2\"/></row>"
           "</sheetData>"
           "<printOptions gridLines=\"1\"/>"
           "<pageMargins left=\"0.5\" right=\"0.5\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>"
           "<pageSetup paperSize=\"9\" orientation=\"landscape\" fitToWidth=\"1\" fitToHeight=\"1\" r:id=\"rId1\"/>"
           "<headerFooter><oddHeader>&amp;C工资条</oddHeader><oddFooter>&amp;P</oddFooter></headerFooter>"
           "</worksheet>";
}

// Holds the same sheet twice: xml for checks on exact spelling and order, doc for checks on
// values. It is filled through a reference because a pugi::xml_document can't be copied and
// because generate must return void to use ASSERT_TRUE.
struct Output {
    std::string xml;
    pugi::xml_document doc;
};

// Runs the generation on a workbook whose first sheet is `sheet_xml`; returns the new sheet's XML.
void generate(const std::string& sheet_xml, int h, int s, const header_repeat::Options& options, Output& out)
{
    TempDir dir;
    auto entries = test_support::workbook_entries({{"S", "", ""}}, 0, {}, styles);
    // Replaces the whole generated sheet, so the builder supplies only the surrounding workbook
    // and the styles.
    entries["xl/worksheets/sheet1.xml"] = sheet_xml;
    const auto input = dir.path() / "pay.xlsx";
    test_support::write_zip(input, entries);
    std::ostringstream log;
    const auto written = header_repeat::exe(workbook::utf8_from_path(input), h, s, log, options);
    // The source is sheet1.xml, so the added sheet is sheet2.xml.
    out.xml = test_support::read_zip(written).at("xl/worksheets/sheet2.xml");
    ASSERT_TRUE(out.doc.load_string(out.xml.c_str()));
}

// Row number -> its attributes and its cells as "A1 s=1", in order.
std::map<int, std::string> rows_of(const pugi::xml_document& doc)
{
    // A row's own attributes come before the bar and its cells after it, so a row without
    // attributes starts with the bar. A cell without child elements is marked empty, which tells a
    // kept format from a kept value. Rows that are not in the XML have no key, so comparing whole
    // maps also proves that blank rows were not written.
    std::map<int, std::string> rows;
    for (auto row : doc.child("worksheet").child("sheetData").children("row")) {
        std::string text;
        for (auto a : row.attributes())
            if (std::string(a.name()) != "r")
                text += std::string(a.name()) + "=" + a.value() + " ";
        text += "|";
        for (auto c : row.children("c")) {
            text += std::string(" ") + c.attribute("r").value();
            if (auto st = c.attribute("s"))
                text += std::string(" s=") + st.value();
            if (!c.first_child())
                text += " empty";
        }
        rows[row.attribute("r").as_int()] = text;
    }
    return rows;
}

TEST(SlipOptions, KeptFormattingBlankRowsAndBreaks)
{
    // Values end in row 5, so one header row and 2 rows per block give two blocks with a blank row
    // between them. Output rows 1 to 3 show source rows 1 to 3, row 4 is the gap, and rows 5 to 7
    // show source rows 1, 4 and 5. Source row 4 holds only a format, yet it is kept with its
    // height because it lies within the data; row 6 lies below the last value and is dropped.
    const std::map<int, std::string> expected = {
        {1, "ht=30 customHeight=1 | A1 s=1 B1 s=1 C1 s=2 empty"},
        {2, "s=2 customFormat=1 | A2 s=2 B2 s=3 C2 s=2 empty"},
        {3, "ht=20 customHeight=1 hidden=1 | A3 C3 s=2"},
        {5, "ht=30 customHeight=1 | A5 s=1 B5 s=1 C5 s=2 empty"},
        {6, "ht=18 customHeight=1 | B6 s=2 empty"},
        {7, "| A7"},
    };
    // With a stray format right of the last value column the rows are written twice; the result
    // must be the same.
    for (const bool stray : {false, true}) {
        SCOPED_TRACE(stray ? "stray format in E2" : "no stray format");
        Output out;
        generate(pay_sheet(stray, true), 1, 2, {true, 1, true}, out);
        EXPECT_EQ(rows_of(out.doc), expected);
        const auto sheet = out.doc.child("worksheet");
        // Three value columns and seven output rows; neither the source's own A1:E6 nor the stray
        // E2 may widen it.
        EXPECT_STREQ(sheet.child("dimension").attribute("ref").value(), "A1:C7");
        // The schema's order, and what each part keeps.
        const char* order[] = {"<sheetPr>", "<dimension", "<sheetFormatPr", "<cols>", "<sheetData>", "<printOptions",
                               "<pageMargins", "<pageSetup", "<headerFooter>", "<rowBreaks"};
        // A part that is not found gives npos, the largest position, so the comparison with the
        // part after it fails. The last part, rowBreaks, has no such follower and is searched for
        // separately below. The search is case sensitive, so "<pageSetup" does not stop at the
        // pageSetUpPr inside sheetPr.
        for (std::size_t i = 1; i < std::size(order); ++i)
            EXPECT_LT(out.xml.find(order[i - 1]), out.xml.find(order[i])) << order[i];
        // fitToPage is kept while the tab colour next to it is dropped.
        EXPECT_NE(out.xml.find("<sheetPr><pageSetUpPr fitToPage=\"1\"/></sheetPr>"), std::string::npos);
        EXPECT_NE(out.xml.find("<sheetFormatPr defaultRowHeight=\"15\"/>"), std::string::npos);
        // Column settings are copied whole, including the hidden column D, which lies right of the
        // last value column.
        EXPECT_NE(out.xml.find("<cols><col min=\"1\" max=\"1\" width=\"12.5\" customWidth=\"1\"/><col min=\"2\" max=\"3\" "
                               "width=\"20\" style=\"2\" customWidth=\"1\"/><col min=\"4\" max=\"4\" width=\"9\" hidden=\"1\"/></cols>"),
                  std::string::npos);
        EXPECT_NE(out.xml.find("<printOptions gridLines=\"1\"/><pageMargins left=\"0.5\" right=\"0.5\" top=\"0.75\" "
                               "bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>"),
                  std::string::npos);
        // The source has fitToHeight 1, which would shrink all the blocks onto a single page. 0
        // leaves the number of pages open while the width still fits one page. The r:id is gone.
        EXPECT_NE(out.xml.find("<pageSetup paperSize=\"9\" orientation=\"landscape\" fitToWidth=\"1\" fitToHeight=\"0\"/>"),
                  std::string::npos);
        EXPECT_NE(out.xml.find("<headerFooter><oddHeader>&amp;C工资条</oddHeader><oddFooter>&amp;P</oddFooter></headerFooter>"),
                  std::string::npos);
        // The break comes after row 4, the blank row, so the next page starts with the header copy
        // in row 5. The last block gets no break, hence a count of 1. max is the zero-based index
        // of the last of 16384 columns.
        EXPECT_NE(out.xml.find("<rowBreaks count=\"1\" manualBreakCount=\"1\"><brk id=\"4\" max=\"16383\" man=\"1\"/></rowBreaks>"),
                  std::string::npos);
    }
}

TEST(SlipOptions, PageSetupWithoutFitToPageIsCopiedAsItIs)
{
    Output out;
    generate(pay_sheet(false, false), 1, 2, {true, 0, false}, out);
    // Without fitToPage the tab colour is all that sheetPr held, so the element is left out
    // entirely and not written empty.
    EXPECT_EQ(out.xml.find("<sheetPr"), std::string::npos);
    EXPECT_EQ(out.xml.find("<rowBreaks"), std::string::npos);
    EXPECT_NE(out.xml.find("<pageSetup paperSize=\"9\" orientation=\"landscape\" fitToWidth=\"1\" fitToHeight=\"1\"/>"),
              std::string::npos);
}

TEST(SlipOptions, CopiedLayoutIsWrittenAsTheSchemaHasIt)
{
    // A tab or line end in an attribute must read back as itself, not as the space an XML reader
    // makes of a raw one; attributes the schema does not give an element, and a repeated element,
    // do not travel; of two overlapping <col>, the one starting first keeps the shared columns.
    std::string sheet = pay_sheet(false, false);
    // Inserted in front of the original, so that the sheet has two pageSetup elements and the
    // earlier one carries the attributes to watch for.
    sheet.replace(sheet.find("<pageSetup paperSize=\"9\""), 0,
                  "<pageSetup paperSize=\"1\" paperHeight=\"a&#9;b&#10;c&#13;d\" bogus=\"1\"/>");
    sheet.replace(sheet.find("<cols>"), 0, "<cols><col min=\"3\" max=\"5\" width=\"7\"/></cols>");
    sheet.replace(sheet.find("<pageMargins"), 0, "<pageMargins left=\"0.1\"/>");
    Output out;
    generate(sheet, 1, 2, {true, 0, false}, out);
    const auto worksheet = out.doc.child("worksheet");
    const auto setup = worksheet.child("pageSetup");
    EXPECT_FALSE(setup.next_sibling("pageSetup"));
    EXPECT_STREQ(setup.attribute("paperSize").value(), "9");  // the last one stands
    // The earlier element is dropped as a whole; its attributes are not merged into the one that
    // stands.
    EXPECT_FALSE(setup.attribute("paperHeight"));
    EXPECT_FALSE(setup.attribute("bogus"));
    std::string columns;
    for (auto col : worksheet.child("cols").children("col"))
        columns += std::string(col.attribute("min").value()) + "-" + col.attribute("max").value() + ":" +
                   col.attribute("width").value() + " ";
    // Ordered by first column across both cols elements: 2-3 starts before 3-5 and keeps column 3,
    // which cuts the latter to 4-5. The original 4-4 starts later still, so nothing is left of it.
    EXPECT_EQ(columns, "1-1:12.5 2-3:20 4-5:7 ");

    // Now the special attributes go on the only pageSetup, so that they are tested on an element
    // that is copied, and the right margin is taken out.
    sheet = pay_sheet(false, false);
    sheet.replace(sheet.find("<pageSetup paperSize=\"9\""), std::string("<pageSetup paperSize=\"9\"").size(),
                  "<pageSetup paperSize=\"9\" paperHeight=\"a&#9;b&#10;c&#13;d\" bogus=\"1\"");
    sheet.replace(sheet.find("<pageMargins left=\"0.5\" right=\"0.5\""), std::string("<pageMargins left=\"0.5\" right=\"0.5\"").size(),
                  "<pageMargins left=\"0.5\"");
    Output escaped;
    generate(sheet, 1, 2, {true, 0, false}, escaped);
    const auto page = escaped.doc.child("worksheet");
    // By default pugixml turns a raw tab or line end in an attribute into a space, so this value
    // reads back intact only if the writer put out character references.
    EXPECT_STREQ(page.child("pageSetup").attribute("paperHeight").value(), "a\tb\nc\rd");
    EXPECT_FALSE(page.child("pageSetup").attribute("bogus"));
    // Every margin is required; one the file left out gets Excel's default.
    EXPECT_STREQ(page.child("pageMargins").attribute("right").value(), "0.7");
    // A margin that the file does give keeps its own value and is not reset to the default.
    EXPECT_STREQ(page.child("pageMargins").attribute("top").value(), "0.75");
}

TEST(SlipOptions, WithoutKeepFormatOnlyValuesAndNumberFormatsTravel)
{
    Output out;
    generate(pay_sheet(true, true), 1, 2, {false, 2, false}, out);
    // Two blank rows put the second block at rows 6 to 8. Row 7 shows source row 4, which has a
    // format but no value, so it is not written at all. B2 loses its border but keeps its number
    // format in the appended style 4.
    const std::map<int, std::string> expected = {
        {1, "| A1 B1"}, {2, "| A2 B2 s=4"}, {3, "| A3 C3"}, {6, "| A6 B6"}, {8, "| A8"},
    };
    EXPECT_EQ(rows_of(out.doc), expected);
    // The source has fitToPage on, yet sheetPr must be absent too: none of the page layout is
    // copied without kept formatting.
    for (const char* absent : {"<cols", "<sheetFormatPr", "<pageSetup", "<headerFooter", "<printOptions", "<sheetPr"})
        EXPECT_EQ(out.xml.find(absent), std::string::npos) << absent;
}

TEST(SlipOptions, PageBreaksUpToWhatExcelKeeps)
{
    TempDir dir;
    // No header and one row per block make each source row a block, so rows is also the number of
    // blocks, and one break fewer is needed.
    struct Case {
        int rows;
        std::string message;
    } cases[] = {
        {1027, "(no error)"},
        {1028, "结果共有 1028 块，每块分页需要 1027 个分页符，超过了 Excel 允许的 1026 个。请增大行数间隔，或取消“每块分页”。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        const auto input = dir.path() / (std::to_string(c.rows) + ".xlsx");
        test_support::write_zip(input, test_support::workbook_entries({{"S", test_support::numbered_rows(c.rows, 1), ""}}));
        std::ostringstream log;
        EXPECT_EQ(test_support::message_of([&] { header_repeat::exe(workbook::utf8_from_path(input), 0, 1, log, {false, 0, true}); }),
                  c.message);
        // The output name is the full input name, extension included, with a suffix added.
        const auto output = workbook::path_from_utf8(workbook::utf8_from_path(input) + "修改后.xlsx");
        // A refused run must leave no output file.
        EXPECT_EQ(std::filesystem::exists(output), c.rows == 1027);
        if (c.rows == 1027) {
            const std::string xml = test_support::read_zip(output).at("xl/worksheets/sheet2.xml");
            EXPECT_NE(xml.find("<rowBreaks count=\"1026\" manualBreakCount=\"1026\"><brk id=\"1\" "), std::string::npos);
            // The last break is after row 1026, so row 1027, the final block, has none after it.
            EXPECT_NE(xml.find("<brk id=\"1026\" max=\"16383\" man=\"1\"/></rowBreaks>"), std::string::npos);
        }
    }
}

TEST(SlipOptions, GapsCountTowardTheRowLimit)
{
    // 349,526 one-row slips with a header: 699,052 rows alone, 1,048,577 with a blank row between.
    TempDir dir;
    const auto input = dir.path() / "big.xlsx";
    // Only two rows are stored, but the row number of the last value sets the extent of the data,
    // so the file stays small while the result is huge: 349,526 × 2 rows plus 349,525 gaps is one
    // row over the limit.
    const std::string last = "<row r=\"349527\"><c r=\"A349527\"><v>1</v></c></row>";
    test_support::write_zip(input, test_support::workbook_entries({{"S", test_support::numbered_rows(1, 1) + last, ""}}));
    std::ostringstream log;
    EXPECT_EQ(test_support::message_of([&] { header_repeat::exe(workbook::utf8_from_path(input), 1, 1, log, {false, 1, false}); }),
              "结果将超过 1048576 行，请减少表头行数或增大行数间隔。");
    // The same file is accepted without gaps, so it was the blank rows alone that went over the
    // limit.
    EXPECT_EQ(test_support::message_of([&] { header_repeat::exe(workbook::utf8_from_path(input), 1, 1, log, {false, 0, false}); }),
              "(no error)");
}

}  // namespace
