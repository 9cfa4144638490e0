// split.cpp: reads the sheet twice, holding one block at a time: once for what comes after the rows
// (merged ranges) and the texts they use, once to write every block's files as its rows arrive.
#include "per_person/split.h"

#include "header_repeat/generate.h"
#include "header_repeat/whole_number.h"
#include "sheet_rows/sheet_rows.h"
#include "render/page_output.h"
#include "per_person/block_names.h"
#include "sheet_rows/blocks.h"
#include "per_person/job_queue.h"
#include "per_person/name_list.h"
#include "per_person/passwords.h"
#include "per_person/slip_page.h"
#include "printing/sheet_pdf.h"
#include "per_person/slip_xlsx.h"
#include "workbook/error.h"
#include "workbook/package.h"
#include "workbook/utf8_path.h"
#include "workbook/workbook.h"
#include "workbook/xml_util.h"

#ifdef XHR_LOCKING
#include "pdf_lock/lock.h"
#include "xlsx_lock/agile.h"
#endif

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

namespace per_person {

using sheet_rows::Block;
using sheet_rows::SheetBlocks;
namespace {

using workbook::Error;

constexpr char locking_unavailable[] = "这个版本还不能给文件加密，没有写出任何文件。";

[[noreturn]] void refuse(const std::string& what, const std::filesystem::path& path, const workbook::FileError& e)
{
    throw Error(what + workbook::display_path(path) + "：" + workbook::save_failure(e) + "。");
}

bool has_split_extension(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : workbook::ascii_lower(name.substr(dot + 1));
    return ext == "xlsx" || ext == "pdf" || ext == "png";
}

// Whether `folder` holds nothing but files a split writes: files named as a split without a
// pattern names them, the 名单 and the files it lists. A temporary folder is filled before its
// 名单 is written, so one that a run stopped by force left may hold files named by a pattern and no
// list: there, with `temporary`, any file of a split's formats counts as the split's.
bool holds_only_split_files(workbook::FileSystem& files, const std::filesystem::path& folder, std::string* other,
                            bool temporary = false)
{
    const std::vector<workbook::FolderEntry> entries = files.list_folder(folder);
    const std::filesystem::path list_name = workbook::path_from_utf8(std::string(list_file_name));
    std::optional<ListedFiles> listed;
    for (const workbook::FolderEntry& entry : entries)
        if (entry.regular_file && entry.name == list_name)
            listed.emplace(workbook::read_whole(files, folder / entry.name));
    for (const workbook::FolderEntry& entry : entries) {
        const std::string name = workbook::utf8_from_path(entry.name);
        if (entry.regular_file && (is_split_file_name(name) || (listed && listed->holds(name)) ||
                                   (temporary && has_split_extension(name))))
            continue;
        if (other)
            *other = name;
        return false;
    }
    return true;
}

// "<folder>.tmp<n>" while it is filled, "<folder>.old" while it is replaced.
std::filesystem::path beside(const std::filesystem::path& folder, const std::string& ending)
{
    return folder.parent_path() / (folder.filename().native() + workbook::path_from_utf8(ending).native());
}

// What runs stopped by force (a kill, a power cut) left of `folder`: its temporary and replaced
// folders, when no run that is still going holds them and they hold nothing but a split's files.
void remove_leftovers(workbook::FileSystem& files, const std::filesystem::path& folder)
{
    const std::filesystem::path::string_type own = folder.filename().native();
    const std::filesystem::path::string_type tmp = workbook::path_from_utf8(".tmp").native();
    std::vector<workbook::FolderEntry> entries;
    try {
        entries = files.list_folder(folder.parent_path());
    } catch (const workbook::FileError&) {
        return;
    }
    for (const workbook::FolderEntry& entry : entries) {
        const std::filesystem::path::string_type& name = entry.name.native();
        if (entry.regular_file || name.size() <= own.size() || name.compare(0, own.size(), own) != 0)
            continue;
        const std::filesystem::path::string_type rest = name.substr(own.size());
        const bool temporary = rest.size() > tmp.size() && rest.compare(0, tmp.size(), tmp) == 0 &&
                               std::all_of(rest.begin() + static_cast<std::ptrdiff_t>(tmp.size()), rest.end(),
                                           [](auto c) { return c >= '0' && c <= '9'; });
        if (!temporary && rest != workbook::path_from_utf8(".old").native())
            continue;
        const std::filesystem::path path = folder.parent_path() / entry.name;
        try {
            if (holds_only_split_files(files, path, nullptr, temporary))
                files.remove_if_abandoned(path);
        } catch (const workbook::FileError&) {
        }
    }
}

// What has been made for the folder so far; removed again unless it was put in place.
class TemporaryFolder {
public:
    TemporaryFolder(workbook::FileSystem& files, const std::filesystem::path& target) : files_(files)
    {
        for (int attempt = 0;; ++attempt) {
            path_ = beside(target, ".tmp" + std::to_string(attempt));
            try {
                held_ = files_.create_folder(path_);
            } catch (const workbook::FileError& e) {
                path_.clear();
                throw Error("无法在 " + workbook::display_path(target.parent_path()) + " 里建立临时文件夹：" +
                            workbook::save_failure(e) + "。");
            }
            if (held_)
                return;
            if (attempt == 99) {
                path_.clear();
                throw Error("无法在 " + workbook::display_path(target.parent_path()) +
                            " 里建立临时文件夹：名字都已被占用。");
            }
        }
    }
    ~TemporaryFolder()
    {
        if (!path_.empty()) {
            held_.reset();
            try {
                files_.remove_all(path_);
            } catch (const workbook::FileError&) {
                // Left for the next run on this folder, which removes what it recognises as its own.
            }
        }
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // Lets go of the folder so that it can be renamed; it is still removed unless kept().
    void release() { held_.reset(); }
    void kept() { path_.clear(); }

private:
    workbook::FileSystem& files_;
    std::filesystem::path path_;
    std::unique_ptr<workbook::HeldFolder> held_;
};

// An earlier folder of this name is replaced only when everything in it is a file a split writes.
void check_earlier(workbook::FileSystem& files, const std::filesystem::path& folder)
{
    std::error_code error;
    const auto status = std::filesystem::symlink_status(folder, error);
    if (!std::filesystem::exists(status))
        return;
    const std::string shown = workbook::display_path(folder);
    if (!std::filesystem::is_directory(status))
        throw Error("已有同名的文件 " + shown + "，没有改动它。请先把它移走。");
    std::string other;
    try {
        if (!holds_only_split_files(files, folder, &other))
            throw Error("文件夹 " + shown + " 里有不是拆分生成的文件（" + other +
                        "），没有改动它。请换个位置或清理这个文件夹。");
    } catch (const workbook::FileError& e) {
        refuse("无法查看文件夹 ", folder, e);
    }
}

// The new folder takes the earlier one's place; the earlier one is removed only once the new one
// is in place, so that a failure at any step leaves it as it was.
void put_in_place(workbook::FileSystem& files, TemporaryFolder& made, const std::filesystem::path& folder)
{
    std::filesystem::path old = beside(folder, ".old");
    made.release();
    try {
        files.remove_all(old);
        files.rename(folder, old);
    } catch (const workbook::FileError& e) {
        if (e.fault != workbook::FileFault::not_found)
            throw Error("无法替换文件夹 " + workbook::display_path(folder) + "：" + workbook::save_failure(e) +
                        "（它可能正被别的程序使用）。");
        old.clear();  // there was no earlier folder
    }
    try {
        files.rename(made.path(), folder);
    } catch (const workbook::FileError& e) {
        if (!old.empty()) {
            try {
                files.rename(old, folder);
            } catch (const workbook::FileError&) {
            }
        }
        refuse("无法建立文件夹 ", folder, e);
    }
    made.kept();
    if (!old.empty()) {
        try {
            files.remove_all(old);
        } catch (const workbook::FileError&) {
            // The new folder is in place; what is left of the old one the next run removes.
        }
    }
}

void write_file(workbook::FileSystem& files, const std::filesystem::path& path, const std::string& bytes)
{
    try {
        auto out = files.create_in_new_folder(path);
        out->write_at(0, bytes.data(), bytes.size());
        out->commit();
    } catch (const workbook::FileError& e) {
        refuse("无法写入 ", path, e);
    }
}

// A workbook written into memory, to be locked before any of it reaches the disk.
class InMemory : public workbook::FileSystem {
public:
    std::string bytes;
    std::unique_ptr<workbook::InputFile> open(const std::filesystem::path&) override
    {
        throw workbook::FileError{workbook::FileFault::not_found, {}};
    }
    std::unique_ptr<workbook::OutputFile> create(const std::filesystem::path&) override
    {
        struct Out : workbook::OutputFile {
            std::string& to;
            explicit Out(std::string& t) : to(t) {}
            void write_at(std::uint64_t offset, const char* data, std::size_t size) override
            {
                if (to.size() < offset + size)
                    to.resize(offset + size);
                std::copy(data, data + size, to.begin() + static_cast<std::ptrdiff_t>(offset));
            }
            void commit() override {}
        };
        bytes.clear();
        return std::make_unique<Out>(bytes);
    }
};

// A build without the locks refuses a run with passwords before it writes (split()).
std::string locked_xlsx(const std::string& package, const std::string& password)
{
#ifdef XHR_LOCKING
    return xlsx_lock::lock_xlsx(package, password);
#else
    (void)package, (void)password;
    throw Error(locking_unavailable);  // never an unlocked file instead
#endif
}

std::string locked_pdf(const std::string& pdf, const std::string& password)
{
#ifdef XHR_LOCKING
    return pdf_lock::lock_pdf(pdf, password);
#else
    (void)pdf, (void)password;
    throw Error(locking_unavailable);  // never an unlocked file instead
#endif
}

// What a run with passwords cannot do, refused before anything is read further.
void check_password_options(const SplitOptions& options, const std::filesystem::path& input,
                            const std::filesystem::path& folder)
{
    if (std::find(options.formats.begin(), options.formats.end(), Format::png) != options.formats.end())
        throw Error("PNG 图片不能加密：用密码时请只选 xlsx 和 pdf。没有写出任何文件。");
    if (!options.password_list)
        return;
    const std::filesystem::path list = std::filesystem::absolute(*options.password_list).lexically_normal();
    std::error_code error;
    if (list == input || std::filesystem::equivalent(list, input, error))
        throw Error("密码表不能写在工作簿本身上，请另选一个文件名。没有写出任何文件。");
    // Inside the folder it would be replaced with the folder, and go wherever the slips go.
    if (list.parent_path() == folder.lexically_normal())
        throw Error("密码表不能放在每人一份的文件夹里，请放在别处（它会随文件夹一起被替换，也不该和工资条放在一起）。");
}

// Writes each block's files as the blocks arrive: named in order on the reading thread, written
// on every core.
class Writer {
public:
    struct Context {
        const SplitOptions& options;
        const SheetBlocks& sheet;
        int header_rows;
        BlockNamer& namer;
        const workbook::SheetParts& parts;
        const SlipPackage& package;
        std::filesystem::path folder;
        workbook::FileSystem& files;
        const Passwords* passwords;  // none: the files are not locked
    };
    explicit Writer(Context context) : c_(std::move(context)) {}

