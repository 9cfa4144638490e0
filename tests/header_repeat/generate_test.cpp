// generate_test.cpp: the whole generation on workbooks built in the test, read back raw.
#include "header_repeat/generate.h"
#include "header_repeat/output_path.h"
#include "support/checks.h"
#include "support/xlsx_builder.h"
#include "workbook/error.h"
#include "workbook/utf8_path.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using test_support::message_of;

using test_support::TempDir;

// Runs one generation on the disk and returns what it logged. The path goes in as UTF-8, and the
// output lands where output_of says. Exceptions pass through, so a test that expects a refusal
// wraps the call in message_of.
std::string run(const std::filesystem::path& input, int h, int s)
{
    std::ostringstream log;
    header_repeat::exe(workbook::utf8_from_path(input), h, s, log);
    return log.str();
}

// Builds the expected path without asking the code under test. The suffix follows the whole file
// name, extension included: pay.xlsx gives pay.xlsx修改后.xlsx in the same folder.
std::filesystem::path output_of(const std::filesystem::path& input)
{
    return input.parent_path() / (input.filename().u8string() + u8"修改后.xlsx");
}


// Rows 1 and 2 are the header, and rows 3 to 7 are data in blocks of two: 3-4, 5-6 and 7 alone.
// Each block gets its own header copy, so the blocks start at output rows 1, 5 and 9.
TEST(Generate, PaySlipLayoutWithMergesAndDiagnostics)
{
    TempDir dir;
    const auto input = dir.path() / "pay.xlsx";
    test_support::write_zip(input, test_support::workbook_entries(
                                       {{"工资", test_support::numbered_rows(7, 3),
                                         "<mergeCells count=\"2\"><mergeCell ref=\"A1:C1\"/><mergeCell ref=\"B5:B6\"/></mergeCells>"}}));
    const std::string log = run(input, 2, 2);
    // The log pairs a data merge with its new place: source rows 5 and 6 are the second block,
    // whose data follows the header copy in rows 5 and 6, so B5:B6 moves to B7:B8. The header
    // merge is repeated in the sheet but not logged.
    EXPECT_EQ(log, "run ok\nB5:B6\nB7:B8\nrun ok\n" + dir.path().string() + " pay.xlsx\n");

    const auto sheet = test_support::read_new_sheet(output_of(input));
    // The source row for each of the output rows 1 to 12. The final 0 marks the unused second
    // place of the last block, where the sheet must have no row at all, not merely an empty one.
    const int expected_source[] = {1, 2, 3, 4, 1, 2, 5, 6, 1, 2, 7, 0};
    for (int out = 1; out <= 12; ++out) {
        SCOPED_TRACE(out);
        const int src = expected_source[out - 1];
        if (src == 0) {
            EXPECT_EQ(sheet.cells.count(out), 0u);
            continue;
        }
        // The built rows hold row times 100 plus column, so a value tells where it came from: 502
        // is row 5, column 2.
        for (int c = 1; c <= 3; ++c)
            EXPECT_EQ(sheet.cells.at(out).at(c), std::to_string(src * 100 + c));
    }
    // The header merge appears once per block, at rows 1, 5 and 9, ahead of the moved data merge.
    EXPECT_EQ(sheet.merges, (std::vector<std::string>{"A1:C1", "A5:C5", "A9:C9", "B7:B8"}));
}

