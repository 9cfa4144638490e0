// file_faults_test.cpp: what the user sees, and what is left on disk, when reading the input or
// saving the output fails. Faults are injected through the file-system seam rather than chmod,
// because the tests also run as root, whom file permissions do not stop.
#include "header_repeat/generate.h"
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

using test_support::message_of;

using test_support::MemoryFileSystem;
using workbook::FileFault;

// Binary mode matters on Windows, where a text stream would translate line ends inside the zip. If
// the workbook cannot be opened the result is an empty string and not an exception, so a caller
// has to check the size before trusting it.
std::string fixture_bytes()
{
    std::ifstream in(std::filesystem::path(XHR_TEST_DATA) / u8"工资表.xlsx", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}


// One way to fail and the exact text the user must see. inject runs on a fresh file system after
// its files are filled in, and the message is compared whole, so the path in it has to match as
// well.
struct FaultCase {
    const char* name;
    std::function<void(MemoryFileSystem&)> inject;
    std::string message;
};

TEST(FileFaults, EachFaultIsNamedAndNothingIsLost)
{
    const std::string input = test_support::memory_path("工资/工资表.xlsx");
    const std::string output = input + "修改后.xlsx";
    const std::string shown_input = workbook::display_path(workbook::path_from_utf8(input));
    const std::string save = "无法保存 " + workbook::display_path(workbook::path_from_utf8(output)) + "：";
    // The folder case captures output by reference, which is sound because the table and the path
    // live in the same test body. It marks a folder at the output's path, whereas the other six
    // set a fault or a space limit.
    const std::vector<FaultCase> cases = {
        {"input cannot be opened", [](MemoryFileSystem& fs) { fs.open_fault = FileFault::denied; },
         "无法读取文件：" + shown_input + "（没有读取权限或文件正被占用）。"},
        {"input stops being readable", [](MemoryFileSystem& fs) { fs.read_fault = FileFault::other; },
         "无法读取文件：" + shown_input + "（读取时出错：injected read fault）。"},
        {"output folder is read-only", [](MemoryFileSystem& fs) { fs.create_fault = FileFault::denied; },
         save + "没有在这个文件夹中写入的权限（文件夹可能是只读的）。"},
        {"target is a folder", [&](MemoryFileSystem& fs) { fs.folders[workbook::path_from_utf8(output)] = true; },
         save + "那里已有一个同名的文件夹。"},
        {"target is read-only or open in Excel",
         [](MemoryFileSystem& fs) { fs.commit_fault = FileFault::read_only_target; },
         save + "同名文件是只读的，或正被其他程序（如 Excel、WPS）打开；请关闭它或取消只读后重试。"},
        {"disk full after 3000 bytes", [](MemoryFileSystem& fs) { fs.space = 3000; }, save + "磁盘空间不足。"},
        {"disk full at the very end", [](MemoryFileSystem& fs) { fs.commit_fault = FileFault::no_space; },
         save + "磁盘空间不足。"},
    };
    const std::string source = fixture_bytes();
    // Guards the disk-full case: a tiny or empty fixture might give an output that fits into 3000
    // bytes, and the limit would never be hit. It also stops the test when the fixture could not
    // be read.
    ASSERT_GT(source.size(), 3000u);
    // Seven faults, each without and with an earlier output, make 14 runs. The second round shows
    // that a failed save does not cost the user the result of an earlier one.
    for (const bool earlier_output : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (earlier_output ? ", earlier output present" : ""));
            MemoryFileSystem fs;
            fs.files[workbook::path_from_utf8(input)] = source;
            if (earlier_output)
                fs.files[workbook::path_from_utf8(output)] = "earlier output";
            // Injected last, on top of the files. In the folder case with an earlier output, the
            // same path is then both a file and a folder, and the folder message is still the one
            // expected.
            c.inject(fs);
            std::ostringstream log;
            EXPECT_EQ(message_of([&] { header_repeat::exe(input, 2, 2, log, {}, 3, fs); }), c.message);
            EXPECT_EQ(fs.open_temporaries, 0);
            EXPECT_EQ(fs.files.at(workbook::path_from_utf8(input)), source);
            // Counting the files catches a leftover under any name: 1 is the input alone, 2 the
            // input and the earlier output. The folder of the folder case sits in another map and
            // does not count.
            EXPECT_EQ(fs.files.size(), earlier_output ? 2u : 1u);
            if (earlier_output) {
                EXPECT_EQ(fs.files.at(workbook::path_from_utf8(output)), "earlier output");
            }
        }
    }
}