    void write(const Block& block)
    {
        auto slip = std::make_shared<Slip>(Slip{block, slip_view(c_.sheet, block), {}});
        slip->stem = c_.namer.name(slip->block, slip->view, result.notes);
        if (c_.passwords) {
            std::string files;
            for (const Format format : c_.options.formats)
                files.append(files.empty() ? "" : "；").append(slip->stem + "." + std::string(extension(format)));
            password_rows.push_back({std::to_string(block.number), c_.namer.last_name(), std::move(files),
                                     c_.passwords->of(block.number)});
        }
        jobs_.submit([this, slip](std::size_t worker) { write_files(*slip, worker); });
    }
    // Waits for the files still being written; throws the first failure.
    void finish()
    {
        jobs_.finish();
        result.files = written_;
        for (auto& [block, note] : image_notes_)
            result.notes.push_back(std::move(note));
    }
    SplitResult result;
    // 序号, 姓名, 文件, 密码 of each block, for the password list.
    std::vector<std::vector<std::string>> password_rows;

private:
    struct Slip {
        Block block;
        render::SheetView view;
        std::string stem;
    };

    void write_files(const Slip& slip, std::size_t worker)
    {
        const sheet_rows::SourceTop& rows = slip.block.rows;
        if (!fonts_[worker])
            fonts_[worker] = std::make_unique<render::FontLibrary>();
        render::FontLibrary& fonts = *fonts_[worker];
        // The PDF's page, whose layout the picture shares.
        std::optional<SlipPage> page;
        for (const Format format : c_.options.formats) {
            const std::string file_name = slip.stem + "." + std::string(extension(format));
            const std::filesystem::path path = c_.folder / workbook::path_from_utf8(file_name);
            const std::string* password = c_.passwords ? &c_.passwords->of(slip.block.number) : nullptr;
            if (format == Format::xlsx && password) {
                InMemory plain;
                c_.package.write(plain, path, rows.data, slip.block.merge_ranges, c_.parts);
                write_file(c_.files, path, locked_xlsx(plain.bytes, *password));
            } else if (format == Format::xlsx) {
                try {
                    c_.package.write(c_.files, path, rows.data, slip.block.merge_ranges, c_.parts);
                } catch (const workbook::FileError& e) {
                    refuse("无法写入 ", path, e);
                }
            } else {
                if (!page)
                    page = slip_page(c_.sheet, slip.block, slip.view, slip.stem + "." + std::string(extension(Format::pdf)),
                                     fonts, &fields_);
                const render::Layout& layout = *page->layout;
                if (format == Format::pdf) {
                    std::string pdf = render::pdf_page(layout, fonts, page->paper, file_name,
                                                       page->header_footer ? &*page->header_footer : nullptr);
                    write_file(c_.files, path, password ? locked_pdf(pdf, *password) : pdf);
                } else {
                    // A picture is of the slip alone, without the page's header and footer.
                    note_smaller_image(slip.block, layout);
                    write_file(c_.files, path, png_top_.png(layout, fonts));
                }
            }
            ++written_;
        }
    }

