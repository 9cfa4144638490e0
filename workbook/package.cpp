// package.cpp: opens the zip, reads parts, copies untouched entries as raw bytes when saving.
#include "package.h"

#include "error.h"
#include "parallel_deflate.h"
#include "read_ahead.h"
#include "utf8_path.h"
#include "xml_util.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <exception>
#include <mutex>
#include <cstring>
#include <deque>
#include <optional>
#include <system_error>

namespace workbook {

namespace {

constexpr std::size_t read_chunk = 256 * 1024;
// Parts at least this large are inflated on a thread of their own.
constexpr std::uint64_t threaded_inflate_bytes = 8u << 20;

bool contains_utf16(const std::string& bytes, std::string_view ascii)
{
    std::string wide;
    for (char ch : ascii) {
        wide.push_back(ch);
        wide.push_back('\0');
    }
    return bytes.find(wide) != std::string::npos;
}

// Reads `size` bytes from the start of the file.
std::string read_head(InputFile& file, std::uint64_t size)
{
    std::string bytes(static_cast<std::size_t>(std::min(size, file.size())), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t got = file.read_at(done, bytes.data() + done, bytes.size() - done);
        if (got == 0)
            break;
        done += got;
    }
    bytes.resize(done);
    return bytes;
}

// Hands an already deflated entry to libzip, which copies it as it copies raw entries.
struct DeflatedSource {
    explicit DeflatedSource(DeflatedEntry&& taken) : entry(std::move(taken)) { zip_error_init(&error); }
    ~DeflatedSource() { zip_error_fini(&error); }
    DeflatedSource(const DeflatedSource&) = delete;
    DeflatedSource& operator=(const DeflatedSource&) = delete;

    DeflatedEntry entry;  // taken over from the caller
    std::deque<std::string>::const_iterator piece;
    std::size_t offset = 0;
    zip_error_t error;
};

zip_int64_t deflated_callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd)
{
    auto* src = static_cast<DeflatedSource*>(state);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        src->piece = src->entry.pieces.begin();
        src->offset = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        zip_uint64_t written = 0;
        auto* out = static_cast<char*>(data);
        while (written < len && src->piece != src->entry.pieces.end()) {
            const std::size_t n = std::min<std::size_t>(len - written, src->piece->size() - src->offset);
            std::memcpy(out + written, src->piece->data() + src->offset, n);
            written += n;
            src->offset += n;
            if (src->offset == src->piece->size()) {
                ++src->piece;
                src->offset = 0;
            }
        }
        return static_cast<zip_int64_t>(written);
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = src->entry.size;
        st->comp_size = src->entry.compressed_size;
        st->comp_method = ZIP_CM_DEFLATE;
        st->crc = src->entry.crc;
        st->valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&src->error, data, len);
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&src->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// A libzip source that writes the output through the file-system seam: the file is created when
// libzip begins writing and appears under its name only when libzip commits.
struct OutputSink {
    OutputSink(FileSystem& f, const std::filesystem::path& t) : files(&f), target(t) { zip_error_init(&error); }
    ~OutputSink() { zip_error_fini(&error); }
    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;

