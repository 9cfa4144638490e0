// One file per block: names, the folder written whole or not at all, and a person's file holding
// that person only. The files' contents are read back with libzip and pugixml here, and with
// openpyxl, poppler and zlib in tests/check/split_test.py.
#include "per_person/split.h"

#include "header_repeat/suggest.h"
#include "per_person/name_list.h"
#include "printing/sheet_pdf.h"
#include "support/memory_file_system.h"

#include "support/xlsx_builder.h"
#include "workbook/cell_ref.h"
#include "workbook/error.h"
#include "workbook/utf8_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using per_person::Format;

TEST(Split, SafeNames)
{
    struct Case {
        const char* given;
        const char* safe;
    };
    for (const Case c : {Case{"张三", "张三"}, Case{"a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
                         Case{"tab\there\x7f", "tab_here_"}, Case{"王五. . ", "王五"}, Case{"con", "_con"},
                         Case{"COM1.txt", "_COM1.txt"}, Case{"lpt9", "_lpt9"}, Case{"com0", "com0"},
                         Case{"console", "console"}, Case{" . ", ""}, Case{"", ""}})
        EXPECT_EQ(per_person::safe_name(c.given), c.safe) << c.given;
    std::string long_name;
    for (int i = 0; i < 100; ++i)
        long_name += "张";
    EXPECT_EQ(per_person::safe_name(long_name).size(), 80u * 3);
}

TEST(Split, FormatsAndTheNamesItWrites)
{
    EXPECT_EQ(per_person::parse_formats("pdf,png"), (std::vector<Format>{Format::pdf, Format::png}));
    EXPECT_EQ(per_person::parse_formats(" PNG, pdf ,png"), (std::vector<Format>{Format::png, Format::pdf}));
    for (const char* bad : {"", "doc", "pdf,", "pdf,,png"})
        EXPECT_THROW(per_person::parse_formats(bad), workbook::Error) << bad;
    try {
        per_person::parse_formats("pdf,docx");
    } catch (const workbook::Error& e) {
        EXPECT_STREQ(e.what(), "不认识的拆分格式“docx”，可选 xlsx、pdf、png。");
    }
    for (const char* ours : {"001_张三.pdf", "12.PNG", "7_a_b.xlsx"})
        EXPECT_TRUE(per_person::is_split_file_name(ours)) << ours;
    for (const char* theirs : {"notes.txt", "001张三.pdf", "_1.pdf", "1_张三.docx", "desktop.ini", "1"})
        EXPECT_FALSE(per_person::is_split_file_name(theirs)) << theirs;
    EXPECT_EQ(workbook::utf8_from_path(per_person::split_folder(fs::path("/d") / u8"工资表.xlsx").filename()),
              "工资表.xlsx每人一份");
}

// A pay list: a title merged over A1:C1, column names, then one person a row; `names` empty
// leaves that person's name cell out.
fs::path pay_list(const fs::path& folder, const std::vector<std::string>& names, const std::string& name_header = "姓名")
{
    std::string rows = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>工资条</t></is></c></row>"
                       "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>工号</t></is></c>"
                       "<c r=\"B2\" t=\"inlineStr\"><is><t>" + name_header + "</t></is></c>"
                       "<c r=\"C2\" t=\"inlineStr\"><is><t>实发</t></is></c></row>";
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string r = std::to_string(i + 3);
        rows += "<row r=\"" + r + "\"><c r=\"A" + r + "\"><v>" + std::to_string(1001 + i) + "</v></c>";
        if (!names[i].empty())
            rows += "<c r=\"B" + r + "\" t=\"inlineStr\"><is><t>" + names[i] + "</t></is></c>";
        rows += "<c r=\"C" + r + "\"><v>" + std::to_string(5000 + 111 * i) + "</v></c></row>";
    }
    const fs::path path = folder / u8"工资表.xlsx";
    test_support::write_zip(path, test_support::workbook_entries(
                                      {{"工资", rows, "<mergeCells count=\"1\"><mergeCell ref=\"A1:C1\"/></mergeCells>"}}));
    return path;
}

std::set<std::string> listing(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(workbook::utf8_from_path(entry.path().filename()));
    return names;
}

per_person::SplitResult run(const fs::path& workbook, int h, int s, const std::string& formats,
                       std::optional<std::string> column = std::nullopt, std::optional<std::string> pattern = std::nullopt,
                       std::vector<std::string> list_columns = {})
{
    per_person::SplitOptions options;
    options.formats = per_person::parse_formats(formats);
    options.name_column = std::move(column);
    options.file_name = std::move(pattern);
    options.list_columns = std::move(list_columns);
    return per_person::split(workbook::utf8_from_path(workbook), h, s, options);
}