// The counterpart of the fault cases: it shows that they fail because of the injected fault and
// not because this file system cannot complete a save.
TEST(FileFaults, WithoutFaultsTheMemoryFileSystemGetsTheOutput)
{
    MemoryFileSystem fs;
    const std::string input_name = test_support::memory_path("d/工资表.xlsx");
    const auto output_name = workbook::path_from_utf8(input_name + "修改后.xlsx");
    fs.files[workbook::path_from_utf8(input_name)] = fixture_bytes();
    std::ostringstream log;
    header_repeat::exe(input_name, 2, 2, log, {}, 3, fs);
    EXPECT_EQ(fs.open_temporaries, 0);
    // Has to stop the test here, since the indexing below would quietly create an empty output if
    // there were none.
    ASSERT_EQ(fs.files.count(output_name), 1u);

    // The same generation on the disk gives the same sheet.
    test_support::TempDir dir;
    const auto from_memory = dir.path() / "memory.xlsx";
    // The unnamed stream is closed at the end of the statement, so the file is complete before it
    // is read back.
    std::ofstream(from_memory, std::ios::binary) << fs.files[output_name];
    const auto input = dir.path() / u8"工资表.xlsx";
    std::ofstream(input, std::ios::binary) << fixture_bytes();
    std::ostringstream disk_log;
    const auto from_disk = header_repeat::exe(workbook::utf8_from_path(input), 2, 2, disk_log);
    const auto a = test_support::read_new_sheet(from_memory), b = test_support::read_new_sheet(from_disk);
    // Without this, two sheets that both came back empty would compare equal.
    EXPECT_FALSE(a.cells.empty());
    EXPECT_EQ(a.cells, b.cells);
    EXPECT_EQ(a.merges, b.merges);
    EXPECT_EQ(a.styles, b.styles);
    EXPECT_EQ(test_support::read_zip(from_memory).size(), test_support::read_zip(from_disk).size());
}

// Stops the run at its n-th question, counting how far it got before that.
struct StopAt : header_repeat::Progress {
    // With n = 1 the first question already gets a yes; with n = 5 the first four get a no.
    explicit StopAt(int n) : stop_at(n) {}
    void rows_read(std::int64_t done, std::int64_t total) override { last_done = done, last_total = total; }
    // At or past the limit, not just equal to it: once the run is stopped, a question from another
    // thread must get the same answer and not be told to carry on.
    bool cancelled() override { return ++asked >= stop_at; }
    int stop_at;
    std::atomic<int> asked = 0;  // also asked on the thread that reads a large part ahead
    std::int64_t last_done = 0, last_total = 0;
};

