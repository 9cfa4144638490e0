// sheet_reader_test.cpp: every kind of cell, as real writers spell them, comes out right in the new sheet.
#include "header_repeat/generate.h"
#include "support/checks.h"
#include "support/xlsx_builder.h"
#include "workbook/error.h"
#include "workbook/package.h"
#include "workbook/shared_strings.h"
#include "workbook/sheet_reader.h"
#include "workbook/workbook.h"
#include "workbook/utf8_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>

namespace {

using test_support::TempDir;

struct Output {
    test_support::NewSheet sheet;
    std::map<std::string, std::string> entries;
};

// Writes a workbook whose first sheet is exactly `sheet_xml`, runs the generation, reads the result.
// Two cell formats, so that cells may carry s="1".
const std::string two_formats = "<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"0\" fillId=\"1\"/></cellXfs>";

Output generate(const std::string& sheet_xml, int h, int s, const std::string& shared_strings = {})
{
    TempDir dir;
    auto entries = test_support::workbook_entries({{"S", "", ""}}, 0, shared_strings, two_formats);
    entries["xl/worksheets/sheet1.xml"] = sheet_xml;
    const auto input = dir.path() / "in.xlsx";
    test_support::write_zip(input, entries);
    std::ostringstream log;
    const auto out = header_repeat::exe(workbook::utf8_from_path(input), h, s, log);
    return {test_support::read_new_sheet(out), test_support::read_zip(out)};
}

const std::string ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

std::string worksheet(const std::string& rows)
{
    return "<worksheet xmlns=\"" + ns + "\"><sheetData>" + rows + "</sheetData></worksheet>";
}

TEST(SheetReader, ValueKindsAsWritten)
{
    const std::string sst = "<si><t>共享</t></si><si><r><t>rich</t></r></si><si><t>plain</t></si>";
    const std::string rows =
        "<row r=\"1\"><c r=\"A1\"><v>0</v></c></row>"
        "<row r=\"2\">"
        "<c r=\"A2\" t=\"s\"><v>1</v></c>"
        "<c r=\"B2\" t=\"b\"><v>1</v></c>"
        "<c r=\"C2\" t=\"e\"><v>#N/A</v></c>"
        "<c r=\"D2\"><f>1+1</f><v>2.0000000000000004</v></c>"
        "<c r=\"E2\" t=\"str\"><f>\"pl\"&amp;\"ain\"</f><v>plain</v></c>"
        "<c r=\"F2\" t=\"str\"><f>\"a\"</f><v>a &lt;&amp;&gt; b&#13;</v></c>"
        "<c r=\"G2\"><f>A2*2</f></c>"
        "<c r=\"H2\" t=\"d\"><v>2024-01-31T00:00:00</v></c>"
        "<c r=\"I2\" t=\"inlineStr\"><is><r><t>共</t></r><r><t>享</t></r><rPh><t>きょう</t></rPh></is></c>"
        "<c r=\"J2\" t=\"inlineStr\"><is><t xml:space=\"preserve\">  padded </t></is></c>"
        "</row>";
    const auto out = generate(worksheet(rows), 1, 1, sst);
    const auto& row = out.sheet.cells.at(2);
    EXPECT_EQ(row.at(1), "#sst1");  // rich shared string keeps its index and its formatting
    EXPECT_EQ(row.at(2), "1");
    EXPECT_EQ(row.at(3), "#N/A");
    EXPECT_EQ(row.at(4), "2.0000000000000004");  // computed value, digits as written
    EXPECT_EQ(row.at(5), "#sst2");              // text already in the table is referenced
    EXPECT_EQ(row.at(6), "a <&> b\r");
    EXPECT_EQ(row.at(7), "=A2*2");              // no computed value: the formula itself
    EXPECT_EQ(row.at(8), "2024-01-31T00:00:00");
    EXPECT_EQ(row.at(9), "#sst0");              // inline text equal to a plain shared string
    EXPECT_EQ(row.at(10), "  padded ");
    const std::string& xml = out.entries.at("xl/worksheets/sheet2.xml");
    EXPECT_NE(xml.find("<c r=\"B2\" t=\"b\"><v>1</v></c>"), std::string::npos);
    EXPECT_NE(xml.find("<c r=\"H2\" t=\"d\">"), std::string::npos);
    EXPECT_NE(xml.find("&#13;"), std::string::npos);  // a raw CR would read back as LF
}

// The table's entries are the <si> children of its root: one written inside another's text (a
// damaged file) is no entry of its own, so a cell naming the entry past the last is refused.
TEST(SheetReader, SharedStringsNestedInAnEntryAreNoEntries)
{
    const std::string sst = "<si><t>a</t></si><si><t>b&gt;<si><t>nested</t></si>c</t></si>";
    const std::string rows = "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c><c r=\"B1\" t=\"s\"><v>2</v></c></row>";
    try {
        generate(worksheet(rows), 0, 1, sst);
        ADD_FAILURE() << "a cell naming an entry the table lacks was accepted";
    } catch (const workbook::Error& e) {
        EXPECT_NE(std::string(e.what()).find("引用了不存在的共享字符串（编号 2，共享字符串表只有 2 项）"), std::string::npos)
            << e.what();
    }
}

TEST(SheetReader, PrefixedNamesAndMissingReferences)
{
    const std::string xml =
        "<x:worksheet xmlns:x=\"" + ns + "\"><x:sheetData>"
        "<x:row><x:c><x:v>11</x:v></x:c><x:c><x:v>12</x:v></x:c></x:row>"
        "<x:row><x:c t=\"inlineStr\"><x:is><x:t>a</x:t></x:is></x:c><x:c r=\"D2\"><x:v>24</x:v></x:c><x:c><x:v>25</x:v></x:c></x:row>"
        "<x:row r=\"5\"><x:c r=\"B5\"><x:v>52</x:v></x:c></x:row>"
        "<x:row><x:c r=\"A6\"><x:v>61</x:v></x:c></x:row>"
        "</x:sheetData><x:mergeCells count=\"1\"><x:mergeCell ref=\"A5:B5\"/></x:mergeCells></x:worksheet>";
    const auto out = generate(xml, 0, 10);
    const test_support::Grid expected = {
        {1, {{1, "11"}, {2, "12"}}}, {2, {{1, "a"}, {4, "24"}, {5, "25"}}}, {5, {{2, "52"}}}, {6, {{1, "61"}}}};
    EXPECT_EQ(out.sheet.cells, expected);
    EXPECT_EQ(out.sheet.merges, std::vector<std::string>{"A5:B5"});
}

TEST(SheetReader, SharedFormulasWithoutValuesExpandPerCell)
{
    const std::string rows =
        "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
        "<row r=\"2\"><c r=\"A2\"><v>5</v></c><c r=\"B2\"><f t=\"shared\" ref=\"B2:C3\" si=\"0\">A2*$A$1+SUM(A$1:A2)</f></c>"
        "<c r=\"C2\"><f t=\"shared\" si=\"0\"/></c></row>"
        "<row r=\"3\"><c r=\"B3\"><f t=\"shared\" si=\"0\"/></c><c r=\"C3\"><f t=\"shared\" si=\"0\"/><v>9</v></c></row>";
    const auto out = generate(worksheet(rows), 1, 5);
    EXPECT_EQ(out.sheet.cells.at(2).at(2), "=A2*$A$1+SUM(A$1:A2)");
    EXPECT_EQ(out.sheet.cells.at(2).at(3), "=B2*$A$1+SUM(B$1:B2)");
    EXPECT_EQ(out.sheet.cells.at(3).at(2), "=A3*$A$1+SUM(A$1:A3)");
    EXPECT_EQ(out.sheet.cells.at(3).at(3), "9");
}

TEST(SheetReader, FormattingAloneDoesNotExtendTheSheet)
{
    const std::string rows = test_support::numbered_rows(3, 2) +
                             "<row r=\"3\"><c r=\"F3\" s=\"1\"/></row>"
                             "<row r=\"1000\" ht=\"30\" customHeight=\"1\"><c r=\"A1000\" s=\"1\"/><c r=\"B1000\" t=\"s\"/></row>";
    const auto out = generate(worksheet(rows), 1, 1);
    EXPECT_EQ(out.sheet.cells.rbegin()->first, 4);
    EXPECT_NE(out.entries.at("xl/worksheets/sheet2.xml").find("<dimension ref=\"A1:B4\"/>"), std::string::npos);
}

// How often `needle` occurs in `text`.
std::size_t occurrences(const std::string& text, const std::string& needle)
{
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

TEST(SheetReader, EscapedCharactersInValuesStayEscaped)
{
    // Not numbers, but accepted by the reader: whatever it accepts must come out well-formed.
    const std::string rows = "<row r=\"1\"><c r=\"A1\" t=\"str\"><v>1&lt;2</v></c><c r=\"B1\" t=\"b\"><v>&amp;</v></c>"
                             "<c r=\"C1\" t=\"e\"><v>#N/A&gt;&quot;</v></c><c r=\"D1\" t=\"d\"><v>2024&amp;</v></c></row>";
    const auto out = generate(worksheet(rows), 0, 1);  // read_new_sheet throws on XML that is not well-formed
    const test_support::Grid expected = {{1, {{1, "1<2"}, {2, "&"}, {3, "#N/A>\""}, {4, "2024&"}}}};
    EXPECT_EQ(out.sheet.cells, expected);
}

TEST(SheetReader, CellsOutOfOrderOrWrittenTwiceComeOutOnceInOrder)
{
    // Rows in order are written while the sheet is read; rows out of order (row 2 here comes twice,
    // apart) are read whole and joined. Both ways, cells ascend and a repeated cell keeps its last value.
    const std::string row1 = "<row r=\"1\"><c r=\"C1\"><v>3</v></c><c r=\"A1\"><v>1</v></c><c r=\"C1\"><v>30</v></c></row>";
    const std::string row2 = "<row r=\"2\"><c r=\"D2\"><v>4</v></c><c r=\"B2\"><v>2</v></c></row>";
    const std::string row2_again = "<row r=\"2\"><c r=\"D2\"><v>40</v></c><c r=\"A2\"><v>10</v></c></row>";
    const std::string row3 = "<row r=\"3\"><c r=\"A3\"><v>5</v></c></row>";
    struct Case {
        const char* name;
        std::string rows;
        test_support::Grid cells;
    } cases[] = {
        {"InOrder", row1 + row2 + row3, {{1, {{1, "1"}, {3, "30"}}}, {2, {{2, "2"}, {4, "4"}}}, {3, {{1, "5"}}}}},
        {"RowRepeatedApart", row1 + row2 + row3 + row2_again,
         {{1, {{1, "1"}, {3, "30"}}}, {2, {{1, "10"}, {2, "2"}, {4, "40"}}}, {3, {{1, "5"}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = generate(worksheet(c.rows), 0, 5);
        EXPECT_EQ(out.sheet.cells, c.cells);
        const std::string& xml = out.entries.at("xl/worksheets/sheet2.xml");
        EXPECT_LT(xml.find("r=\"A1\""), xml.find("r=\"C1\""));
        EXPECT_LT(xml.find("r=\"B2\""), xml.find("r=\"D2\""));
        EXPECT_EQ(occurrences(xml, "r=\"C1\""), 1u);
        EXPECT_EQ(occurrences(xml, "r=\"D2\""), 1u);
        EXPECT_EQ(occurrences(xml, "<row r=\"2\""), 1u);
    }
}

TEST(SheetReader, SingleByteEncodingsAreRead)
{
    const std::string xml = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" +
                            worksheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>caf\xE9</t></is></c></row>");
    EXPECT_EQ(generate(xml, 0, 1).sheet.cells.at(1).at(1), "caf\xC3\xA9");
}

TEST(SheetReader, AlternateContentIsReadOnce)
{
    const std::string mc = "http://schemas.openxmlformats.org/markup-compatibility/2006";
    const std::string merges = "<mergeCells count=\"1\"><mergeCell ref=\"A1:B1\"/></mergeCells>";
    const std::string xml = "<worksheet xmlns=\"" + ns + "\" xmlns:mc=\"" + mc + "\"><sheetData>" +
                            test_support::numbered_rows(2, 2) + "</sheetData><mc:AlternateContent><mc:Choice Requires=\"x14\">" +
                            merges + "</mc:Choice><mc:Fallback>" + merges + "</mc:Fallback></mc:AlternateContent></worksheet>";
    EXPECT_EQ(generate(xml, 0, 1).sheet.merges, std::vector<std::string>{"A1:B1"});
}

TEST(SheetReader, NamespaceIsEscapedAgain)
{
    const auto out = generate("<worksheet xmlns=\"urn:a&amp;b&quot;c\"><sheetData>" + test_support::numbered_rows(2, 1) +
                                  "</sheetData></worksheet>",
                              1, 1);  // read_new_sheet throws on XML that is not well-formed
    EXPECT_EQ(out.sheet.cells.at(2).at(1), "201");
    EXPECT_NE(out.entries.at("xl/worksheets/sheet2.xml").find("<worksheet xmlns=\"urn:a&amp;b&quot;c\">"), std::string::npos);
}

TEST(SheetReader, NumbersInEveryFormTheSchemaAllowsAreKept)
{
    // Blanks around a number are allowed and dropped; blanks alone are no value.
    const auto out = generate(worksheet("<row r=\"1\"><c r=\"A1\"><v> 7 </v></c><c r=\"B1\"><v>-1.5E+3</v></c>"
                                        "<c r=\"C1\"><v>.5</v></c><c r=\"D1\"><v>+3.</v></c><c r=\"E1\"><v> </v></c></row>"),
                              0, 1);
    const test_support::Grid expected = {{1, {{1, "7"}, {2, "-1.5E+3"}, {3, ".5"}, {4, "+3."}}}};
    EXPECT_EQ(out.sheet.cells, expected);
}

TEST(SheetReader, StrictFilesStayStrict)
{
    const std::string strict = "http://purl.oclc.org/ooxml/spreadsheetml/main";
    const auto out = generate("<worksheet xmlns=\"" + strict + "\"><sheetData>" + test_support::numbered_rows(2, 1) +
                                  "</sheetData></worksheet>",
                              1, 1);
    EXPECT_EQ(out.sheet.cells.at(2).at(1), "201");
    EXPECT_NE(out.entries.at("xl/worksheets/sheet2.xml").find("<worksheet xmlns=\"" + strict + "\">"), std::string::npos);
}

TEST(SheetReader, DamagedSheetsAreRefusedWithTheirPartName)
{
    const std::pair<std::string, std::string> cases[] = {
        {worksheet("<row r=\"1\"><c r=\"A1\"><v>1</v></row>"), "XML 格式错误"},
        {worksheet("<row r=\"2000000\"><c><v>1</v></c></row>"), "行号 2000000 超出工作表范围"},
        {worksheet("<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>"), "列号超出工作表范围"},
        {worksheet("<row r=\"1\"><c r=\"1A\"><v>1</v></c></row>"), "单元格引用“1A”无效"},
        {worksheet("<row r=\"2\"><c r=\"A3\"><v>1</v></c></row>"), "单元格 A3 写在第 2 行里，与它的行号不符"},
        {worksheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><c r=\"B1\"><v>2</v></c>"), "单元格不在任何行内"},
        {worksheet("<row r=\"2\"><c r=\"B2\"><v>1&lt;2</v></c></row>"), "单元格 B2 应是数字，却写着“1<2”"},
        {worksheet("<row r=\"1\"><c r=\"A1\" t=\"n\"><v>1.2.3</v></c></row>"), "单元格 A1 应是数字，却写着“1.2.3”"},
        {worksheet("<row r=\"1\"><c r=\"A1\"><v>NaN</v></c></row>"), "单元格 A1 应是数字，却写着“NaN”"},
        {worksheet("<row r=\"1\"><c r=\"A1\"><v>1e</v></c></row>"), "单元格 A1 应是数字，却写着“1e”"},
    };
    for (const auto& [xml, detail] : cases) {
        SCOPED_TRACE(detail);
        try {
            generate(xml, 1, 1);
            ADD_FAILURE() << "no error";
        } catch (const workbook::Error& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("工作簿已损坏，部件 xl/worksheets/sheet1.xml 无法读取（"), std::string::npos) << message;
            EXPECT_NE(message.find(detail), std::string::npos) << message;
        }
    }
}

}  // namespace

namespace {


TEST(SheetReader, BothParsersAgreeOnEveryFixtureSheet)
{
    int compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(XHR_TEST_DATA)) {
        if (entry.path().extension() != ".xlsx")
            continue;
        std::unique_ptr<workbook::Workbook> book;
        try {
            book = std::make_unique<workbook::Workbook>(entry.path());
        } catch (const workbook::Error&) {
            continue;  // the files that exist to be refused
        }
        for (const auto& sheet : book->sheets()) {
            if (!sheet.is_worksheet())
                continue;
            SCOPED_TRACE(entry.path().filename().string() + " " + sheet.part);
            workbook::Package package(entry.path());
            workbook::SharedStringIndex strings(package, "");
            const auto fast = workbook::read_sheet(package, sheet.part, strings, {workbook::SheetParser::fast, true});
            const auto expat = workbook::read_sheet(package, sheet.part, strings, {workbook::SheetParser::expat, true});
            EXPECT_TRUE(test_support::same_sheet(fast, expat));
            ++compared;
        }
    }
    EXPECT_GT(compared, 5);
}

}  // namespace

namespace {

// A sheet large enough to be inflated on a thread of its own, whose text cells (t="str", as Excel
// writes formula results) send the reader to the shared-string table while that thread still
// reads the sheet from the same archive.
TEST(SheetReader, TextLookedUpWhileALargeSheetIsInflated)
{
    const int rows = 70000;
    std::string data;
    for (int r = 1; r <= rows; ++r) {
        const std::string n = std::to_string(r);
        data += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"str\"><f>B" + n + "</f><v>" + (r % 3 == 0 ? "部门" : "text " + n) +
                "</v></c><c r=\"B" + n + "\"><v>" + n + "</v></c><c r=\"C" + n + "\" t=\"str\"><v>row number " + n +
                " padded to make the sheet long</v></c></row>";
    }
    // A long table keeps the look-up reading while the sheet's thread inflates.
    std::string sst = "<si><t>姓名</t></si><si><t>部门</t></si>";
    for (int i = 0; i < 60000; ++i)
        sst += "<si><t>entry " + std::to_string(i) + " of a long shared-string table</t></si>";
    const auto out = generate(worksheet(data), 0, 1000, sst);
    for (const int r : {1, 3, 4999, 35000, 69999, 70000}) {
        SCOPED_TRACE(r);
        const auto& row = out.sheet.cells.at(r);
        EXPECT_EQ(row.at(2), std::to_string(r));
        EXPECT_NE(row.at(3).find("row number " + std::to_string(r) + " "), std::string::npos);
    }
    EXPECT_EQ(out.sheet.cells.at(3).at(1), "#sst1");  // 部门 became a reference to the shared string
    EXPECT_EQ(out.sheet.cells.size(), static_cast<std::size_t>(rows));
}

}  // namespace

namespace {

// Remembers which rows it heard of.
class HeardRows : public workbook::RowListener {
public:
    std::vector<std::uint32_t> rows;
    std::size_t row_read(const workbook::SheetData& sheet, std::size_t index) override
    {
        rows.push_back(sheet.rows[index].row);
        return index + 1;
    }
    void restart() override { rows.clear(); }
};

TEST(SheetReader, StopsAfterTheRowAskedFor)
{
    TempDir dir;
    const auto input = dir.path() / "in.xlsx";
    // Row 7 is missing, and a text cell sends the reader to the shared strings on the way.
    std::string rows;
    for (int r = 1; r <= 2000; ++r)
        if (r != 7)
            rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" + std::to_string(r) +
                    "</v></c><c r=\"B" + std::to_string(r) + "\" t=\"str\"><v>x</v></c></row>";
    test_support::write_zip(input, test_support::workbook_entries(
                                       {{"S", rows, "<mergeCells count=\"1\"><mergeCell ref=\"A1:B1\"/></mergeCells>"}}));
    struct Case {
        workbook::SheetParser parser;
        std::int64_t stop_after_row;
        std::size_t heard;
        std::int64_t last_row;
        std::size_t merges;
    };
    const Case cases[] = {
        {workbook::SheetParser::fast, 8, 7, 8, 0},
        {workbook::SheetParser::expat, 8, 7, 8, 0},
        {workbook::SheetParser::fast, 7, 6, 6, 0},
        {workbook::SheetParser::fast, 0, 1999, 2000, 1},
        {workbook::SheetParser::fast, 5000, 1999, 2000, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.stop_after_row) + (c.parser == workbook::SheetParser::expat ? " expat" : ""));
        workbook::Workbook book(input);
        HeardRows heard;
        workbook::ReadOptions options;
        options.parser = c.parser;
        options.stop_after_row = c.stop_after_row;
        const workbook::SheetData data = book.read(book.active_sheet(), &heard, options);
        EXPECT_EQ(heard.rows.size(), c.heard);
        EXPECT_EQ(data.rows.size(), c.heard);
        EXPECT_EQ(data.last_row, c.last_row);
        EXPECT_EQ(data.merges.size(), c.merges);
    }
}

}  // namespace
