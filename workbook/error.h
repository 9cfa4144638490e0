// error.h: the one exception type whose message a user may see.
#pragma once

#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

namespace workbook {

// what() is a complete sentence in Simplified Chinese, UTF-8, naming the file where there is one.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The user stopped the run; nothing was written, and an earlier output is as it was.
class Cancelled : public Error {
public:
    Cancelled() : Error("已取消，没有写出文件。") {}
};

// The sentence for a failure that is no Error, to be called inside a catch block: the text of the
// standard library or of a dependency ("basic_string::_M_replace_aux") means nothing to a user and
// is never shown.
inline std::string unexpected_failure()
{
    try {
        throw;
    } catch (const Error& e) {
        return e.what();
    } catch (const std::bad_alloc&) {
        return "内存不足，无法处理这个工作簿。";
    } catch (...) {
        return "处理失败：程序内部出错，没有写出文件。";
    }
}

// The error for a part of `file` that cannot be read; `detail` says why.
inline Error damaged_part(std::string_view file, std::string_view part, std::string_view detail)
{
    return Error("无法打开 " + std::string(file) + "：工作簿已损坏，部件 " + std::string(part) + " 无法读取（" +
                 std::string(detail) + "）。");
}

}  // namespace workbook