std::string file_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The 名单's 文件 column, row by row, for lists without commas or quotes in it.
std::vector<std::string> listed_files(const fs::path& folder)
{
    std::vector<std::string> files;
    std::istringstream lines(file_text(folder / u8"名单.csv"));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        const std::size_t first = line.find(','), second = line.find(',', first + 1);
        files.push_back(line.substr(second + 1, line.find(',', second + 1) - second - 1));
    }
    return files;
}

TEST(Split, FileNamesFollowTheNameColumnOrAPattern)
{
    const std::vector<std::string> people = {"张三", "李四", "", "王/五", "李四", "赵六", "钱七", "Tom", "周九", "tom"};
    struct Case {
        const char* what;
        int h, s;
        std::optional<std::string> column, pattern;
        std::vector<std::string> files;  // of the pdf, in the blocks' order
    };
    const std::vector<Case> cases = {
        {"found by its header", 2, 1, {}, {},
         {"01_张三.pdf", "02_李四.pdf", "03.pdf", "04_王_五.pdf", "05_李四.pdf", "06_赵六.pdf", "07_钱七.pdf",
          "08_Tom.pdf", "09_周九.pdf", "10_tom.pdf"}},
        {"given as letters", 2, 3, "b", {}, {"1_张三.pdf", "2_王_五.pdf", "3_钱七.pdf", "4_tom.pdf"}},
        {"given as a header text", 2, 5, "工号", {}, {"1_1001.pdf", "2_1006.pdf"}},
        {"no header", 0, 4, {}, {}, {"1.pdf", "2.pdf", "3.pdf"}},
        {"a pattern of header texts and the number", 2, 3, {}, "{序号}_{工号}_{ 姓名 }",
         {"1_1001_张三.pdf", "2_1004_王_五.pdf", "3_1007_钱七.pdf", "4_1010_tom.pdf"}},
        {"a pattern's own text made safe", 2, 5, {}, "工资/{实发}.", {"工资_5000.pdf", "工资_5555.pdf"}},
        // Windows takes Tom and tom for one file.
        {"a name a pattern repeats gets the number", 2, 1, {}, "{姓名}",
         {"张三.pdf", "李四.pdf", "03.pdf", "王_五.pdf", "05_李四.pdf", "赵六.pdf", "钱七.pdf", "Tom.pdf", "周九.pdf",
          "10_tom.pdf"}},
        {"the same without the number", 2, 3, {}, "工资条", {"工资条.pdf", "2_工资条.pdf", "3_工资条.pdf", "4_工资条.pdf"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::TempDir dir;
        const fs::path book = pay_list(dir.path(), people);
        const per_person::SplitResult result = run(book, c.h, c.s, "pdf", c.column, c.pattern);
        EXPECT_EQ(result.blocks, static_cast<std::int64_t>(c.files.size()));
        EXPECT_EQ(result.files, result.blocks);
        std::set<std::string> wanted(c.files.begin(), c.files.end());
        wanted.insert("名单.csv");
        EXPECT_EQ(listing(result.folder), wanted);
        EXPECT_EQ(listed_files(result.folder), c.files);
        EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"工资表.xlsx", "工资表.xlsx每人一份"}));
    }
    test_support::TempDir dir;
    const per_person::SplitResult noted = run(pay_list(dir.path(), people), 2, 1, "png");
    EXPECT_EQ(noted.notes, (std::vector<std::string>{"第 3 块姓名为空，文件名只用序号", "第 5 块的姓名“李四”与前面的重复"}));
    const per_person::SplitResult renamed = run(pay_list(dir.path(), people), 2, 1, "png", {}, "{姓名}");
    EXPECT_EQ(renamed.notes, (std::vector<std::string>{"第 3 块姓名为空", "第 5 块的姓名“李四”与前面的重复",
                                                       "第 5 块的文件名“李四”与前面的重复，改用“05_李四”",
                                                       "第 10 块的文件名“tom”与前面的重复，改用“10_tom”"}));
}