// Works in two passes: an undisturbed run counts the questions, then one run for each of those
// questions is stopped there.
TEST(FileFaults, ACancelledRunLeavesNothingBehindAtAnyPoint)
{
    const std::string input = test_support::memory_path("d/big.xlsx");
    const auto output = workbook::path_from_utf8(input + "修改后.xlsx");
    // Enough rows that the rows are reported, so that the reading and the saving both get asked.
    auto entries = test_support::workbook_entries({{"工资", test_support::numbered_rows(3000, 2), ""}});
    std::string& sheet = entries.at("xl/worksheets/sheet1.xml");
    // Replacing zero characters inserts the element in front of the rows. It declares rows 1 to
    // 3000, the total that the progress reports are checked against below.
    sheet.replace(sheet.find("<sheetData>"), 0, "<dimension ref=\"A1:B3000\"/>");
    test_support::TempDir dir;
    test_support::write_zip(dir.path() / "big.xlsx", entries);
    std::ifstream in(dir.path() / "big.xlsx", std::ios::binary);
    const std::string source(std::istreambuf_iterator<char>(in), {});

    // How often a run that is never stopped asks, so that every point of it is tried below.
    MemoryFileSystem whole;
    whole.files[workbook::path_from_utf8(input)] = source;
    // A limit that the count does not reach, so this object only counts.
    StopAt never(INT32_MAX);
    std::ostringstream log;
    header_repeat::exe(input, 1, 2, log, {}, 1, whole, &never);
    EXPECT_EQ(never.last_done, 3000);
    EXPECT_EQ(never.last_total, 3000);
    ASSERT_GT(never.asked, 10);

    // The last n equals the full count, so the final question is covered too: a yes there must
    // still prevent the save. This relies on a run with the same input and numbers asking as often
    // as the counted one.
    for (int n = 1; n <= never.asked; ++n) {
        SCOPED_TRACE("stopped at question " + std::to_string(n) + " of " + std::to_string(never.asked));
        MemoryFileSystem fs;
        fs.files[workbook::path_from_utf8(input)] = source;
        // With an output already in place, both a lost file and a replaced one would show, and the
        // file count must stay at 2.
        fs.files[output] = "earlier output";
        StopAt stop(n);
        EXPECT_EQ(message_of([&] { header_repeat::exe(input, 1, 2, log, {}, 1, fs, &stop); }),
                  "已取消，没有写出文件。");
        EXPECT_EQ(fs.open_temporaries, 0);
        EXPECT_EQ(fs.files.size(), 2u);
        EXPECT_EQ(fs.files.at(output), "earlier output");
    }
}

// The real disk, for the faults that need no permissions to set up.
TEST(FileFaults, OnDiskAFolderOrAReadOnlyFileInTheWayIsLeftAlone)
{
    test_support::TempDir dir;
    const auto input = dir.path() / u8"工资表.xlsx";
    std::filesystem::copy_file(std::filesystem::path(XHR_TEST_DATA) / u8"工资表.xlsx", input);
    const auto output = dir.path() / u8"工资表.xlsx修改后.xlsx";
    const std::string save = "无法保存 " + workbook::display_path(output) + "：";
    auto folder_holds = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            names.push_back(workbook::utf8_from_path(e.path().filename()));
        // The order in which a directory is listed is unspecified, so the names are sorted before
        // they are compared. The input's name is a prefix of the output's and therefore comes
        // first.
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> both = {"工资表.xlsx", "工资表.xlsx修改后.xlsx"};
    std::ostringstream log;

    std::filesystem::create_directory(output);
    EXPECT_EQ(message_of([&] { header_repeat::exe(workbook::utf8_from_path(input), 2, 2, log); }),
              save + "那里已有一个同名的文件夹。");
    EXPECT_EQ(folder_holds(), both);
    // Nothing may be written into the folder either, which the listing of its parent would not
    // show.
    EXPECT_TRUE(std::filesystem::is_empty(output));
    // The path has to be free again before a file can be created there.
    std::filesystem::remove(output);

    { std::ofstream(output) << "earlier output"; }
    // Replaces all permission bits, leaving no write access. On POSIX a rename over a read-only
    // file succeeds when the folder is writable, so the refusal expected here cannot be left to
    // the rename.
    std::filesystem::permissions(output, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    EXPECT_EQ(message_of([&] { header_repeat::exe(workbook::utf8_from_path(input), 2, 2, log); }),
              save + "同名文件是只读的，或正被其他程序（如 Excel、WPS）打开；请关闭它或取消只读后重试。");
    EXPECT_EQ(folder_holds(), both);
    {
        // Closed again before the replacement below: Windows refuses to replace a file held open.
        std::ifstream earlier(output);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), "earlier output");
    }

    // A writable earlier output is replaced, and no temporary file stays behind.
    std::filesystem::permissions(output, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    header_repeat::exe(workbook::utf8_from_path(input), 2, 2, log);
    EXPECT_EQ(folder_holds(), both);
    // The earlier text is 14 bytes long, so a size above 1000 shows that the file was really
    // replaced.
    EXPECT_GT(std::filesystem::file_size(output), 1000u);
}

}  // namespace