    FileSystem* files;
    std::filesystem::path target;
    std::unique_ptr<OutputFile> file;
    std::uint64_t offset = 0, size = 0;
    // libzip writes a header, a name and a few bytes at a time: what follows on is gathered and
    // handed to the file in one write (a pay slip's whole file is then a single system call).
    std::string pending;
    std::uint64_t pending_at = 0;
    void write(const char* data, std::size_t length)
    {
        if (!pending.empty() && (offset != pending_at + pending.size() || pending.size() + length > (1u << 20)))
            flush();
        if (pending.empty())
            pending_at = offset;
        pending.append(data, length);
    }
    void flush()
    {
        if (!pending.empty())
            file->write_at(pending_at, pending.data(), pending.size());
        pending.clear();
    }
    std::optional<FileError> failure;
    std::exception_ptr exception;
    zip_error_t error;
};

zip_int64_t output_callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd)
{
    auto* sink = static_cast<OutputSink*>(state);
    try {
        switch (cmd) {
        case ZIP_SOURCE_STAT:
            // Tells libzip that there is no earlier archive to read.
            zip_error_set(&sink->error, ZIP_ER_READ, ENOENT);
            return -1;
        case ZIP_SOURCE_OPEN:
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE:
        case ZIP_SOURCE_REMOVE:
        case ZIP_SOURCE_READ:
        case ZIP_SOURCE_TELL:
            return 0;
        case ZIP_SOURCE_SEEK:
            return zip_source_seek_compute_offset(0, 0, data, len, &sink->error) < 0 ? -1 : 0;
        case ZIP_SOURCE_BEGIN_WRITE:
            sink->file = sink->files->create(sink->target);
            sink->offset = sink->size = 0;
            sink->pending.clear();
            return 0;
        case ZIP_SOURCE_WRITE:
            sink->write(static_cast<const char*>(data), static_cast<std::size_t>(len));
            sink->offset += len;
            sink->size = std::max(sink->size, sink->offset);
            return static_cast<zip_int64_t>(len);
        case ZIP_SOURCE_SEEK_WRITE: {
            const auto offset = zip_source_seek_compute_offset(sink->offset, sink->size, data, len, &sink->error);
            if (offset < 0)
                return -1;
            sink->offset = static_cast<std::uint64_t>(offset);
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE:
            return static_cast<zip_int64_t>(sink->offset);
        case ZIP_SOURCE_COMMIT_WRITE:
            sink->flush();
            sink->file->commit();
            sink->file.reset();
            return 0;
        case ZIP_SOURCE_ROLLBACK_WRITE:
            sink->pending.clear();
            sink->file.reset();
            return 0;
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&sink->error, data, len);
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_WRITABLE;
        default:
            zip_error_set(&sink->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    } catch (const FileError& e) {
        sink->failure = e;
        zip_error_set(&sink->error, ZIP_ER_WRITE, 0);
        return -1;
    } catch (...) {
        // Nothing may unwind through libzip's C code; the exception is thrown again once it returns.
        sink->exception = std::current_exception();
        zip_error_set(&sink->error, ZIP_ER_INTERNAL, 0);
        return -1;
    }
}

// What went wrong inside libzip, in the user's language: libzip's own texts are English and may
// carry the system's English error text. Its code stays in brackets for whoever supports the user.
std::string zip_cause(const zip_error_t* error)
{
    const int code = zip_error_code_zip(error);
    const char* cause = "zip 处理出错";
    switch (code) {
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_TELL:
    case ZIP_ER_OPEN:
        cause = "读取文件时出错";
        break;
    case ZIP_ER_WRITE:
    case ZIP_ER_CLOSE:
    case ZIP_ER_TMPOPEN:
    case ZIP_ER_RENAME:
        cause = "写入文件时出错";
        break;
    case ZIP_ER_CRC:
        cause = "数据校验（CRC）不符，内容已损坏";
        break;
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
        cause = "压缩数据已损坏";
        break;
    case ZIP_ER_MEMORY:
        cause = "内存不足";
        break;
    case ZIP_ER_COMPNOTSUPP:
        cause = "使用了不支持的压缩方法";
        break;
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
        cause = "内容已加密";
        break;
    case ZIP_ER_EOF:
        cause = "文件提前结束";
        break;
    case ZIP_ER_INCONS:
        cause = "zip 目录前后不一致";
        break;
    case ZIP_ER_NOZIP:
        cause = "不是 zip 格式";
        break;
    case ZIP_ER_MULTIDISK:
        cause = "不支持分卷 zip";
        break;
    default:
        break;
    }
    return std::string(cause) + "，libzip 错误码 " + std::to_string(code);
}

// Throws the save's Error with libzip's message; never returns.
using FailWith = std::function<void(std::string)>;

// Adds entry `index` of `in` to `out` under its name: its compressed bytes as they are (a stored
// entry stays stored), or `replacement` deflated at `level`; with its time and file attributes.
// Calls `fail`, which does not return, with libzip's message when libzip fails.
void copy_entry(zip_t* out, zip_t* in, zip_uint64_t index, const std::string* replacement, int level,
                const FailWith& fail)
{
    const char* name = zip_get_name(in, index, ZIP_FL_ENC_RAW);
    zip_stat_t st;
    if (!name || zip_stat_index(in, index, 0, &st) != 0)
        fail(zip_cause(zip_get_error(in)));
    zip_source_t* src = replacement ? zip_source_buffer(out, replacement->data(), replacement->size(), 0)
                                    : zip_source_zip(out, in, index, 0, 0, -1);
    if (!src)
        fail(zip_cause(zip_get_error(out)));
    const auto added = zip_file_add(out, name, src, ZIP_FL_ENC_RAW);
    if (added < 0) {
        zip_source_free(src);
        fail(zip_cause(zip_get_error(out)));
    }
    const auto idx = static_cast<zip_uint64_t>(added);
    if (replacement) {
        if (zip_set_file_compression(out, idx, ZIP_CM_DEFLATE, static_cast<zip_uint32_t>(level)) != 0)
            fail(zip_cause(zip_get_error(out)));
    } else if ((st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_STORE) {
        // Otherwise libzip would deflate a stored entry instead of copying it.
        zip_set_file_compression(out, idx, ZIP_CM_STORE, 0);
    }
    if (st.valid & ZIP_STAT_MTIME)
        zip_file_set_mtime(out, idx, st.mtime, 0);
    zip_uint8_t opsys;
    zip_uint32_t attributes;
    if (zip_file_get_external_attributes(in, index, 0, &opsys, &attributes) == 0)
        zip_file_set_external_attributes(out, idx, 0, opsys, attributes);
}

// A new archive that libzip writes through `sink`. Throws Error, after `who`, when libzip cannot
// make one.
zip_t* open_output(OutputSink& sink, const std::string& who)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_t* out = nullptr;
    if (zip_source_t* dest = zip_source_function_create(output_callback, &sink, &error)) {
        out = zip_open_from_source(dest, ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (!out)
            zip_source_free(dest);
    }
    if (!out) {
        const std::string detail = zip_cause(&error);
        zip_error_fini(&error);
        throw Error(who + detail + "。");
    }
    zip_error_fini(&error);
    return out;
}

// Discards the archive on every way out but a successful close, a failed allocation included.
struct DiscardUnlessClosed {
    zip_t*& archive;
    ~DiscardUnlessClosed()
    {
        if (archive)
            zip_discard(archive);
    }
};

// Copies every entry of `in` to `out`, those named in `replaced` (by part key) as their new bytes.
void copy_entries(zip_t* out, zip_t* in, const std::map<std::string, std::string>& replaced, int level,
                  const FailWith& fail)
{
    std::map<std::string, const std::string*> replaced_by_key;
    for (const auto& [name, data] : replaced)
        replaced_by_key[part_key(name)] = &data;

    const auto count = zip_get_num_entries(in, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(in, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        if (!name)
            fail(zip_cause(zip_get_error(in)));
        const auto rep = replaced_by_key.find(part_key(name));
        copy_entry(out, in, static_cast<zip_uint64_t>(i), rep == replaced_by_key.end() ? nullptr : rep->second,
                   level, fail);
    }
}

// Appends the already deflated entries, `sources[i]` under the name of `added[i]`.
void add_deflated(zip_t* out, const std::vector<std::pair<std::string, DeflatedEntry*>>& added,
                  const std::vector<std::unique_ptr<DeflatedSource>>& sources, const FailWith& fail)
{
    for (std::size_t i = 0; i < added.size(); ++i) {
        zip_source_t* src = zip_source_function(out, deflated_callback, sources[i].get());
        if (!src)
            fail(zip_cause(zip_get_error(out)));
        const auto idx = zip_file_add(out, added[i].first.c_str(), src, ZIP_FL_ENC_UTF_8);
        if (idx < 0) {
            zip_source_free(src);
            fail(zip_cause(zip_get_error(out)));
        }
    }
}

}  // namespace

std::string save_failure(const FileError& e)
{
    switch (e.fault) {
    case FileFault::is_directory:
        return "那里已有一个同名的文件夹";
    case FileFault::read_only_target:
        return "同名文件是只读的，或正被其他程序（如 Excel、WPS）打开；请关闭它或取消只读后重试";
    case FileFault::denied:
        return "没有在这个文件夹中写入的权限（文件夹可能是只读的）";
    case FileFault::no_space:
        return "磁盘空间不足";
    case FileFault::not_found:
        return "找不到要保存到的文件夹";
    case FileFault::other:
        break;
    }
    return "写入时出错（" + e.detail + "）";
}

struct InputSource {
    explicit InputSource(InputFile* f) : file(f) { zip_error_init(&error); }
    ~InputSource() { zip_error_fini(&error); }
    InputSource(const InputSource&) = delete;
    InputSource& operator=(const InputSource&) = delete;

    InputFile* file;
    std::uint64_t offset = 0;
    std::optional<FileError> failure;  // why the file could not be read, once it could not
    std::exception_ptr exception;      // anything else a read threw, such as the user cancelling
    zip_error_t error;
};

namespace {

// A libzip source that reads the input through the file-system seam.
zip_int64_t input_callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd)
{
    auto* src = static_cast<InputSource*>(state);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        src->offset = 0;
        return 0;
    case ZIP_SOURCE_READ:
        try {
            const std::size_t got = src->file->read_at(src->offset, static_cast<char*>(data), static_cast<std::size_t>(len));
            src->offset += got;
            return static_cast<zip_int64_t>(got);
        } catch (const FileError& e) {
            src->failure = e;
            zip_error_set(&src->error, ZIP_ER_READ, EIO);
            return -1;
        } catch (...) {
            // Nothing may unwind through libzip's C code; the exception is thrown again once it returns.
            src->exception = std::current_exception();
            src->failure = FileError{FileFault::other, "读取失败"};
            zip_error_set(&src->error, ZIP_ER_READ, EIO);
            return -1;
        }
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = src->file->size();
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_SEEK: {
        const auto offset = zip_source_seek_compute_offset(src->offset, src->file->size(), data, len, &src->error);
        if (offset < 0)
            return -1;
        src->offset = static_cast<std::uint64_t>(offset);
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(src->offset);
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&src->error, data, len);
    case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_SEEKABLE;
    default:
        zip_error_set(&src->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

}  // namespace

std::string part_key(std::string_view part)
{
    std::string key = ascii_lower(part);
    std::replace(key.begin(), key.end(), '\\', '/');
    const auto first = key.find_first_not_of('/');
    key.erase(0, first == std::string::npos ? key.size() : first);
    return key;
}

Package::Package(const std::filesystem::path& path, FileSystem& files) : path_(path), files_(files)
{
    const std::string shown = display_name();
    try {
        file_ = files_.open(path);
    } catch (const FileError& e) {
        switch (e.fault) {
        case FileFault::not_found:
            throw Error("找不到文件：" + shown);
        case FileFault::is_directory:
            throw Error("无法读取文件：" + shown + "（这是一个文件夹）。");
        case FileFault::denied:
        case FileFault::read_only_target:
            throw Error("无法读取文件：" + shown + "（没有读取权限或文件正被占用）。");
        default:
            throw Error("无法读取文件：" + shown + "（读取时出错：" + e.detail + "）。");
        }
    }

    const std::string who = "无法打开 " + shown + "：";
    std::string head;
    try {
        head = read_head(*file_, 8);
        if (head.size() == 8 && std::memcmp(head.data(), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) == 0) {
            // An OLE compound file: a legacy workbook, or an encrypted one, whose streams name themselves.
            const std::string whole = read_head(*file_, max_small_part_bytes);
            if (contains_utf16(whole, "EncryptionInfo") || contains_utf16(whole, "EncryptedPackage"))
                throw Error(who + "工作簿设置了打开密码（已加密），请先在 Excel 中取消密码并另存为 .xlsx。");
            throw Error(who + "这是旧版 Excel 97-2003 工作簿（.xls），请先在 Excel 中另存为 .xlsx。");
        }
    } catch (const FileError& e) {
        throw Error("无法读取文件：" + shown + "（读取时出错：" + e.detail + "）。");
    }
    if (head.empty())
        throw Error(who + "文件是空的，不是 xlsx 工作簿。");

    // The archive is read from the file as needed rather than loaded whole: untouched entries are
    // copied from it at save time.
    source_ = std::make_unique<InputSource>(file_.get());
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_function_create(input_callback, source_.get(), &error);
    if (source)
        zip_ = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!zip_) {
        const int code = zip_error_code_zip(&error);
        const std::string detail = zip_cause(&error);
        zip_error_fini(&error);
        if (source)
            zip_source_free(source);
        fail_if_unreadable();
        // A zip that starts like one but has lost its end was cut short, typically by a copy or
        // download that did not finish.
        if (code == ZIP_ER_NOZIP && head.size() >= 4 && std::memcmp(head.data(), "PK\x03\x04", 4) == 0)
            throw Error(who + "文件不完整（zip 目录缺失），可能没有下载或复制完整，请重新获取这个文件。");
        if (code == ZIP_ER_NOZIP)
            throw Error(who + "这不是 xlsx 工作簿（文件不是 zip 格式，可能已损坏或只是改了扩展名）。");
        throw Error(who + "文件已损坏，无法作为 xlsx 工作簿读取（" + detail + "）。");
    }
    zip_error_fini(&error);

    // The destructor does not run for a constructor that throws, so the archive is let go here.
    try {
        const auto count = zip_get_num_entries(zip_, 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            const char* name = zip_get_name(zip_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
            // Two entries under one name would leave it to chance which one a reader takes.
            if (name && !index_.emplace(part_key(name), static_cast<std::uint64_t>(i)).second)
                throw Error(who + "文件已损坏：压缩包里有两个同名的条目 " + name + "。");
        }
    } catch (...) {
        zip_discard(zip_);
        zip_ = nullptr;
        throw;
    }
}

Package::~Package()
{
    if (zip_)
        zip_discard(zip_);
}

std::string Package::display_name() const
{
    return display_path(path_);
}

bool Package::has_part(std::string_view part) const
{
    return index_.count(part_key(part)) != 0;
}

std::int64_t Package::locate(std::string_view part) const
{
    const auto it = index_.find(part_key(part));
    return it == index_.end() ? -1 : static_cast<std::int64_t>(it->second);
}

void Package::fail_if_unreadable() const
{
    // A file that stops being readable is not a damaged workbook; saying so would send the user
    // looking for the wrong fault.
    if (source_ && source_->exception)
        std::rethrow_exception(source_->exception);
    if (source_ && source_->failure)
        throw Error("无法读取文件：" + display_name() + "（读取时出错：" + source_->failure->detail + "）。");
}

void Package::fail_part(std::string_view part, const std::string& detail) const
{
    fail_if_unreadable();
    throw damaged_part(display_name(), part, detail);
}

void Package::stream_part(std::string_view part, std::uint64_t limit,
                          const std::function<void(const char*, std::size_t)>& sink) const
{
    const auto index = locate(part);
    if (index < 0)
        fail_part(part, "缺少这个部件");
    // Another thread may be inflating a different part of the same archive (a large sheet is read
    // on a thread of its own while the shared strings are looked up), and libzip is not safe for that.
    std::unique_lock lock(zip_mutex_);
    zip_stat_t st;
    if (zip_stat_index(zip_, static_cast<zip_uint64_t>(index), 0, &st) != 0)
        fail_part(part, zip_cause(zip_get_error(zip_)));
    const std::string too_big = "无法打开 " + display_name() + "：部件 " + std::string(part) + " 解压后超过 " +
                                std::to_string(limit >> 20) + " MB，不像正常的工作簿，已拒绝处理。";
    if ((st.valid & ZIP_STAT_SIZE) && st.size > limit)
        throw Error(too_big);

    zip_file_t* file = zip_fopen_index(zip_, static_cast<zip_uint64_t>(index), 0);
    if (!file)
        fail_part(part, zip_cause(zip_get_error(zip_)));
    lock.unlock();
    struct Closer {
        zip_file_t* file;
        std::mutex& mutex;
        ~Closer()
        {
            std::lock_guard guard(mutex);
            zip_fclose(file);
        }
    } closer{file, zip_mutex_};

    std::uint64_t total = 0;
    // Fills `buffer`; 0 at the end. The size in the zip directory can lie, so what actually comes
    // out is counted against the limit.
    auto inflate_chunk = [&](char* buffer) -> std::size_t {
        zip_int64_t got;
        {
            std::lock_guard guard(zip_mutex_);
            got = zip_fread(file, buffer, read_chunk);
            if (got < 0)
                fail_part(part, zip_cause(zip_file_get_error(file)));
        }
        total += static_cast<std::uint64_t>(got);
        if (total > limit)
            throw Error(too_big);
        return static_cast<std::size_t>(got);
    };

    if (!(st.valid & ZIP_STAT_SIZE) || st.size < threaded_inflate_bytes) {
        std::unique_ptr<char[]> buffer(new char[read_chunk]);
        while (const std::size_t got = inflate_chunk(buffer.get()))
            sink(buffer.get(), got);
        return;
    }

    // A large part is inflated on a second thread while this one consumes it.
    read_ahead(read_chunk, 4, inflate_chunk, sink);
}

std::string Package::read_part(std::string_view part, std::uint64_t limit) const
{
    std::string out;
    stream_part(part, limit, [&out](const char* data, std::size_t size) { out.append(data, size); });
    return out;
}

void Package::save_as(const std::filesystem::path& target, const std::map<std::string, std::string>& replaced,
                      const std::vector<std::pair<std::string, DeflatedEntry*>>& added, int deflate_level) const
{
    const std::string who = "无法保存 " + display_path(target) + "：";

    std::vector<std::unique_ptr<DeflatedSource>> deflated_sources;
    for (const auto& [name, entry] : added)
        deflated_sources.push_back(std::make_unique<DeflatedSource>(std::move(*entry)));

    OutputSink sink(files_, target);
    zip_t* out = open_output(sink, who);
    DiscardUnlessClosed discard{out};
    const FailWith fail = [&](std::string detail) {
        zip_discard(out);
        out = nullptr;
        if (sink.exception)
            std::rethrow_exception(sink.exception);
        fail_if_unreadable();
        if (sink.failure)
            detail = save_failure(*sink.failure);
        throw Error(who + detail + "。");
    };
    copy_entries(out, zip_, replaced, deflate_level, fail);
    add_deflated(out, added, deflated_sources, fail);
    if (zip_close(out) != 0)
        fail(zip_cause(zip_get_error(out)));
    out = nullptr;
}

namespace {

// The zip records of a written package, little-endian, after the zip file format.
void put16(std::string& out, std::uint32_t value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

void put64(std::string& out, std::uint64_t value)
{
    put32(out, static_cast<std::uint32_t>(value));
    put32(out, static_cast<std::uint32_t>(value >> 32));
}

constexpr std::uint32_t zip32_limit = 0xFFFFFFFF;  // a field holding this has its value in the zip64 extra
// 2000-01-01 00:00 in MS-DOS form: a fixed stamp instead of the moment of writing, and no time zone in it.
constexpr std::uint32_t dos_time = 0;
constexpr std::uint32_t dos_date = (2000 - 1980) << 9 | 1 << 5 | 1;

// One entry of the package: where its bytes are and what the directory says of them.
struct ZipEntry {
    const std::string* name;
    std::vector<std::string_view> data;  // concatenated, the stored or deflated bytes
    std::uint64_t size = 0, compressed_size = 0, offset = 0;
    std::uint32_t crc = 0;
    bool deflated = true;

    bool needs_zip64() const { return size >= zip32_limit || compressed_size >= zip32_limit; }
};

// The fields the local header and the directory share, from "version needed" to the name's length;
// with `zip64_sizes` both sizes are in the zip64 extra.
void put_common(std::string& out, const ZipEntry& e, bool zip64, bool zip64_sizes)
{
    // Version 2.0 reads deflate, 4.5 zip64. Bit 11: the name is UTF-8, said only when it is not ASCII.
    put16(out, zip64 ? 45 : 20);
    const bool ascii = std::all_of(e.name->begin(), e.name->end(), [](char c) { return (c & 0x80) == 0; });
    put16(out, ascii ? 0 : 1 << 11);
    put16(out, e.deflated ? 8 : 0);
    put16(out, dos_time);
    put16(out, dos_date);
    put32(out, e.crc);
    put32(out, zip64_sizes ? zip32_limit : static_cast<std::uint32_t>(e.compressed_size));
    put32(out, zip64_sizes ? zip32_limit : static_cast<std::uint32_t>(e.size));
    put16(out, static_cast<std::uint32_t>(e.name->size()));
}

void put_local_header(std::string& out, const ZipEntry& e)
{
    const bool zip64 = e.needs_zip64();
    put32(out, 0x04034b50);
    put_common(out, e, zip64, zip64);
    put16(out, zip64 ? 20 : 0);
    out += *e.name;
    if (zip64) {
        put16(out, 1);
        put16(out, 16);
        put64(out, e.size);
        put64(out, e.compressed_size);
    }
}

void put_directory_entry(std::string& out, const ZipEntry& e)
{
    const bool zip64_sizes = e.needs_zip64();
    const bool zip64_offset = e.offset >= zip32_limit;
    const std::uint32_t extra = (zip64_sizes ? 16 : 0) + (zip64_offset ? 8 : 0);
    put32(out, 0x02014b50);
    // Made by MS-DOS: the attributes are then no Unix mode, and unzip gives the files the usual one.
    put16(out, zip64_sizes || zip64_offset ? 45 : 20);
    put_common(out, e, zip64_sizes || zip64_offset, zip64_sizes);
    put16(out, extra == 0 ? 0 : extra + 4);
    put16(out, 0);  // comment
    put16(out, 0);  // disk
    put16(out, 0);  // internal attributes
    put32(out, 0);  // external attributes
    put32(out, zip64_offset ? zip32_limit : static_cast<std::uint32_t>(e.offset));
    out += *e.name;
    if (extra != 0) {
        put16(out, 1);
        put16(out, extra);
        if (zip64_sizes) {
            put64(out, e.size);
            put64(out, e.compressed_size);
        }
        if (zip64_offset)
            put64(out, e.offset);
    }
}

void put_directory_end(std::string& out, std::uint64_t entries, std::uint64_t directory_offset,
                       std::uint64_t directory_size)
{
    const bool zip64 = entries >= 0xFFFF || directory_offset >= zip32_limit || directory_size >= zip32_limit;
    if (zip64) {
        const std::uint64_t record_offset = directory_offset + directory_size;
        put32(out, 0x06064b50);
        put64(out, 44);  // the record's size after this field
        put16(out, 45);
        put16(out, 45);
        put32(out, 0);
        put32(out, 0);
        put64(out, entries);
        put64(out, entries);
        put64(out, directory_size);
        put64(out, directory_offset);
        put32(out, 0x07064b50);
        put32(out, 0);
        put64(out, record_offset);
        put32(out, 1);
    }
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, zip64 ? 0xFFFF : static_cast<std::uint32_t>(entries));
    put16(out, zip64 ? 0xFFFF : static_cast<std::uint32_t>(entries));
    put32(out, zip64 ? zip32_limit : static_cast<std::uint32_t>(directory_size));
    put32(out, zip64 ? zip32_limit : static_cast<std::uint32_t>(directory_offset));
    put16(out, 0);  // comment
}

// Hands bytes to the file in order, gathered into writes of up to 1 MiB: a pay slip's whole package
// is one write, and a large one is written without first being copied whole.
class SequentialWriter {
public:
    explicit SequentialWriter(OutputFile& file) : file_(file) {}

    void write(std::string_view bytes)
    {
        if (pending_.size() + bytes.size() > gather_bytes)
            flush();
        if (bytes.size() >= gather_bytes) {
            file_.write_at(offset_, bytes.data(), bytes.size());
            offset_ += bytes.size();
        } else {
            pending_.append(bytes);
        }
    }
    void flush()
    {
        if (pending_.empty())
            return;
        file_.write_at(offset_, pending_.data(), pending_.size());
        offset_ += pending_.size();
        pending_.clear();
    }

private:
    static constexpr std::size_t gather_bytes = 1u << 20;
    OutputFile& file_;
    std::string pending_;
    std::uint64_t offset_ = 0;
};

}  // namespace

void write_package(FileSystem& files, const std::filesystem::path& target,
                   const std::vector<std::pair<std::string, std::string>>& parts,
                   const std::vector<std::pair<std::string, const DeflatedEntry*>>& added, int deflate_level)
{
    // Everything is compressed and laid out before the file is made: each local header is written
    // once with its final sizes, and a failure here leaves nothing behind.
    std::vector<DeflatedEntry> deflated_parts;
    deflated_parts.reserve(parts.size());
    std::vector<ZipEntry> entries;
    entries.reserve(parts.size() + added.size());
    for (const auto& [name, bytes] : parts) {
        ZipEntry e;
        e.name = &name;
        // Parts of a few hundred bytes (a pay slip's content types, relationships and workbook) are
        // stored: deflating them would save about 1.2 KB of the slip's 5.8 KB for some 40 us, and
        // its file would still take two 4 KiB blocks of disk.
        if (bytes.size() < 2048) {
            e.deflated = false;
            e.size = e.compressed_size = bytes.size();
            e.crc = static_cast<std::uint32_t>(
                crc32(0, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned>(bytes.size())));
            e.data.emplace_back(bytes);
        } else {
            const DeflatedEntry& d = deflated_parts.emplace_back(deflate_whole(bytes, deflate_level));
            e.size = d.size;
            e.compressed_size = d.compressed_size;
            e.crc = d.crc;
            e.data.assign(d.pieces.begin(), d.pieces.end());
        }
        entries.push_back(std::move(e));
    }
    for (const auto& [name, d] : added) {
        ZipEntry e;
        e.name = &name;
        e.size = d->size;
        e.compressed_size = d->compressed_size;
        e.crc = d->crc;
        e.data.assign(d->pieces.begin(), d->pieces.end());
        entries.push_back(std::move(e));
    }

    std::vector<std::string> local_headers;
    local_headers.reserve(entries.size());
    std::uint64_t offset = 0;
    for (ZipEntry& e : entries) {
        e.offset = offset;
        put_local_header(local_headers.emplace_back(), e);
        offset += local_headers.back().size() + e.compressed_size;
    }
    std::string directory;
    for (const ZipEntry& e : entries)
        put_directory_entry(directory, e);
    const std::uint64_t directory_size = directory.size();
    put_directory_end(directory, entries.size(), offset, directory_size);

    const std::string who = "无法保存 " + display_path(target) + "：";
    try {
        std::unique_ptr<OutputFile> file = files.create_in_new_folder(target);
        SequentialWriter out(*file);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            out.write(local_headers[i]);
            for (std::string_view piece : entries[i].data)
                out.write(piece);
        }
        out.write(directory);
        out.flush();
        file->commit();
    } catch (const FileError& e) {
        throw Error(who + save_failure(e) + "。");
    }
}

}  // namespace workbook