TEST(Generate, RowsOutOfOrderGiveTheSameSheet)
{
    // Rows in ascending order are written while the sheet is read; any other order is read whole
    // first. Both must give the same sheet.
    TempDir dir;
    std::string shuffled;
    // The order first breaks at row 3, which comes after row 5, when a reader that goes by
    // ascending rows has already passed it.
    for (int r : {1, 2, 5, 3, 4, 7, 6})
        shuffled += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" + std::to_string(r) +
                    "</v></c><c r=\"B" + std::to_string(r) + "\" t=\"inlineStr\"><is><t>行" + std::to_string(r) + "</t></is></c></row>";
    std::string ordered;
    for (int r = 1; r <= 7; ++r)
        ordered += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" + std::to_string(r) +
                   "</v></c><c r=\"B" + std::to_string(r) + "\" t=\"inlineStr\"><is><t>行" + std::to_string(r) + "</t></is></c></row>";
    const std::string merges = "<mergeCells count=\"2\"><mergeCell ref=\"A1:B1\"/><mergeCell ref=\"B3:B4\"/></mergeCells>";
    std::vector<test_support::NewSheet> sheets;
    for (const auto& rows : {shuffled, ordered}) {
        const auto input = dir.path() / (std::to_string(sheets.size()) + ".xlsx");
        test_support::write_zip(input, test_support::workbook_entries({{"S", rows, merges}}));
        // The merge is logged as mapping to itself, because rows 3 and 4 are the first block and
        // stay right below the original header.
        EXPECT_EQ(run(input, 2, 2), "run ok\nB3:B4\nB3:B4\nrun ok\n" + dir.path().string() + " " +
                                        input.filename().string() + "\n");
        sheets.push_back(test_support::read_new_sheet(output_of(input)));
    }
    EXPECT_EQ(sheets[0].cells, sheets[1].cells);
    EXPECT_EQ(sheets[0].merges, sheets[1].merges);
    // Fixed values keep the two sheets from being equal but both wrong. Output rows 5 and 6 are
    // the second header copy, so row 7 is source row 5, and row 9 starts the third copy with
    // source row 1.
    EXPECT_EQ(sheets[1].cells.at(7).at(1), "5");
    EXPECT_EQ(sheets[1].cells.at(9).at(2), "行1");
    // Two full blocks of 4 rows and a last one of 3, since row 7 has no partner.
    EXPECT_EQ(sheets[1].cells.size(), 11u);
}

// The second run finds the output of the first in place and must replace it. Entries are compared
// and not the raw archive, so details outside their contents, such as time stamps, do not matter.
TEST(Generate, RunningTwiceRewritesTheSameOutput)
{
    TempDir dir;
    const auto input = dir.path() / "pay.xlsx";
    test_support::write_zip(input, test_support::workbook_entries({{"S", test_support::numbered_rows(5, 2), ""}}));
    run(input, 1, 1);
    const auto first = test_support::read_zip(output_of(input));
    run(input, 1, 1);
    EXPECT_EQ(test_support::read_zip(output_of(input)), first);
    // A different interval must change the result, which shows that the comparison above is able
    // to tell outputs apart.
    run(input, 1, 2);
    EXPECT_NE(test_support::read_zip(output_of(input)), first);
}