// A column or pattern the header cannot fill is refused before anything is written, by the split
// and by its plan alike.
TEST(Split, PatternsAndColumnsTheHeaderLacksAreRefused)
{
    struct Case {
        const char* what;
        std::optional<std::string> column, pattern;
        std::vector<std::string> list_columns;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"an unknown name column", "籍贯", {}, {}, "找不到姓名列“籍贯”：表头里没有这段文字，它也不是列号（如 B）。"},
        {"an unknown header text in a pattern", {}, "{序号}_{部门}", {},
         "文件名格式里的“{部门}”在表头里找不到：表头里没有“部门”这段文字。请照表头的文字写，或用 {序号}。"},
        {"letters are no header text", {}, "{B}", {},
         "文件名格式里的“{B}”在表头里找不到：表头里没有“B”这段文字。请照表头的文字写，或用 {序号}。"},
        {"a brace left open", {}, "{序号}_{姓名", {}, "文件名格式“{序号}_{姓名”里的“{”没有配对的“}”。"},
        {"a brace never opened", {}, "姓名}", {},
         "文件名格式“姓名}”里有多余的“}”：表头里的文字要写在 { } 里，例如 {姓名}。"},
        {"empty braces", {}, "{ }_{姓名}", {}, "文件名格式“{ }_{姓名}”里的 { } 要写表头里的文字，例如 {姓名}。"},
        {"a blank pattern", {}, " ", {}, "文件名格式不能为空，例如 {序号}_{姓名}。"},
        {"an unknown list column", {}, {}, {"工号", "邮箱"}, "找不到名单列“邮箱”：表头里没有这段文字，它也不是列号（如 B）。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::TempDir dir;
        const fs::path book = pay_list(dir.path(), {"张三", "李四"});
        per_person::SplitOptions options;
        options.formats = {Format::pdf};
        options.name_column = c.column;
        options.file_name = c.pattern;
        options.list_columns = c.list_columns;
        for (const bool plan : {false, true}) {
            try {
                if (plan)
                    per_person::plan_split(workbook::utf8_from_path(book), 2, 1, options);
                else
                    per_person::split(workbook::utf8_from_path(book), 2, 1, options);
                ADD_FAILURE() << "taken by " << (plan ? "the plan" : "the split");
            } catch (const workbook::Error& e) {
                EXPECT_STREQ(e.what(), c.message);
            }
        }
        EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"工资表.xlsx"}));
    }
    EXPECT_EQ(per_person::parse_columns(" 工号,邮箱，C "), (std::vector<std::string>{"工号", "邮箱", "C"}));
    for (const char* bad : {"", "工号,", "工号,,邮箱", "，"})
        EXPECT_THROW(per_person::parse_columns(bad), workbook::Error) << bad;
}

// The list's bytes as Excel and WPS open them: a byte order mark, CRLF, fields with a comma, quote
// or line end quoted, and nothing a spreadsheet would run as a formula.
TEST(Split, TheListNamesEveryBlockAndItsProblems)
{
    test_support::TempDir dir;
    const fs::path book = pay_list(dir.path(), {"张三", "=1+1", "", "张三", "李,\"四\"", "王\n五"});
    const per_person::SplitResult result = run(book, 2, 1, "pdf,png", {}, {}, {"工号", "b", "实发"});
    EXPECT_EQ(file_text(result.folder / u8"名单.csv"),
              "\xEF\xBB\xBF序号,姓名,文件,工号,姓名,实发,问题\r\n"
              "1,张三,1_张三.pdf；1_张三.png,1001,张三,5000,重名\r\n"
              "2,'=1+1,2_=1+1.pdf；2_=1+1.png,1002,'=1+1,5111,\r\n"
              "3,,3.pdf；3.png,1003,,5222,空名\r\n"
              "4,张三,4_张三.pdf；4_张三.png,1004,张三,5333,重名\r\n"
              "5,\"李,_四_\",\"5_李,_四_.pdf；5_李,_四_.png\",1005,\"李,\"\"四\"\"\",5444,\r\n"
              "6,王_五,6_王_五.pdf；6_王_五.png,1006,\"王\n五\",5555,\r\n");

    // The name column's header heads its column; a renamed block says so.
    const fs::path other = pay_list(dir.path(), {"张三", "张三", ""}, "员工姓名");
    const per_person::SplitResult patterned = run(other, 2, 1, "xlsx", {}, "{员工姓名}");
    EXPECT_EQ(file_text(patterned.folder / u8"名单.csv"),
              "\xEF\xBB\xBF序号,员工姓名,文件,问题\r\n"
              "1,张三,张三.xlsx,重名\r\n"
              "2,张三,2_张三.xlsx,重名；文件名重复\r\n"
              "3,,3.xlsx,空名\r\n");

    // Without a name column no block lacks a name.
    const per_person::SplitResult nameless = run(other, 0, 2, "png");
    EXPECT_EQ(file_text(nameless.folder / u8"名单.csv"), "\xEF\xBB\xBF序号,姓名,文件,问题\r\n1,,1.png,\r\n2,,2.png,\r\n3,,3.png,\r\n");
}

