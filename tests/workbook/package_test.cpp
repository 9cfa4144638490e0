// package_test.cpp: saving copies untouched entries as they were and never leaves a partial file.
#include "support/xlsx_builder.h"
#include "workbook/error.h"
#include "workbook/workbook.h"
#include "workbook/worksheet_writer.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>

namespace {

using test_support::TempDir;

std::string slurp(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Package, UntouchedEntriesAreCopiedRawAndStoredOnesStayStored)
{
    TempDir dir;
    const auto input = dir.path() / "in.xlsx";
    auto entries = test_support::workbook_entries({{"S", test_support::numbered_rows(3, 3), ""}});
    entries["xl/media/image1.png"] = std::string(5000, 'p');
    test_support::write_zip(input, entries);
    {
        // Store the image uncompressed, as writers do with already-compressed media.
        zip_t* z = zip_open(input.string().c_str(), 0, nullptr);
        zip_set_file_compression(z, static_cast<zip_uint64_t>(zip_name_locate(z, "xl/media/image1.png", 0)), ZIP_CM_STORE, 0);
        ASSERT_EQ(zip_close(z), 0);
    }
    const std::string before = slurp(input);

    workbook::Workbook book(input);
    const auto source = book.active_sheet();
    book.add_sheet("添加表头", source);
    workbook::WorksheetWriter writer({}, 1);
    workbook::DeflatedEntry sheet = writer.finish(0, 0, {}, {});
    const auto target = dir.path() / "out.xlsx";
    book.save_as(target, sheet);
    EXPECT_EQ(slurp(input), before);

    zip_t* in = zip_open(input.string().c_str(), ZIP_RDONLY, nullptr);
    zip_t* out = zip_open(target.string().c_str(), ZIP_RDONLY, nullptr);
    ASSERT_TRUE(in && out);
    EXPECT_EQ(zip_get_num_entries(out, 0), zip_get_num_entries(in, 0) + 1);
    for (const char* name : {"xl/worksheets/sheet1.xml", "_rels/.rels", "xl/media/image1.png"}) {
        SCOPED_TRACE(name);
        zip_stat_t a, b;
        ASSERT_EQ(zip_stat(in, name, 0, &a), 0);
        ASSERT_EQ(zip_stat(out, name, 0, &b), 0);
        EXPECT_EQ(a.crc, b.crc);
        EXPECT_EQ(a.comp_method, b.comp_method);
        EXPECT_EQ(a.comp_size, b.comp_size);
    }
    zip_discard(in);
    zip_discard(out);
}

TEST(Package, OpenRefusesWhatIsNoWorkbook)
{
    TempDir dir;
    const auto p = dir.path() / "x.xlsx";
    test_support::write_zip(p, {{"readme.txt", "hello"}});
    try {
        workbook::Workbook book(p);
        FAIL() << "no error";
    } catch (const workbook::Error& e) {
        EXPECT_EQ(std::string(e.what()), "无法打开 " + p.string() + "：这个 zip 文件不是 xlsx 工作簿（找不到工作簿部件）。");
    }
}

TEST(Package, PartNamesMatchIgnoringCaseAndBackslashes)
{
    TempDir dir;
    auto entries = test_support::workbook_entries({{"S", test_support::numbered_rows(2, 1), ""}});
    auto sheet = entries.extract("xl/worksheets/sheet1.xml");
    sheet.key() = "xl\\Worksheets\\Sheet1.xml";
    entries.insert(std::move(sheet));
    const auto p = dir.path() / "b.xlsx";
    test_support::write_zip(p, entries);
    workbook::Workbook book(p);
    const auto data = book.read(book.active_sheet());
    EXPECT_EQ(data.last_row, 2);
}

}  // namespace