TEST(Generate, RefusesBadNumbersBeforeReadingAnything)
{
    TempDir dir;
    const auto input = dir.path() / "pay.xlsx";
    test_support::write_zip(input, test_support::workbook_entries({{"S", test_support::numbered_rows(5, 2), ""}}));
    // Each case has one bad number, so the message can only be about that one. Zero and a negative
    // interval are refused alike, while a header of 0 rows is not among the refusals.
    struct Case {
        int h, s;
        const char* message;
    } cases[] = {
        {2, 0, "行数间隔必须大于 0。"},
        {2, -3, "行数间隔必须大于 0。"},
        {-1, 2, "表头行数不能小于 0。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(message_of([&] { run(input, c.h, c.s); }), c.message);
        EXPECT_FALSE(std::filesystem::exists(output_of(input)));
    }
    // With valid numbers the missing file is what gets reported.
    EXPECT_EQ(message_of([&] { run(dir.path() / "none.xlsx", 1, 1); }),
              "找不到文件：" + (dir.path() / "none.xlsx").string());
}

TEST(Generate, TooManyRowsCountsTheHeaderCopies)
{
    // 600,000 data rows with a 1-row header and S = 1 need 1,200,000 rows.
    TempDir dir;
    const auto input = dir.path() / "big.xlsx";
    // A single far row is enough: the sheet holds only rows 1 and 600001, so the limit must be
    // judged by the last row number and not by how many rows are present.
    const std::string last = "<row r=\"600001\"><c r=\"A600001\"><v>1</v></c></row>";
    test_support::write_zip(input, test_support::workbook_entries({{"S", test_support::numbered_rows(1, 1) + last, ""}}));
    EXPECT_EQ(message_of([&] { run(input, 1, 1); }), "结果将超过 1048576 行，请减少表头行数或增大行数间隔。");
    // With S = 2 the same data makes 300,000 blocks of 3 rows, 900,000 in all, which fits.
    EXPECT_NO_THROW(run(input, 1, 2));
}

TEST(Generate, NewTitleAvoidsTakenNamesAndActiveSheetStays)
{
    TempDir dir;
    const auto input = dir.path() / "t.xlsx";
    // The trailing 1 makes the second sheet the active one, and only that sheet has rows. The
    // plain title and the one numbered 1 are both taken, so the new sheet has to be numbered 2.
    test_support::write_zip(input, test_support::workbook_entries({{"添加表头", "", ""},
                                                                   {"数据", test_support::numbered_rows(3, 1), ""},
                                                                   {"添加表头1", "", ""}},
                                                                  1));
    run(input, 1, 1);
    const auto sheet = test_support::read_new_sheet(output_of(input), "添加表头2");
    // 201 is row 2 of the second sheet, so the run took the active sheet and not the first.
    EXPECT_EQ(sheet.cells.at(2).at(1), "201");
    const auto entries = test_support::read_zip(output_of(input));
    const std::string& wb = entries.at("xl/workbook.xml");
    // The index still points to the second sheet: the new one is added at the end and does not
    // become active.
    EXPECT_NE(wb.find("activeTab=\"1\""), std::string::npos);
    EXPECT_LT(wb.find("添加表头1"), wb.find("添加表头2"));
}

TEST(Generate, NumberFormatsTravelWithValues)
{
    TempDir dir;
    const auto input = dir.path() / "f.xlsx";
    // Four cell formats, numbered from 0: plain, bold date, percentage, and bold without a number
    // format. New ones are appended and so begin at index 4.
    const std::string styles =
        "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd\"/></numFmts>"
        "<fonts count=\"2\"><font/><font><b/></font></fonts><fills count=\"1\"><fill/></fills><borders count=\"1\"><border/></borders>"
        "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
        "<cellXfs count=\"4\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
        "<xf numFmtId=\"164\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
        "<xf numFmtId=\"10\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
        "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs>";
    // With a 1-row header and S = 1, both rows keep their places, so the styles can be looked up
    // under the source row numbers.
    const std::string rows = "<row r=\"1\"><c r=\"A1\" s=\"3\"><v>1</v></c></row>"
                             "<row r=\"2\"><c r=\"A2\" s=\"1\"><v>45000</v></c><c r=\"B2\" s=\"2\"><v>0.5</v></c>"
                             "<c r=\"C2\" s=\"1\"><v>45001</v></c><c r=\"D2\" s=\"2\"/></row>";
    test_support::write_zip(input, test_support::workbook_entries({{"S", rows, ""}}, 0, {}, styles));
    run(input, 1, 1);
    const auto sheet = test_support::read_new_sheet(output_of(input));
    // Bold without a number format carries nothing; the date and percentage get one new format each.
    EXPECT_EQ(sheet.styles.count(1), 0u);
    // A2 and C2 share source format 1 and so share new format 4, while B2 gets 5. Without that
    // sharing, C2 would have added a third.
    EXPECT_EQ(sheet.styles.at(2).at(1), "4");
    EXPECT_EQ(sheet.styles.at(2).at(2), "5");
    EXPECT_EQ(sheet.styles.at(2).at(3), "4");
    EXPECT_EQ(sheet.cells.at(2).count(4), 0u);  // formatting alone is no value
    const std::string out_styles = test_support::read_zip(output_of(input)).at("xl/styles.xml");
    // Four formats from the source and two new ones. The count attribute has to keep up with the
    // appended elements.
    EXPECT_NE(out_styles.find("<cellXfs count=\"6\">"), std::string::npos);
    // The new format takes only the number format: the source was bold through font 1, but the
    // copy refers to font 0.
    EXPECT_NE(out_styles.find("<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"),
              std::string::npos);
}

// Whether expat, which checks a part's bytes against its declared encoding, takes it as XML.
bool expat_accepts(const std::string& bytes)
{
    XML_Parser parser = XML_ParserCreate(nullptr);
    // XML_TRUE marks this as the final piece, so a document that is cut short is rejected instead
    // of waiting for more.
    const bool ok = XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return ok;
}

// Valid for ASCII only: every character becomes its own byte followed by a zero, so A gives 41 00.
// The two leading bytes are the little-endian byte order mark.
std::string utf16le(const std::string& ascii)
{
    std::string out = "\xFF\xFE";
    for (const char c : ascii) {
        out += c;
        // Appended as a character, because a string literal holding just a zero would count as
        // empty and add nothing.
        out += '\0';
    }
    return out;
}

TEST(Generate, PartsReadInUtf16AreWrittenBackDeclaredAsUtf8)
{
    TempDir dir;
    const auto input = dir.path() / "u.xlsx";
    auto entries = test_support::workbook_entries({{"S", test_support::numbered_rows(3, 1), ""}}, 0, {},
                                                  "<cellXfs count=\"1\"><xf numFmtId=\"0\"/></cellXfs>");
    const char* parts[] = {"[Content_Types].xml", "xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/styles.xml"};
    for (const char* part : parts) {
        std::string& xml = entries.at(part);
        // 16 is the length of the attribute with its quotes. This must happen before the
        // conversion, after which the search text would no longer be found in the bytes.
        xml.replace(xml.find("encoding=\"UTF-8\""), 16, "encoding=\"UTF-16\"");
        xml = utf16le(xml);
        // Makes sure that the input is well formed by the same measure that the output is held to,
        // so a later failure is not due to the test's own conversion.
        ASSERT_TRUE(expat_accepts(xml));
    }
    test_support::write_zip(input, entries);
    run(input, 1, 1);
    const auto out = test_support::read_zip(output_of(input));
    for (const char* part : {"[Content_Types].xml", "xl/workbook.xml", "xl/_rels/workbook.xml.rels"}) {
        SCOPED_TRACE(part);
        EXPECT_TRUE(expat_accepts(out.at(part)));
        // Searching backwards from position 0 can only match at the very start, so this also rules
        // out a byte order mark left in front of the declaration.
        EXPECT_EQ(out.at(part).rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
    }
    // The output rows come from source rows 1, 2, 1 and 3, so row 4 holds 301. The new sheet is
    // thus readable through the rewritten parts.
    EXPECT_EQ(test_support::read_new_sheet(output_of(input)).cells.at(4).at(1), "301");
}

TEST(Generate, CellFormatsInsideAlternateContentAreCounted)
{
    // As a Korean office suite writes it: the last formats only inside mc:AlternateContent.
    TempDir dir;
    const auto input = dir.path() / "ac.xlsx";
    // The same two formats go into both branches, of which a reader takes one. One direct format
    // and two from a branch give the declared count of 3.
    const std::string alternatives =
        "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/><xf numFmtId=\"14\" fontId=\"0\" fillId=\"0\" borderId=\"0\" applyNumberFormat=\"1\"/>";
    const std::string styles =
        "<fonts count=\"1\"><font/></fonts><fills count=\"1\"><fill/></fills><borders count=\"1\"><border/></borders>"
        "<cellXfs count=\"3\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
        "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
        "<mc:Choice xmlns:x14ac=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac\" Requires=\"x14ac\">" +
        alternatives + "</mc:Choice><mc:Fallback>" + alternatives + "</mc:Fallback></mc:AlternateContent></cellXfs>";
    const std::string rows = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"A2\" s=\"2\"><v>45000</v></c></row>";
    test_support::write_zip(input, test_support::workbook_entries({{"S", rows, ""}}, 0, {}, styles));
    run(input, 1, 1);
    // The next free index is 3. Counting both branches would give 5, and counting only the direct
    // child would give 1; either way the cell would point at the wrong format.
    EXPECT_EQ(test_support::read_new_sheet(output_of(input)).styles.at(2).at(1), "3");
    const std::string out_styles = test_support::read_zip(output_of(input)).at("xl/styles.xml");
    // The new format must follow the whole block. Inside a branch it would exist only for readers
    // that take that branch.
    EXPECT_NE(out_styles.find("</mc:AlternateContent><xf numFmtId=\"14\""), std::string::npos) << out_styles;
    EXPECT_NE(out_styles.find("<cellXfs count=\"4\">"), std::string::npos);
}

TEST(Generate, GeneralStaysGeneralWhenTheDefaultFormatShowsAnother)
{
    // The first cell format, which a cell without s takes, leaves its number format to its cell
    // style, a time format; LibreOffice shows that one. A copy of a General cell must say General.
    TempDir dir;
    const auto input = dir.path() / "g.xlsx";
    const std::string styles =
        "<fonts count=\"1\"><font/></fonts><fills count=\"1\"><fill/></fills><borders count=\"1\"><border/></borders>"
        "<cellStyleXfs count=\"1\"><xf numFmtId=\"21\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
        "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
        "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/></cellXfs>";
    const std::string rows = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"A2\" s=\"1\"><v>0</v></c></row>";
    test_support::write_zip(input, test_support::workbook_entries({{"S", rows, ""}}, 0, {}, styles));
    run(input, 1, 1);
    // Index 2 is a newly appended format. A copy without a style would fall back to format 0 and
    // through it to the time format, so General has to be stated here, unlike in the test with the
    // bold cell.
    EXPECT_EQ(test_support::read_new_sheet(output_of(input)).styles.at(2).at(1), "2");
    const std::string out_styles = test_support::read_zip(output_of(input)).at("xl/styles.xml");
    EXPECT_NE(out_styles.find("<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/></cellXfs>"),
              std::string::npos) << out_styles;
}

TEST(Generate, BinaryWorkbookIsNamed)
{
    TempDir dir;
    const auto input = dir.path() / "b.xlsx";
    auto entries = test_support::workbook_entries({{"S", "", ""}});
    std::string& rels = entries.at("_rels/.rels");
    // 15 is the length of the name being replaced. The XML workbook stays in the package, so the
    // program has to follow this relationship and not look for the usual part name.
    rels.replace(rels.find("xl/workbook.xml"), 15, "xl/workbook.bin");
    // The length is given because the bytes contain a zero, at which a plain C string would end
    // after two.
    entries["xl/workbook.bin"] = std::string("\x83\x01\x00\x80", 4);
    test_support::write_zip(input, entries);
    EXPECT_EQ(message_of([&] { run(input, 1, 1); }),
              "无法打开 " + input.string() + "：这是二进制格式的 Excel 工作簿（.xlsb），请先在 Excel 中另存为 .xlsx 工作簿。");
    EXPECT_FALSE(std::filesystem::exists(output_of(input)));
}

TEST(Generate, RelativePathWritesBesideTheInput)
{
    TempDir dir;
    test_support::write_zip(dir.path() / "pay.xlsx",
                            test_support::workbook_entries({{"S", test_support::numbered_rows(3, 1), ""}}));
    // The working directory belongs to the whole process. It is put back before the checks, and
    // the no-throw wrapper keeps an exception from skipping that step, which would leave later
    // tests in a folder about to be deleted.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    std::ostringstream log;
    std::filesystem::path written;
    EXPECT_NO_THROW(written = header_repeat::exe("pay.xlsx", 1, 1, log));
    std::filesystem::current_path(previous);
    // The returned path is the full one although the input was given as a bare name.
    EXPECT_EQ(written, output_of(dir.path() / "pay.xlsx"));
    EXPECT_TRUE(std::filesystem::exists(output_of(dir.path() / "pay.xlsx")));
    // The log also names the full folder. A sheet without merges adds no other lines.
    EXPECT_EQ(log.str(), dir.path().string() + " pay.xlsx\n");
}

TEST(Generate, FailedSaveLeavesNoFileAndKeepsEarlierOutput)
{
    TempDir dir;
    const auto input = dir.path() / "p.xlsx";
    test_support::write_zip(input, test_support::workbook_entries({{"S", test_support::numbered_rows(5, 2), ""}}));
    // A folder standing where the output goes makes the final rename fail after everything is written.
    std::filesystem::create_directory(output_of(input));
    EXPECT_NE(message_of([&] { run(input, 1, 1); }).find("无法保存"), std::string::npos);
    // This removes only an empty folder and throws otherwise, so it also shows that nothing was
    // put inside.
    std::filesystem::remove(output_of(input));
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename(), "p.xlsx") << "left behind: " << e.path();
}

struct SplitCase {
    const char* path;
    const char* directory;
    const char* name;
};
// A separator is dropped from the directory unless it is the root: D:/data/pay.xlsx gives D:/data,
// but /pay.xlsx keeps its slash. Both kinds of slash split the path on every platform and stay as
// they were written; with neither, the directory is empty.
constexpr SplitCase split_cases[] = {
    {"D:/data/pay.xlsx", "D:/data", "pay.xlsx"},
    {"D:\\data\\pay.xlsx", "D:\\data", "pay.xlsx"},
    {"D:\\pay.xlsx", "D:\\", "pay.xlsx"},
    {"/pay.xlsx", "/", "pay.xlsx"},
    {"pay.xlsx", "", "pay.xlsx"},
    {"/home/张三/工资表.xlsx", "/home/张三", "工资表.xlsx"},
};

TEST(Generate, OutputPathKeepsExtensionAndUsesSlash)
{
    for (const auto& c : split_cases) {
        SCOPED_TRACE(c.path);
        const auto split = header_repeat::output_path(c.path);
        EXPECT_EQ(split.directory, c.directory);
        EXPECT_EQ(split.name, c.name);
    }
}

}  // namespace
