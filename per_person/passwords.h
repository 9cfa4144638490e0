// passwords.h: each person's own password for locking their files, made from a column of their
// own block (the last digits of 身份证号, a 工号, a birth date), so that only they can open them and
// the clerk never types one.
#pragma once

#include "per_person/block_names.h"
#include "sheet_rows/blocks.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace per_person {

// The password a cell showing `shown` gives: blanks at either end dropped, the full-width forms
// of ASCII read as ASCII (as an input method may have typed them), then its last `last`
// characters. Empty when nothing is left, when the text is shorter than `last`, when it is longer
// than a PDF's lock keeps (127 characters), or when it holds anything but printable ASCII, which a
// phone may not type alike: such a password is refused.
std::string password_of(std::string_view shown, std::optional<int> last);

// How the password is made, for the mail: "密码是您身份证号的后 6 位。", "密码是您的工号。".
std::string password_hint(const std::string& heading, std::optional<int> last);

// Every block's password, found and checked before any file is written.
class Passwords {
public:
    // Finds the rule's column in the header. Throws workbook::Error when the header lacks it.
    Passwords(const PasswordRule& rule, const BlockNamer& namer);

    // Takes the block's password from its first data row (blocks in order, each once).
    void add(const sheet_rows::Block& block, const render::SheetView& view, int header_rows);

    // Throws workbook::Error (in Chinese) naming the persons without a usable password, or saying
    // that the column holds numbers, which have lost digits (an 18-digit 身份证号) and must be
    // formatted as text; nothing may be written then, as no file goes out unlocked.
    void check() const;

    // The password of block `number` (from 1), after check().
    const std::string& of(std::int64_t number) const { return passwords_.at(static_cast<std::size_t>(number - 1)); }
    const std::string& heading() const { return heading_; }

private:
    PasswordRule rule_;
    std::uint32_t col_ = 0;
    std::string heading_;
    std::vector<std::string> passwords_;  // by block, empty when refused
    std::vector<std::string> refused_;    // "第 3 块（张三）", in order
    std::optional<std::string> number_;   // the first block whose cell is a number
};

// The password list the clerk asked for, "序号,姓名,文件,密码": one row per block, written at
// `path` readable by its owner alone where the system allows it (Linux). A CSV as the 名单 is.
// Throws workbook::Error when it cannot be written.
void write_password_list(const std::filesystem::path& path, const std::vector<std::vector<std::string>>& rows);

}  // namespace per_person