    // A block too tall for a picture at the usual scale is drawn smaller, and the user is told so.
    void note_smaller_image(const Block& block, const render::Layout& layout)
    {
        const double usual = render::png_scale(layout, 2, 4000, std::numeric_limits<int>::max());
        const double scale = render::png_scale(layout);
        if (scale >= usual)
            return;
        const std::int64_t rows = block.rows.data.last_row;
        const int percent = std::max(1, static_cast<int>(scale / usual * 100));
        const std::lock_guard lock(notes_mutex_);
        image_notes_[block.number] = "第 " + std::to_string(block.number) + " 块有 " + header_repeat::grouped(rows) +
                                     " 行，太长，图片缩小到通常大小的 " + std::to_string(percent) + "%（一张图片最高 " +
                                     header_repeat::grouped(render::max_png_height) + " 像素）";
    }

    Context c_;
    std::mutex notes_mutex_;
    std::map<std::int64_t, std::string> image_notes_;
    // Every slip begins with the header: its pixels are drawn once.
    render::SharedTopPng png_top_{c_.header_rows};
    // One date and time for every person's page, that of the run.
    const render::PageFields fields_ = render::page_fields({}, c_.sheet.sheet().name);
    std::atomic<std::int64_t> written_ = 0;
    // A worker's own fonts: a FontLibrary is used from one thread at a time.
    std::vector<std::unique_ptr<render::FontLibrary>> fonts_{JobQueue::cores(c_.passwords != nullptr)};
    // Last, so that its workers have stopped before anything they use goes.
    JobQueue jobs_{fonts_.size()};
};

}  // namespace

std::string_view extension(Format format)
{
    switch (format) {
    case Format::xlsx: return "xlsx";
    case Format::pdf: return "pdf";
    case Format::png: return "png";
    }
    return "";
}

std::vector<Format> parse_formats(std::string_view text)
{
    std::vector<Format> formats;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        std::string word = workbook::ascii_lower(squeezed(text.substr(start, comma - start)));
        std::optional<Format> format;
        for (const Format known : {Format::xlsx, Format::pdf, Format::png})
            if (word == extension(known))
                format = known;
        if (!format)
            throw Error(word.empty() ? "拆分格式不能为空，可选 xlsx、pdf、png，用逗号隔开。"
                                     : "不认识的拆分格式“" + word + "”，可选 xlsx、pdf、png。");
        if (std::find(formats.begin(), formats.end(), *format) == formats.end())
            formats.push_back(*format);
        start = comma + 1;
    }
    return formats;
}

std::filesystem::path split_folder(const std::filesystem::path& workbook)
{
    return workbook.parent_path() / (workbook.filename().native() + workbook::path_from_utf8("每人一份").native());
}

std::string safe_name(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F || std::string_view("\\/:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos)
            out.push_back('_');
        else
            out.push_back(static_cast<char>(c));
    }
    // 80 characters, not bytes: a cut never splits a Chinese character.
    std::size_t characters = 0, at = 0;
    for (; at < out.size() && characters < 80; ++characters) {
        const auto lead = static_cast<unsigned char>(out[at]);
        at += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    }
    out.resize(std::min(at, out.size()));
    while (!out.empty() && (out.back() == '.' || out.back() == ' '))
        out.pop_back();
    const std::string base = workbook::ascii_lower(out.substr(0, out.find('.')));
    const bool reserved = base == "con" || base == "prn" || base == "aux" || base == "nul" ||
                          (base.size() == 4 && (base.starts_with("com") || base.starts_with("lpt")) && base[3] >= '1' &&
                           base[3] <= '9');
    return reserved ? std::string("_").append(out) : out;
}

bool is_split_file_name(const std::string& name)
{
    if (name == list_file_name)
        return true;
    std::size_t digits = 0;
    while (digits < name.size() && std::isdigit(static_cast<unsigned char>(name[digits])))
        ++digits;
    if (digits == 0)
        return false;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot < digits || (dot > digits && name[digits] != '_'))
        return false;
    return has_split_extension(name);
}

