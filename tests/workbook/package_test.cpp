// package_test.cpp: saving copies untouched entries as they were and never leaves a partial file;
// a new package is a zip that libzip reads back whole, written in order.
#include "support/checks.h"
#include "support/memory_file_system.h"
#include "support/xlsx_builder.h"
#include "workbook/error.h"
#include "workbook/package.h"
#include "workbook/parallel_deflate.h"
#include "workbook/utf8_path.h"
#include "workbook/workbook.h"
#include "workbook/worksheet_writer.h"

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <fstream>
#include <functional>
#include <optional>
#include <random>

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

// Every entry of the zip at `path`, read whole by libzip after it has checked that each local
// header agrees with the directory; libzip fails a read whose CRC is wrong.
std::map<std::string, std::string> read_checked(const std::filesystem::path& path)
{
    int error = 0;
    zip_t* z = zip_open(path.string().c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    EXPECT_TRUE(z) << "libzip error " << error;
    std::map<std::string, std::string> out;
    if (!z)
        return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
        EXPECT_TRUE(f);
        if (!f)
            continue;
        std::string& bytes = out[zip_get_name(z, static_cast<zip_uint64_t>(i), 0)];
        char buffer[1 << 16];
        zip_int64_t got;
        while ((got = zip_fread(f, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, static_cast<std::size_t>(got));
        EXPECT_EQ(got, 0) << zip_strerror(z);
        zip_fclose(f);
    }
    zip_discard(z);
    return out;
}

workbook::DeflatedEntry sheet_of(const std::string& xml)
{
    workbook::ParallelDeflater deflater(3);
    deflater.write(xml);
    return deflater.finish();
}

TEST(WritePackage, PartsAndDeflatedEntriesReadBackWhole)
{
    test_support::TempDir dir;
    const std::string small = "<Types/>", medium = std::string(3000, 'x') + "中文";
    std::string large;
    for (int i = 0; large.size() < 3 * workbook::deflate_piece_bytes; ++i)
        large += "<row r=\"" + std::to_string(i) + "\"><c><v>" + std::to_string(i * 7919 % 10007) + "</v></c></row>";
    const workbook::DeflatedEntry small_sheet = sheet_of(medium), large_sheet = sheet_of(large);
    const auto target = dir.path() / "p.xlsx";
    workbook::write_package(workbook::disk(), target, {{"[Content_Types].xml", small}, {"xl/a.xml", medium}},
                            {{"xl/worksheets/sheet1.xml", &small_sheet}, {"xl/名字.xml", &large_sheet}}, 6);
    const std::map<std::string, std::string> want = {{"[Content_Types].xml", small}, {"xl/a.xml", medium},
                                                     {"xl/worksheets/sheet1.xml", medium}, {"xl/名字.xml", large}};
    EXPECT_TRUE(read_checked(target) == want);
    // The shared entries were only read: a second package from them is the same, byte for byte.
    const auto again = dir.path() / "q.xlsx";
    workbook::write_package(workbook::disk(), again, {{"[Content_Types].xml", small}, {"xl/a.xml", medium}},
                            {{"xl/worksheets/sheet1.xml", &small_sheet}, {"xl/名字.xml", &large_sheet}}, 6);
    EXPECT_EQ(slurp(again), slurp(target));
}

// Records how the package reaches the file.
class RecordingFiles : public test_support::MemoryFileSystem {
public:
    struct Write {
        std::uint64_t offset, size;
    };
    std::vector<Write> writes;
    int commits = 0;

    std::unique_ptr<workbook::OutputFile> create(const std::filesystem::path& target) override
    {
        class Recorder : public workbook::OutputFile {
        public:
            Recorder(RecordingFiles& owner, std::unique_ptr<workbook::OutputFile> inner)
                : owner_(owner), inner_(std::move(inner)) {}
            void write_at(std::uint64_t offset, const char* data, std::size_t size) override
            {
                owner_.writes.push_back({offset, size});
                inner_->write_at(offset, data, size);
            }
            void commit() override
            {
                ++owner_.commits;
                inner_->commit();
            }

        private:
            RecordingFiles& owner_;
            std::unique_ptr<workbook::OutputFile> inner_;
        };
        return std::make_unique<Recorder>(*this, MemoryFileSystem::create(target));
    }
};

TEST(WritePackage, SmallPackageIsOneWriteAndALargeOneIsWrittenInOrder)
{
    const auto target = test_support::memory_path("p.xlsx");
    RecordingFiles small;
    const workbook::DeflatedEntry slip = sheet_of(std::string(4000, 's'));
    workbook::write_package(small, target, {{"a.xml", std::string(900, 'a')}}, {{"b.xml", &slip}}, 6);
    ASSERT_EQ(small.writes.size(), 1u);
    EXPECT_EQ(small.writes[0].offset, 0u);
    EXPECT_EQ(small.writes[0].size, small.files.at(target).size());
    EXPECT_EQ(small.commits, 1);

    // Random bytes do not compress: a few MiB of them reach the file in several writes, each where the
    // one before ended.
    std::mt19937 random(7);
    std::string noise(5 << 20, '\0');
    for (char& c : noise)
        c = static_cast<char>(random());
    RecordingFiles large;
    const workbook::DeflatedEntry big = sheet_of(noise);
    workbook::write_package(large, target, {}, {{"n.bin", &big}}, 6);
    ASSERT_GT(large.writes.size(), 1u);
    std::uint64_t end = 0;
    for (const auto& w : large.writes) {
        EXPECT_EQ(w.offset, end);
        EXPECT_LE(w.size, 1u << 20);
        end = w.offset + w.size;
    }
    EXPECT_EQ(end, large.files.at(target).size());
    EXPECT_EQ(large.commits, 1);
}

TEST(WritePackage, AFailedWriteLeavesNoFileAndSaysWhy)
{
    struct Case {
        const char* name;
        std::optional<std::uint64_t> space;
        std::optional<workbook::FileFault> create_fault, commit_fault;
        const char* message;
    };
    const Case cases[] = {
        {"DiskFullOnTheWrite", 100, {}, {}, "磁盘空间不足"},
        {"FolderRefusesTheFile", {}, workbook::FileFault::denied, {}, "没有在这个文件夹中写入的权限（文件夹可能是只读的）"},
        {"CommitFails", {}, {}, workbook::FileFault::other, "写入时出错（injected commit fault）"},
    };
    const auto target = test_support::memory_path("1_张伟.xlsx");
    const workbook::DeflatedEntry slip = sheet_of("<worksheet/>");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::MemoryFileSystem files;
        files.space = c.space;
        files.create_fault = c.create_fault;
        files.commit_fault = c.commit_fault;
        EXPECT_EQ(test_support::message_of([&] {
                      workbook::write_package(files, target, {{"a.xml", std::string(3000, 'a')}}, {{"b.xml", &slip}}, 6);
                  }),
                  "无法保存 " + workbook::display_path(target) + "：" + c.message + "。");
        EXPECT_TRUE(files.files.empty());
        EXPECT_EQ(files.open_temporaries, 0);
    }
}

// An entry of more than 4 GiB needs the zip64 extension. Its stream is one compressed piece of 1 MiB,
// which reaches back to nothing before it, repeated: cheap to make, real to inflate.
TEST(WritePackage, EntryPastFourGibibytesReadsBack)
{
    std::string text;
    while (text.size() < (1u << 20))
        text += "<row><c><v>1</v></c></row>";
    text.resize(1u << 20);
    z_stream z{};
    ASSERT_EQ(deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string piece(deflateBound(&z, text.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(text.data());
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(piece.data());
    z.avail_out = static_cast<uInt>(piece.size());
    ASSERT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK);
    piece.resize(z.total_out);
    deflateEnd(&z);
    const auto piece_crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));

    workbook::DeflatedEntry huge;
    constexpr int copies = 4096 + 3;
    for (int i = 0; i < copies; ++i) {
        huge.pieces.push_back(piece);
        huge.crc = workbook::crc32_join(huge.crc, piece_crc, text.size());
        huge.size += text.size();
        huge.compressed_size += piece.size();
    }
    huge.pieces.emplace_back("\x03\x00", 2);
    huge.compressed_size += 2;
    const workbook::DeflatedEntry after = sheet_of("<after/>");

    test_support::TempDir dir;
    const auto target = dir.path() / "huge.xlsx";
    workbook::write_package(workbook::disk(), target, {{"a.xml", "<a/>"}},
                            {{"xl/worksheets/sheet1.xml", &huge}, {"b.xml", &after}}, 6);

    int error = 0;
    zip_t* zip = zip_open(target.string().c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    ASSERT_TRUE(zip) << "libzip error " << error;
    // The entry is streamed and compared against the copies it is made of, never held whole.
    auto read_entry = [&](const char* name, const std::function<void(std::string_view)>& take) {
        zip_file_t* f = zip_fopen(zip, name, 0);
        ASSERT_TRUE(f) << name;
        std::string buffer(1u << 20, '\0');
        zip_int64_t got;
        while ((got = zip_fread(f, buffer.data(), buffer.size())) > 0)
            take(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        EXPECT_EQ(got, 0) << name << ": " << zip_strerror(zip);
        zip_fclose(f);
    };
    std::uint64_t total = 0, differing = 0;
    read_entry("xl/worksheets/sheet1.xml", [&](std::string_view bytes) {
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t in_copy = total % text.size();
            const std::size_t n = std::min(bytes.size() - at, text.size() - in_copy);
            differing += bytes.substr(at, n) != std::string_view(text).substr(in_copy, n);
            at += n;
            total += n;
        }
    });
    EXPECT_EQ(total, std::uint64_t{copies} << 20);
    EXPECT_EQ(differing, 0u);
    for (const auto& [name, want] : {std::pair{"a.xml", "<a/>"}, std::pair{"b.xml", "<after/>"}}) {
        std::string bytes;
        read_entry(name, [&](std::string_view b) { bytes += b; });
        EXPECT_EQ(bytes, want);
    }
    zip_discard(zip);
}

}  // namespace
