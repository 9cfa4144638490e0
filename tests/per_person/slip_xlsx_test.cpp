// slip_xlsx_test.cpp: a person's workbook is a sound zip that an independent reader opens with the
// right values, and writing many of them at once from several threads gives each its own bytes.
#include "per_person/slip_xlsx.h"

#include "support/xlsx_builder.h"
#include "workbook/cell_ref.h"
#include "workbook/workbook.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

constexpr char money_styles[] =
    "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"#,##0.00\"/></numFmts>"
    "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
    "<fills count=\"1\"><fill><patternFill patternType=\"none\"/></fill></fills>"
    "<borders count=\"1\"><border/></borders>"
    "<cellStyleXfs count=\"1\"><xf/></cellStyleXfs>"
    "<cellXfs count=\"2\"><xf/><xf numFmtId=\"164\" applyNumberFormat=\"1\"/></cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>";

std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What Python's zipfile and openpyxl make of `xlsx`: the first damaged entry testzip() finds
// (None when every CRC is right), the entries, and every value and number format.
std::string independent_reading(const fs::path& xlsx, const fs::path& work)
{
    const fs::path script = work / "read.py", out = work / "read.txt", err = work / "read.err";
    std::ofstream(script) << R"(import sys, zipfile, openpyxl
with zipfile.ZipFile(sys.argv[1]) as z:
    print("testzip", z.testzip())
    print(*z.namelist())
ws = openpyxl.load_workbook(sys.argv[1]).active
print("title", ws.title, "merges", [str(r) for r in ws.merged_cells.ranges])
for row in ws.iter_rows():
    for c in row:
        if c.value is not None:
            print(c.coordinate, repr(c.value), c.number_format)
)";
    const std::string command = "/usr/bin/python3 '" + script.string() + "' '" + xlsx.string() + "' > '" +
                                out.string() + "' 2> '" + err.string() + "'";
    const int status = std::system(command.c_str());
    return slurp(out) + (status == 0 ? "" : "exit " + std::to_string(status) + ": " + slurp(err));
}

struct Source {
    fs::path path;
    std::unique_ptr<workbook::Workbook> book;
    std::vector<workbook::SheetData> sheets;
};

// A pay list whose sheets become one slip each.
Source pay_list(const fs::path& dir, const std::vector<test_support::SheetSpec>& sheets)
{
    Source s;
    s.path = dir / "工资表.xlsx";
    test_support::write_zip(s.path, test_support::workbook_entries(sheets, 0, {}, money_styles));
    s.book = std::make_unique<workbook::Workbook>(s.path);
    for (const workbook::Sheet& sheet : s.book->sheets())
        s.sheets.push_back(s.book->read(sheet));
    return s;
}

const test_support::SheetSpec slip_rows = {
    "工资",
    "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>2026年12月工资条</t></is></c></row>"
    "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>姓名</t></is></c><c r=\"B2\" t=\"inlineStr\"><is><t>实发</t></is></c></row>"
    "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t>张伟 &amp; 李娜</t></is></c><c r=\"B3\" s=\"1\"><v>6137.5</v></c></row>",
    ""};

TEST(SlipXlsx, AnIndependentReaderFindsEveryCrcRightAndTheValues)
{
#ifdef _WIN32
    GTEST_SKIP() << "Python's readers are not run under wine";
#endif
    test_support::TempDir dir;
    Source source = pay_list(dir.path(), {slip_rows});
    const per_person::SlipPackage package(*source.book, source.book->active_sheet());
    const fs::path target = dir.path() / "1_张伟.xlsx";
    package.write(workbook::disk(), target, source.sheets[0], {workbook::make_range(1, 1, 1, 2)}, {});
    EXPECT_EQ(independent_reading(target, dir.path()),
              "testzip None\n"
              "[Content_Types].xml _rels/.rels xl/workbook.xml xl/_rels/workbook.xml.rels "
              "xl/worksheets/sheet1.xml xl/styles.xml\n"
              "title 工资 merges ['A1:B1']\n"
              "A1 '2026年12月工资条' General\n"
              "A2 '姓名' General\n"
              "B2 '实发' General\n"
              "A3 '张伟 & 李娜' General\n"
              "B3 6137.5 #,##0.00\n");
}

// Each thread writes slips of its own rows with the one shared package, a large one among them
// (deflated on every core), as the split will do on every core; each file must hold exactly the
// bytes the same slip gets when written alone.
TEST(SlipXlsx, SlipsWrittenFromManyThreadsAtOnceKeepTheirOwnBytes)
{
    test_support::TempDir dir;
    std::vector<test_support::SheetSpec> sheets = {slip_rows};
    for (int i = 1; i < 8; ++i)
        sheets.push_back({"S" + std::to_string(i), test_support::numbered_rows(i == 4 ? 30000 : 3 + i, 1 + i), ""});
    Source source = pay_list(dir.path(), sheets);
    const per_person::SlipPackage package(*source.book, source.book->active_sheet());
    const std::vector<workbook::CellRange> merges = {workbook::make_range(1, 1, 1, 2)};

    fs::create_directory(dir.path() / "alone");
    std::vector<std::string> alone;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const fs::path target = dir.path() / "alone" / (std::to_string(i) + ".xlsx");
        package.write(workbook::disk(), target, source.sheets[i], merges, {});
        alone.push_back(slurp(target));
    }
    constexpr int rounds = 5;
    fs::create_directory(dir.path() / "together");
    std::vector<std::thread> threads;
    std::vector<std::string> failures(sheets.size());
    for (std::size_t i = 0; i < sheets.size(); ++i)
        threads.emplace_back([&, i] {
            try {
                for (int r = 0; r < rounds; ++r)
                    package.write(workbook::disk(),
                                  dir.path() / "together" / (std::to_string(i) + "_" + std::to_string(r) + ".xlsx"),
                                  source.sheets[i], merges, {});
            } catch (const std::exception& e) {
                failures[i] = e.what();
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures, std::vector<std::string>(sheets.size()));
    EXPECT_GT(alone[4].size(), 100'000u) << "the large slip should span several pieces";
    for (std::size_t i = 0; i < sheets.size(); ++i)
        for (int r = 0; r < rounds; ++r)
            EXPECT_EQ(slurp(dir.path() / "together" / (std::to_string(i) + "_" + std::to_string(r) + ".xlsx")),
                      alone[i])
                << "slip " << i << ", round " << r;
}

}  // namespace