TEST(Split, ListedFilesAreReadBackAsWritten)
{
    per_person::NameList list("姓名", {"工号"}, true);
    list.add(1, "甲；乙", {"甲；乙.pdf", "甲；乙.png"}, {"1"}, false);
    list.add(2, "=x", {"=x.pdf", "=x.png"}, {"2"}, false);
    list.add(3, "'=y", {"'=y.pdf"}, {"3"}, false);
    list.add(4, "a,\"b\"", {"a,_b_.pdf"}, {"4"}, false);
    const per_person::ListedFiles listed(list.bytes());
    for (const char* ours : {"甲；乙.pdf", "甲；乙.png", "=x.pdf", "=x.png", "'=y.pdf", "a,_b_.pdf"})
        EXPECT_TRUE(listed.holds(ours)) << ours;
    for (const char* theirs : {"甲", "乙.pdf", "x.pdf", "'=x.pdf", "甲；乙.pdf；甲；乙.png", "1", "姓名"})
        EXPECT_FALSE(listed.holds(theirs)) << theirs;
    // Saved again in another shape or encoding, a list names nothing.
    EXPECT_FALSE(per_person::ListedFiles(list.bytes().substr(3)).holds("=x.pdf"));
    EXPECT_FALSE(per_person::ListedFiles("\xEF\xBB\xBF序号,姓名\r\n1,=x.pdf\r\n").holds("=x.pdf"));
}

// Another person's name or pay in any part of a person's xlsx.
std::vector<std::string> strangers_in(const fs::path& xlsx, const std::vector<std::string>& others)
{
    std::vector<std::string> found;
    for (const auto& [name, bytes] : test_support::read_zip(xlsx))
        for (const std::string& other : others)
            if (bytes.find(other) != std::string::npos)
                found.push_back(name + ": " + other);
    return found;
}

TEST(Split, EachXlsxHoldsItsBlockAlone)
{
    test_support::TempDir dir;
    const std::vector<std::string> people = {"张三", "李四", "王五"};
    const per_person::SplitResult result = run(pay_list(dir.path(), people), 2, 1, "xlsx");
    for (std::size_t i = 0; i < people.size(); ++i) {
        const fs::path file = result.folder / workbook::path_from_utf8(std::to_string(i + 1) + "_" + people[i] + ".xlsx");
        const test_support::NewSheet sheet = test_support::read_new_sheet(file, "工资");
        EXPECT_EQ(sheet.cells.at(1).at(1), "工资条");
        EXPECT_EQ(sheet.cells.at(3).at(2), people[i]);
        EXPECT_EQ(sheet.cells.at(3).at(3), std::to_string(5000 + 111 * i));
        EXPECT_EQ(sheet.cells.size(), 3u);
        EXPECT_EQ(sheet.merges, (std::vector<std::string>{"A1:C1"}));
        std::vector<std::string> others;
        for (std::size_t j = 0; j < people.size(); ++j)
            if (j != i)
                others.insert(others.end(), {people[j], std::to_string(5000 + 111 * j), std::to_string(1001 + j)});
        EXPECT_EQ(strangers_in(file, others), std::vector<std::string>());
    }
}

// Fails every file created after the first `allowed`, as a full disk would; files are made on
// several threads at once.
class FailingDisk : public workbook::FileSystem {
public:
    explicit FailingDisk(int allowed) : allowed_(allowed) {}
    std::unique_ptr<workbook::InputFile> open(const fs::path& path) override { return workbook::disk().open(path); }
    std::unique_ptr<workbook::OutputFile> create(const fs::path& target) override
    {
        if (allowed_-- <= 0)
            throw workbook::FileError{workbook::FileFault::no_space, "disk full"};
        return workbook::disk().create(target);
    }

private:
    std::atomic<int> allowed_;
};

