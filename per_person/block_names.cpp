// block_names.cpp: the header's texts read once into columns, and each block's first data row
// read, as the sheet shows it, into its file names and its row of the 名单.
#include "per_person/block_names.h"

#include "sheet_rows/sheet_rows.h"
#include "render/number_format.h"
#include "workbook/cell_ref.h"
#include "workbook/error.h"
#include "workbook/xml_util.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <system_error>

namespace per_person {

using sheet_rows::Block;
using sheet_rows::SheetBlocks;
namespace {

using workbook::Error;

// What column `col` shows in the block's first data row; empty for an empty cell or a block
// without data rows.
std::string first_row_text(const Block& block, const render::SheetView& view, int header_rows, std::uint32_t col)
{
    if (static_cast<std::size_t>(header_rows) >= view.rows.size())
        return {};
    for (const render::ViewCell& cell : view.rows[static_cast<std::size_t>(header_rows)].cells)
        if (cell.col == col)
            return shown_text(cell, sheet_rows::looks_of(block.rows)(cell.style), block.rows.date1904);
    return {};
}

}  // namespace

std::string shown_text(const render::ViewCell& cell, const workbook::CellLook& look, bool date1904)
{
    switch (cell.kind) {
    case render::ValueKind::number: {
        double value = 0;
        if (std::from_chars(cell.value.data(), cell.value.data() + cell.value.size(), value).ec != std::errc())
            return cell.value;
        return render::format_number(value, look.number_format, {date1904}).text;
    }
    case render::ValueKind::text: return render::format_text(cell.value, look.number_format).text;
    case render::ValueKind::boolean: return render::format_boolean(cell.value == "1").text;
    case render::ValueKind::error: return cell.value;
    }
    return cell.value;
}

std::string squeezed(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')
            continue;
        if (text.substr(i).starts_with("\u3000")) {
            i += 2;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

BlockNamer::BlockNamer(const sheet_rows::SourceTop& header, int header_rows, std::int64_t blocks,
                       const SplitOptions& options)
    : header_rows_(header_rows), digits_(std::to_string(std::max<std::int64_t>(blocks, 1)).size()),
      formats_(options.formats)
{
    for (const workbook::RowSpan& span : header.data.rows) {
        if (static_cast<std::int64_t>(span.row) > header_rows)
            break;
        workbook::CellCursor cursor(header.data, span);
        for (workbook::PackedCell cell; cursor.next(cell);) {
            if (cell.kind == workbook::CellKind::inline_string) {
                header_cells_.push_back({cell.col, workbook::unescape_xml(cell.payload)});
            } else if (cell.kind == workbook::CellKind::shared_string) {
                // The window's preview reads the top of the sheet with its shared strings kept apart.
                std::uint64_t index = 0;
                std::from_chars(cell.payload.data(), cell.payload.data() + cell.payload.size(), index);
                if (const auto found = header.strings.find(index); found != header.strings.end())
                    header_cells_.push_back({cell.col, found->second});
            }
        }
    }
    if (options.name_column) {
        name_column_ = find_column(*options.name_column, true);
        if (!name_column_)
            throw Error("找不到姓名列“" + *options.name_column + "”：表头里没有这段文字，它也不是列号（如 B）。");
    } else {
        constexpr std::array<std::string_view, 4> usual{"姓名", "名字", "员工姓名", "员工"};
        for (const HeaderCell& cell : header_cells_)
            if (!name_column_ && std::find(usual.begin(), usual.end(), squeezed(cell.text)) != usual.end())
                name_column_ = Column{cell.col, cell.text};
    }
    std::vector<std::string> headings;
    for (const std::string& given : options.list_columns) {
        const std::optional<Column> column = find_column(given, true);
        if (!column)
            throw Error("找不到名单列“" + given + "”：表头里没有这段文字，它也不是列号（如 B）。");
        list_columns_.push_back(*column);
        headings.push_back(column->heading);
    }
    if (options.file_name)
        find_pattern(*options.file_name);
    list_.emplace(name_column_ ? name_column_->heading : "姓名", std::move(headings), name_column_.has_value());
}

// The first header cell whose text is `given`, blanks aside; else, when `letters_too`, the column
// of those letters (B, ab), headed by the last header text in it.
std::optional<BlockNamer::Column> BlockNamer::find_column(const std::string& given, bool letters_too) const
{
    const std::string wanted = squeezed(given);
    if (wanted.empty())
        return std::nullopt;
    for (const HeaderCell& cell : header_cells_)
        if (squeezed(cell.text) == wanted)
            return Column{cell.col, cell.text};
    if (!letters_too || wanted.size() > 3 ||
        !std::all_of(wanted.begin(), wanted.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    const auto ref = workbook::parse_cell_ref(wanted + "1");
    if (!ref || ref->col > 16384)
        return std::nullopt;
    Column column{static_cast<std::uint32_t>(ref->col), workbook::column_letters(ref->col)};
    for (const HeaderCell& cell : header_cells_)
        if (cell.col == column.col)
            column.heading = cell.text;
    return column;
}

// "{序号}_{工号}_{姓名}": each header text in braces is that column's value, {序号} the block's
// number; braces cannot be written as text, so each must close and hold a header text.
void BlockNamer::find_pattern(const std::string& pattern)
{
    if (squeezed(pattern).empty())
        throw Error("文件名格式不能为空，例如 {序号}_{姓名}。");
    for (std::size_t at = 0; at < pattern.size();) {
        const std::size_t open = std::min(pattern.find('{', at), pattern.size());
        const std::size_t stray = pattern.find('}', at);
        if (stray < open)
            throw Error("文件名格式“" + pattern + "”里有多余的“}”：表头里的文字要写在 { } 里，例如 {姓名}。");
        if (open > at)
            pattern_.push_back({pattern.substr(at, open - at), std::nullopt, false});
        if (open == pattern.size())
            break;
        const std::size_t close = pattern.find('}', open);
        if (close == std::string::npos)
            throw Error("文件名格式“" + pattern + "”里的“{”没有配对的“}”。");
        const std::string field = pattern.substr(open + 1, close - open - 1);
        if (squeezed(field).find('{') != std::string::npos || squeezed(field).empty())
            throw Error("文件名格式“" + pattern + "”里的 { } 要写表头里的文字，例如 {姓名}。");
        if (squeezed(field) == "序号") {
            pattern_.push_back({{}, std::nullopt, true});
        } else if (const std::optional<Column> column = find_column(field, false)) {
            pattern_.push_back({{}, column->col, false});
        } else {
            throw Error("文件名格式里的“{" + field + "}”在表头里找不到：表头里没有“" + squeezed(field) +
                        "”这段文字。请照表头的文字写，或用 {序号}。");
        }
        at = close + 1;
    }
}

std::string BlockNamer::number_of(const Block& block) const
{
    std::string number = std::to_string(block.number);
    if (number.size() < digits_)
        number.insert(0, digits_ - number.size(), '0');
    return number;
}

std::string BlockNamer::name_of(const Block& block, const render::SheetView& view) const
{
    return name_column_ ? safe_name(first_row_text(block, view, header_rows_, name_column_->col)) : std::string();
}

std::string BlockNamer::stem_of(const Block& block, const render::SheetView& view, const std::string& name) const
{
    const std::string number = number_of(block);
    if (pattern_.empty())
        return name.empty() ? number : number + "_" + name;
    std::string stem;
    for (const Piece& piece : pattern_)
        stem += piece.number ? number
                : piece.col  ? safe_name(first_row_text(block, view, header_rows_, *piece.col))
                             : piece.text;
    stem = safe_name(stem);
    return stem.empty() ? number : stem;
}

std::string BlockNamer::stem(const Block& block, const render::SheetView& view) const
{
    return stem_of(block, view, name_of(block, view));
}

std::string BlockNamer::name(const Block& block, const render::SheetView& view, std::vector<std::string>& notes)
{
    const std::string at_block = "第 " + std::to_string(block.number) + " 块";
    const std::string name = name_of(block, view);
    if (name_column_) {
        if (name.empty())
            notes.push_back(at_block + (pattern_.empty() ? "姓名为空，文件名只用序号" : "姓名为空"));
        else if (!names_.insert(name).second)
            notes.push_back(at_block + "的姓名“" + name + "”与前面的重复");
    }
    bool renamed = false;
    const std::string stem = unique_stem(stem_of(block, view, name), number_of(block), renamed, notes, block.number);

    std::vector<std::string> files, values;
    for (const Format format : formats_)
        files.push_back(stem + "." + std::string(extension(format)));
    for (const Column& column : list_columns_)
        values.push_back(first_row_text(block, view, header_rows_, column.col));
    list_->add(block.number, name, files, values, renamed);
    last_name_ = std::move(name);
    return stem;
}

// A stem another block has taken gets the block's number in front, as the names of a split without
// a pattern have it, so that no block's files replace another's.
std::string BlockNamer::unique_stem(std::string stem, const std::string& number, bool& renamed,
                                    std::vector<std::string>& notes, std::int64_t block)
{
    if (stems_.insert(workbook::ascii_lower(stem)).second)
        return stem;
    renamed = true;
    std::string again = number + "_" + stem;
    for (int n = 2; !stems_.insert(workbook::ascii_lower(again)).second; ++n)
        again = number + "_" + stem + "_" + std::to_string(n);
    notes.push_back("第 " + std::to_string(block) + " 块的文件名“" + stem + "”与前面的重复，改用“" + again + "”");
    return again;
}

}  // namespace per_person
