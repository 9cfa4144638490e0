// window_logic.cpp: the window's behaviour in plain C++.
#include "window_logic.h"

#include "contact_tag.h"
#include "header_repeat/generate.h"
#include "header_repeat/whole_number.h"
#include "workbook/error.h"
#include "workbook/utf8_path.h"

#include <filesystem>
#include <new>

namespace app {

std::optional<std::string> wenjianming;

std::string window_title()
{
    return std::string("xlsx表头复制  ") + contact_tag;
}

int typed_whole_number(const std::string& typed, const std::string& what)
{
    // U+FF01..U+FF5E are the full-width forms of ASCII '!'..'~' (EF BC 81 .. EF BD 9E in UTF-8);
    // U+3000 (E3 80 80) is the full-width space.
    std::string folded;
    for (std::size_t i = 0; i < typed.size(); ++i) {
        const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(typed[i + k]); };
        if (i + 2 < typed.size() && byte(0) == 0xEF && (byte(1) == 0xBC || byte(1) == 0xBD)) {
            const unsigned code = 0xFF00u + ((byte(1) - 0xBCu) << 6) + (byte(2) & 0x3Fu);
            if (code >= 0xFF01 && code <= 0xFF5E) {
                folded += static_cast<char>(code - 0xFF01 + '!');
                i += 2;
                continue;
            }
        }
        if (i + 2 < typed.size() && byte(0) == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) {
            folded += ' ';
            i += 2;
            continue;
        }
        folded += typed[i];
    }
    return header_repeat::whole_number(folded, what);
}

std::string WindowLogic::choose(const std::string& path)
{
    wenjianming = path;
    out_ << path << std::endl;
    if (path.empty())
        return {};
    return "已选择：" + workbook::utf8_from_path(workbook::path_from_utf8(path).filename());
}

Outcome WindowLogic::generate(const Fields& fields, const std::function<void(bool)>& busy)
{
    Outcome outcome;
    Outcome failure = guarded([&] {
        // The file is asked for first on the window, so a missing one is reported before any field.
        if (!wenjianming)
            throw workbook::Error("还没有选择文件，请先点击“选择”选一个 xlsx 工作簿。");
        const int header_rows = typed_whole_number(fields.header_rows, "表头行数");
        const int rows_per_block = typed_whole_number(fields.rows_per_block, "行数间隔");
        header_repeat::Options options;
        options.keep_format = fields.keep_format;
        options.gap = typed_whole_number(fields.gap, "空行数");
        options.page_break = fields.page_break;
        outcome.options = options;

        struct Busy {
            const std::function<void(bool)>& busy;
            explicit Busy(const std::function<void(bool)>& b) : busy(b)
            {
                if (busy)
                    busy(true);
            }
            ~Busy()
            {
                if (busy)
                    busy(false);
            }
        } during{busy};
        const std::filesystem::path output =
            header_repeat::exe(*wenjianming, header_rows, rows_per_block, out_, options);
        out_.flush();
        outcome.generated = true;
        outcome.status = "已生成：" + workbook::utf8_from_path(output.filename());
        outcome.output_folder = workbook::display_path(output.parent_path());
    });
    if (failure.message.empty())
        return outcome;
    failure.options = outcome.options;
    return failure;
}

Outcome WindowLogic::guarded(const std::function<void()>& action)
{
    try {
        action();
        return {};
    } catch (const workbook::Error& e) {
        return failed(e.what());
    } catch (const std::bad_alloc&) {
        return failed("内存不足，无法处理这个工作簿。");
    } catch (const std::exception& e) {
        return failed(std::string("处理失败：") + e.what());
    } catch (...) {
        return failed("处理失败：发生了未知错误。");
    }
}

Outcome WindowLogic::failed(const std::string& message)
{
    // The diagnostic lines already written belong before the failure when both go to one terminal.
    out_.flush();
    err_ << message << std::endl;
    Outcome outcome;
    outcome.status = message;
    outcome.message = message;
    return outcome;
}

}  // namespace app