TEST(Split, TheFolderIsReplacedWholeOrNotAtAll)
{
    test_support::TempDir dir;
    const fs::path book = pay_list(dir.path(), {"张三", "李四", "王五"});
    const fs::path folder = per_person::split_folder(book);
    run(book, 2, 1, "pdf,png");
    EXPECT_EQ(listing(folder), (std::set<std::string>{"1_张三.pdf", "1_张三.png", "2_李四.pdf", "2_李四.png",
                                                      "3_王五.pdf", "3_王五.png", "名单.csv"}));

    // An earlier split is replaced, not added to.
    run(book, 2, 3, "xlsx");
    EXPECT_EQ(listing(folder), (std::set<std::string>{"1_张三.xlsx", "名单.csv"}));

    // A failing write leaves the earlier folder as it was, and no temporary folder.
    per_person::SplitOptions options;
    options.formats = {Format::pdf, Format::png};
    FailingDisk full(3);
    EXPECT_THROW(per_person::split(workbook::utf8_from_path(book), 2, 1, options, full), workbook::Error);
    EXPECT_EQ(listing(folder), (std::set<std::string>{"1_张三.xlsx", "名单.csv"}));
    EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"工资表.xlsx", "工资表.xlsx每人一份"}));

    // A folder holding something a split did not write is refused and left alone.
    std::ofstream(folder / u8"备注.txt") << "mine";
    try {
        run(book, 2, 1, "pdf");
        ADD_FAILURE() << "a folder with a foreign file was replaced";
    } catch (const workbook::Error& e) {
        EXPECT_NE(std::string(e.what()).find("里有不是拆分生成的文件（备注.txt）"), std::string::npos) << e.what();
    }
    EXPECT_EQ(listing(folder), (std::set<std::string>{"1_张三.xlsx", "备注.txt", "名单.csv"}));
    EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"工资表.xlsx", "工资表.xlsx每人一份"}));

    // So is a folder of the name the earlier split moves aside to, which the user's own files hold.
    fs::remove(folder / u8"备注.txt");
    const fs::path aside = dir.path() / u8"工资表.xlsx每人一份.old";
    fs::create_directory(aside);
    std::ofstream(aside / u8"备注.txt") << "mine";
    EXPECT_THROW(run(book, 2, 1, "pdf"), workbook::Error);
    EXPECT_EQ(listing(aside), (std::set<std::string>{"备注.txt"}));
    EXPECT_EQ(listing(folder), (std::set<std::string>{"1_张三.xlsx", "名单.csv"}));
}

// Files named by a pattern are the split's own by its 名单: a later split replaces them whole, and
// still refuses a folder holding a file the list does not name. The list goes through the same
// seam as the files, so a failure writing it leaves the earlier folder as it was.
TEST(Split, AFolderNamedByAPatternIsReplacedWhole)
{
    test_support::TempDir dir;
    const fs::path book = pay_list(dir.path(), {"张三", "李四"});
    const fs::path folder = per_person::split_folder(book);
    run(book, 2, 1, "pdf,xlsx", {}, "{姓名}_{工号}");
    const std::set<std::string> patterned{"张三_1001.pdf", "张三_1001.xlsx", "李四_1002.pdf", "李四_1002.xlsx", "名单.csv"};
    EXPECT_EQ(listing(folder), patterned);
    run(book, 2, 1, "png");
    EXPECT_EQ(listing(folder), (std::set<std::string>{"1_张三.png", "2_李四.png", "名单.csv"}));

    run(book, 2, 1, "pdf,xlsx", {}, "{姓名}_{工号}");
    std::ofstream(folder / u8"张三_9999.pdf") << "mine";
    try {
        run(book, 2, 1, "pdf");
        ADD_FAILURE() << "a folder with a file its list does not name was replaced";
    } catch (const workbook::Error& e) {
        EXPECT_NE(std::string(e.what()).find("里有不是拆分生成的文件（张三_9999.pdf）"), std::string::npos) << e.what();
    }
    fs::remove(folder / u8"张三_9999.pdf");

    per_person::SplitOptions options;
    options.formats = {Format::png};
    FailingDisk list_fails(2);  // the two pictures, then not the list
    try {
        per_person::split(workbook::utf8_from_path(book), 2, 1, options, list_fails);
        ADD_FAILURE() << "the list's failure was not reported";
    } catch (const workbook::Error& e) {
        EXPECT_NE(std::string(e.what()).find("名单.csv：磁盘空间不足。"), std::string::npos) << e.what();
    }
    EXPECT_EQ(listing(folder), patterned);
    EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"工资表.xlsx", "工资表.xlsx每人一份"}));

    // What a run stopped by force left: its temporary folder, filled before its list, is known by
    // the files' formats.
    const auto leftover = [&dir](const std::string& name, const std::string& file) {
        const fs::path path = dir.path() / workbook::path_from_utf8(name);
        fs::create_directory(path);
        std::ofstream(path / workbook::path_from_utf8(file)) << "x";
    };
    leftover("工资表.xlsx每人一份.tmp0", "张三_1001.pdf");
    leftover("工资表.xlsx每人一份.tmp1", "张三_1001.txt");
    run(book, 2, 1, "pdf");
    EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"工资表.xlsx", "工资表.xlsx每人一份", "工资表.xlsx每人一份.tmp1"}));
}