std::vector<std::string> parse_columns(std::string_view text)
{
    std::vector<std::string> columns;
    for (std::size_t start = 0;;) {
        const std::size_t comma = std::min(text.find(',', start), text.find("，", start));
        std::string column(text.substr(start, comma - start));
        const std::size_t first = column.find_first_not_of(" \t"), last = column.find_last_not_of(" \t");
        if (squeezed(column).empty())
            throw Error("名单列不能为空：写表头里的文字或列号，用逗号隔开，例如 工号,邮箱。");
        columns.push_back(column.substr(first, last - first + 1));
        if (comma == std::string_view::npos)
            return columns;
        start = comma + (text[comma] == ',' ? 1 : std::string_view("，").size());
    }
}

SplitResult split(const std::string& workbook_path, int header_rows, int rows_per_block, const SplitOptions& options,
                  workbook::FileSystem& disk_files, header_repeat::Progress* progress)
{
    header_repeat::check_numbers(header_rows, rows_per_block, {});
    if (options.formats.empty())
        throw Error("拆分格式不能为空，可选 xlsx、pdf、png，用逗号隔开。");
    if (options.password_list && !options.password)
        throw Error("密码表只在加密时才有：请同时给出密码列。");
    header_repeat::WatchedFiles files(disk_files, progress);
    SheetBlocks sheet(workbook_path, header_rows, rows_per_block, options.sheet, disk_files, progress,
                      !options.include_totals);
    if (sheet.blocks() <= 0)
        throw Error("表头以下没有数据行，没有可拆分的内容。");
    BlockNamer namer(sheet.header(), header_rows, sheet.blocks(), options);
    const SlipPackage package(sheet.book(), sheet.sheet());

    const std::filesystem::path folder = split_folder(sheet.input());
    // Every password is found before anything is written: no file goes out unlocked.
    std::optional<Passwords> passwords;
    if (options.password) {
        check_password_options(options, sheet.input(), folder);
        passwords.emplace(*options.password, namer);
        sheet.read_blocks([&](const Block& block) { passwords->add(block, slip_view(sheet, block), header_rows); });
        passwords->check();
#ifndef XHR_LOCKING
        throw Error(locking_unavailable);
#endif
    }
    check_earlier(files, folder);
    remove_leftovers(files, folder);
    // The earlier folder is moved aside to this name while the new one takes its place: one left
    // there that holds anything of the user's is never removed for it.
    check_earlier(files, beside(folder, ".old"));
    TemporaryFolder made(files, folder);
    Writer writer({options, sheet, header_rows, namer, sheet.parts(), package, made.path(), files,
                   passwords ? &*passwords : nullptr});
    if (progress)
        progress->step_started(header_repeat::Step::persons, 1, 1);
    sheet.read_blocks([&writer](const Block& block) { writer.write(block); });
    writer.finish();
    header_repeat::stop_if_cancelled(progress);
    // Last, so that it names only files that were written.
    write_file(files, made.path() / workbook::path_from_utf8(std::string(list_file_name)), namer.list().bytes());
    try {
        files.flush_folder(made.path());
    } catch (const workbook::FileError& e) {
        refuse("无法写入 ", made.path(), e);
    }
    put_in_place(files, made, folder);
    if (options.password_list) {
        writer.password_rows.insert(writer.password_rows.begin(), {"序号", "姓名", "文件", "密码"});
        try {
            write_password_list(*options.password_list, writer.password_rows);
        } catch (const Error& e) {
            throw Error(std::string("每人一份已经写好，但") + e.what());
        }
    }
    SplitResult result = std::move(writer.result);
    result.folder = folder;
    result.blocks = sheet.blocks();
    result.left_out = sheet.left_out();
    return result;
}

SplitPlan plan_split(const std::string& workbook_path, int header_rows, int rows_per_block, const SplitOptions& options,
                     workbook::FileSystem& files, header_repeat::Progress* progress)
{
    header_repeat::check_numbers(header_rows, rows_per_block, {});
    SheetBlocks sheet(workbook_path, header_rows, rows_per_block, options.sheet, files, progress,
                      !options.include_totals);
    SplitPlan plan;
    plan.blocks = std::max<std::int64_t>(0, sheet.blocks());
    plan.left_out = sheet.left_out();
    BlockNamer namer(sheet.header(), header_rows, sheet.blocks(), options);
    std::map<std::string, int> named;
    sheet.read_blocks([&](const Block& block) {
        std::string stem = namer.name(block, slip_view(sheet, block), plan.notes);
        plan.people.push_back({block.number, namer.last_name(), std::move(stem), false});
        if (!plan.people.back().name.empty())
            ++named[plan.people.back().name];
    });
    for (PlannedPerson& person : plan.people)
        person.repeated = !person.name.empty() && named[person.name] > 1;
    return plan;
}

}  // namespace per_person