// Rows that hold formats only are nobody's: the split, its files and the new sheet's PDF count the
// blocks the generation counts, wherever such rows lie.
TEST(Split, BlocksAreTheOnesTheGenerationCounts)
{
    const std::string styles = "<fills count=\"3\"><fill><patternFill patternType=\"none\"/></fill>"
                               "<fill><patternFill patternType=\"gray125\"/></fill>"
                               "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFFFFF00\"/></patternFill></fill></fills>"
                               "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
                               "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"2\" borderId=\"0\" applyFill=\"1\"/></cellXfs>";
    const auto people = [](int count) {
        std::string rows = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>姓名</t></is></c>"
                           "<c r=\"B1\" t=\"inlineStr\"><is><t>实发</t></is></c></row>";
        for (int i = 0; i < count; ++i) {
            const std::string r = std::to_string(i + 2);
            rows += "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"inlineStr\"><is><t>人" + std::to_string(i + 1) +
                    "</t></is></c><c r=\"B" + r + "\"><v>" + std::to_string(100 * (i + 1)) + "</v></c></row>";
        }
        return rows;
    };
    const auto formatted_rows = [](int first, int last) {
        std::string rows;
        for (int r = first; r <= last; ++r)
            rows += "<row r=\"" + std::to_string(r) + "\" ht=\"30\" customHeight=\"1\"><c r=\"A" + std::to_string(r) +
                    "\" s=\"1\"/><c r=\"B" + std::to_string(r) + "\" s=\"1\"/></row>";
        return rows;
    };
    struct Case {
        const char* what;
        std::string rows;
        int h, s;
        std::int64_t blocks;
    };
    const std::vector<Case> cases = {
        {"a formatted cell blocks below the data", people(3) + formatted_rows(10, 10), 1, 1, 3},
        {"the same with a larger block", people(3) + formatted_rows(10, 10), 1, 2, 2},
        {"the same far below", people(3) + formatted_rows(200, 200), 1, 7, 1},
        {"formatted empty rows below the data", people(5) + formatted_rows(7, 9), 1, 1, 5},
        {"a formatted row inside the last block", people(5) + formatted_rows(7, 7), 1, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::TempDir dir;
        const fs::path book = dir.path() / u8"工资表.xlsx";
        test_support::write_zip(book, test_support::workbook_entries({{"工资", c.rows, ""}}, 0, {}, styles));
        const std::string path = workbook::utf8_from_path(book);
        const auto counted = header_repeat::summarize(c.h, c.s, {}, header_repeat::survey_sheet(path, std::nullopt).last_row);
        ASSERT_TRUE(counted);
        EXPECT_EQ(counted->blocks, c.blocks);

        const per_person::SplitResult result = run(book, c.h, c.s, "xlsx,pdf,png");
        EXPECT_EQ(result.blocks, c.blocks);
        EXPECT_EQ(result.files, 3 * c.blocks);
        EXPECT_EQ(listing(result.folder).size(), static_cast<std::size_t>(3 * c.blocks + 1));
        EXPECT_EQ(per_person::plan_split(path, c.h, c.s, {}).blocks, c.blocks);

        // A page a block: the PDF has as many pages as the generation has blocks.
        header_repeat::Options options;
        options.keep_format = true;
        options.page_break = true;
        std::ostringstream log;
        EXPECT_EQ(printing::exe_with_pdf(path, c.h, c.s, log, options).second.pages, c.blocks);
    }
}

// What a split meets on the disk is told in our own words, never the system's.
TEST(Split, FolderFaultsAreToldInChinese)
{
    // Faults injected into the folder operations of the real disk.
    class FaultyFolders : public workbook::FileSystem {
    public:
        std::optional<workbook::FileFault> create_fault, rename_fault;
        std::unique_ptr<workbook::InputFile> open(const fs::path& path) override { return workbook::disk().open(path); }
        std::unique_ptr<workbook::OutputFile> create(const fs::path& target) override { return workbook::disk().create(target); }
        std::unique_ptr<workbook::OutputFile> create_in_new_folder(const fs::path& target) override
        {
            return workbook::disk().create_in_new_folder(target);
        }
        std::unique_ptr<workbook::HeldFolder> create_folder(const fs::path& path) override
        {
            if (create_fault)
                throw workbook::FileError{*create_fault, "磁盘是只读的，错误码 30"};
            return workbook::disk().create_folder(path);
        }
        void rename(const fs::path& from, const fs::path& to) override
        {
            if (rename_fault && fs::exists(from))
                throw workbook::FileError{*rename_fault, "文件夹不是空的，错误码 39"};
            workbook::disk().rename(from, to);
        }
    };
    struct Case {
        const char* what;
        std::optional<workbook::FileFault> create_fault, rename_fault;
        bool earlier;  // a folder of an earlier split is there
        const char* message;
    };
    const std::vector<Case> cases = {
        {"read-only folder", workbook::FileFault::denied, {}, false,
         "无法在 {dir} 里建立临时文件夹：没有在这个文件夹中写入的权限（文件夹可能是只读的）。"},
        {"full disk", workbook::FileFault::no_space, {}, false, "无法在 {dir} 里建立临时文件夹：磁盘空间不足。"},
        {"the earlier folder cannot be moved", {}, workbook::FileFault::other, true,
         "无法替换文件夹 {folder}：写入时出错（文件夹不是空的，错误码 39）（它可能正被别的程序使用）。"},
        {"the new folder cannot be named", {}, workbook::FileFault::denied, false,
         "无法建立文件夹 {folder}：没有在这个文件夹中写入的权限（文件夹可能是只读的）。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::TempDir dir;
        const fs::path book = pay_list(dir.path(), {"张三", "李四"});
        const fs::path folder = per_person::split_folder(book);
        if (c.earlier)
            run(book, 2, 2, "xlsx");
        FaultyFolders faulty;
        faulty.create_fault = c.create_fault;
        faulty.rename_fault = c.rename_fault;
        per_person::SplitOptions options;
        options.formats = {Format::xlsx};
        std::string message = c.message;
        for (const auto& [key, path] : {std::pair{std::string("{dir}"), dir.path()}, std::pair{std::string("{folder}"), folder}})
            if (const auto at = message.find(key); at != std::string::npos)
                message.replace(at, key.size(), workbook::display_path(path));
        try {
            per_person::split(workbook::utf8_from_path(book), 2, 1, options, faulty);
            ADD_FAILURE() << "the fault was not reported";
        } catch (const workbook::Error& e) {
            EXPECT_EQ(e.what(), message);
        }
        EXPECT_EQ(listing(dir.path()), c.earlier ? (std::set<std::string>{"工资表.xlsx", "工资表.xlsx每人一份"})
                                                 : (std::set<std::string>{"工资表.xlsx"}));
        if (c.earlier) {
            EXPECT_EQ(listing(folder), (std::set<std::string>{"1_张三.xlsx", "名单.csv"}));
        }
    }
}

// A run stopped by force leaves its temporary folder and files; the next run on the same output
// removes them, but never a temporary that a run still going holds, nor anything not its own.
TEST(Split, LeftoversOfStoppedRunsAreRemovedByTheNext)
{
    test_support::TempDir dir;
    const fs::path book = pay_list(dir.path(), {"张三", "李四"});
    const fs::path folder = per_person::split_folder(book);
    const auto in_dir = [&dir](const std::string& name) { return dir.path() / workbook::path_from_utf8(name); };
    const auto make_folder = [](const fs::path& path, const std::string& file) {
        fs::create_directory(path);
        std::ofstream(path / workbook::path_from_utf8(file)) << "x";
    };
    make_folder(in_dir("工资表.xlsx每人一份.tmp0"), "1_张三.pdf");
    make_folder(in_dir("工资表.xlsx每人一份.old"), "2_李四.xlsx");
    make_folder(in_dir("工资表.xlsx每人一份.tmp7"), "备注.txt");  // not what a split writes: left alone
    const fs::path running = in_dir("工资表.xlsx每人一份.tmp1");
    const std::unique_ptr<workbook::HeldFolder> held = workbook::disk().create_folder(running);
    ASSERT_TRUE(held);
    std::ofstream(running / workbook::path_from_utf8("1_张三.xlsx")) << "being written";

    const fs::path output = in_dir("工资表.xlsx修改后.xlsx");
    const fs::path stopped_file = in_dir(".工资表.xlsx修改后.xlsx.123456.tmp");
    const fs::path unlike = in_dir(".工资表.xlsx修改后.xlsx.12a.tmp");
    std::ofstream(stopped_file) << "half a workbook";
    std::ofstream(unlike) << "someone else's";
    {
        // A temporary still being written by a run that is going on: the generation leaves it alone.
        const auto writing = workbook::disk().create(output);
        run(book, 2, 1, "xlsx");
        std::ostringstream log;
        header_repeat::exe(workbook::utf8_from_path(book), 2, 1, log);
        std::size_t temporaries = 0;
        for (const std::string& name : listing(dir.path()))
            temporaries += name.starts_with(".工资表.xlsx修改后.xlsx.") ? 1 : 0;
        EXPECT_EQ(temporaries, 2u);  // the one being written, and the one not named as ours
    }
    EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"工资表.xlsx", "工资表.xlsx每人一份", "工资表.xlsx每人一份.tmp1",
                                                          "工资表.xlsx每人一份.tmp7", "工资表.xlsx修改后.xlsx",
                                                          ".工资表.xlsx修改后.xlsx.12a.tmp"}));
    EXPECT_EQ(listing(folder), (std::set<std::string>{"1_张三.xlsx", "2_李四.xlsx", "名单.csv"}));
    EXPECT_EQ(listing(running), (std::set<std::string>{"1_张三.xlsx"}));
}

// The width and height of a PNG, from its header.
std::pair<std::uint32_t, std::uint32_t> png_size(const fs::path& png)
{
    std::ifstream in(png, std::ios::binary);
    std::string head(24, '\0');
    in.read(head.data(), 24);
    const auto number = [&head](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = at; i < at + 4; ++i)
            value = value << 8 | static_cast<unsigned char>(head[i]);
        return value;
    };
    EXPECT_EQ(head.substr(12, 4), "IHDR");
    return {number(16), number(20)};
}

// A block taller or wider than a picture holds still gets its picture, smaller and said so, and
// the other formats are written as usual.
TEST(Split, TallAndWideBlocksStillMakePictures)
{
    test_support::TempDir dir;
    std::vector<std::string> people;
    for (int i = 0; i < 1500; ++i)
        people.push_back("人" + std::to_string(i));
    const per_person::SplitResult tall = run(pay_list(dir.path(), people), 2, 1500, "xlsx,pdf,png");
    EXPECT_EQ(tall.files, 3);
    ASSERT_EQ(tall.notes.size(), 1u);
    EXPECT_TRUE(tall.notes[0].starts_with("第 1 块有 1,502 行，太长，图片缩小到通常大小的 ")) << tall.notes[0];
    EXPECT_TRUE(tall.notes[0].ends_with("%（一张图片最高 16,384 像素）")) << tall.notes[0];
    const auto [tall_width, tall_height] = png_size(tall.folder / workbook::path_from_utf8("1_人0.png"));
    EXPECT_LE(tall_height, 16384u);
    EXPECT_GT(tall_height, 16000u);
    EXPECT_LT(tall_width, 4000u);

    // As wide as 4,000 pixels never holds at twice the size: narrowed to exactly that, and no note.
    std::string header, row;
    for (int c = 1; c <= 40; ++c) {
        const std::string col = workbook::column_letters(c);
        header += "<c r=\"" + col + "1\" t=\"inlineStr\"><is><t>项目" + std::to_string(c) + "</t></is></c>";
        row += "<c r=\"" + col + "2\"><v>" + std::to_string(1000 + c) + "</v></c>";
    }
    const fs::path wide = dir.path() / workbook::path_from_utf8("宽表.xlsx");
    test_support::write_zip(wide, test_support::workbook_entries(
                                      {{"工资", "<row r=\"1\">" + header + "</row><row r=\"2\">" + row + "</row>", ""}}));
    const per_person::SplitResult narrowed = run(wide, 1, 1, "png");
    EXPECT_EQ(narrowed.notes, std::vector<std::string>());
    EXPECT_EQ(png_size(narrowed.folder / workbook::path_from_utf8("1.png")).first, 4000u);
}

TEST(Split, RowsOutOfOrderAreReadAgainAndWrittenOnce)
{
    test_support::TempDir dir;
    const std::string rows = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>姓名</t></is></c></row>"
                             "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t>李四</t></is></c></row>"
                             "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>张三</t></is></c></row>";
    const fs::path book = dir.path() / u8"工资表.xlsx";
    test_support::write_zip(book, test_support::workbook_entries({{"工资", rows, ""}}));
    const per_person::SplitResult result = run(book, 1, 1, "xlsx");
    EXPECT_EQ(result.files, 2);
    EXPECT_EQ(listing(result.folder), (std::set<std::string>{"1_张三.xlsx", "2_李四.xlsx", "名单.csv"}));
    EXPECT_EQ(test_support::read_new_sheet(result.folder / u8"2_李四.xlsx", "工资").cells.at(2).at(1), "李四");
}

TEST(Split, SameInputGivesTheSameBytes)
{
    test_support::TempDir dir;
    const fs::path book = pay_list(dir.path(), {"张三", "李四"});
    const fs::path folder = per_person::split_folder(book);
    run(book, 2, 1, "xlsx,pdf,png");
    const auto bytes = [&](const std::string& name) {
        std::ifstream in(folder / workbook::path_from_utf8(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    std::map<std::string, std::string> before;
    for (const std::string& name : listing(folder))
        before[name] = bytes(name);
    run(book, 2, 1, "xlsx,pdf,png");
    for (const auto& [name, content] : before)
        EXPECT_EQ(bytes(name), content) << name;
}

}  // namespace
