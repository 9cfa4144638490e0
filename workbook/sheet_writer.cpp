// sheet_writer.cpp: writes the new worksheet's rows and its merge list.
#include "sheet_writer.h"


#include <algorithm>
#include <charconv>
#include <cstring>

namespace workbook {

namespace {

constexpr std::size_t chunk_target = 256 * 1024;
constexpr const char* default_namespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

struct StringOut {
    std::string& s;
    void append(const char* p, std::size_t size) { s.append(p, size); }
    void append(std::string_view v) { s.append(v); }
};

template <class Out, std::size_t N>
void put(Out& out, const char (&text)[N])
{
    out.append(text, N - 1);
}

std::string_view digits(std::int64_t value, char (&buffer)[24])
{
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer));
}

}  // namespace

SheetWriter::SheetWriter(const SheetData& source, std::int64_t row_count, std::int64_t last_col,
                         RowSource row_source, std::vector<CellRange> merges, std::vector<std::uint32_t> style_map)
    : source_(source), row_count_(row_count), row_source_(std::move(row_source)), merges_(std::move(merges))
{
    for (const auto out_style : style_map)
        style_attr_.push_back(out_style == 0 ? std::string() : " s=\"" + std::to_string(out_style) + "\"");
    letters_.resize(static_cast<std::size_t>(std::max<std::int64_t>(last_col, source.last_col)) + 1);
    for (std::size_t c = 1; c < letters_.size(); ++c)
        letters_[c] = column_letters(static_cast<std::int64_t>(c));

    row_first_span_.assign(static_cast<std::size_t>(source.last_row) + 1, 0);
    for (std::size_t i = source.rows.size(); i-- > 0;)
        row_first_span_[source.rows[i].row] = static_cast<std::uint32_t>(i + 1);

    const std::string ns = source.main_namespace.empty() ? default_namespace : source.main_namespace;
    head_ = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"" + ns + "\">";
    const CellRange extent = make_range(1, 1, row_count_, last_col);
    head_ += "<dimension ref=\"" +
             (row_count_ > 0 && last_col > 0 ? range_text(extent) : std::string("A1")) + "\"/>";
    head_ += "<sheetData>";
}

std::size_t SheetWriter::first_span(std::int64_t source_row) const
{
    if (source_row < 1 || source_row >= static_cast<std::int64_t>(row_first_span_.size()))
        return 0;
    return row_first_span_[static_cast<std::size_t>(source_row)];
}

template <class Out>
void SheetWriter::render_cells(Out& out, std::size_t span_index, std::string_view row_digits) const
{
    const RowSpan& span = source_.rows[span_index];
    CellCursor cursor(source_, span);
    PackedCell cell;
    while (cursor.next(cell)) {
        put(out, "<c r=\"");
        out.append(letters_[cell.col]);
        out.append(row_digits);
        put(out, "\"");
        if (cell.style < style_attr_.size())
            out.append(style_attr_[cell.style]);
        switch (cell.kind) {
        case CellKind::number: put(out, "><v>"); break;
        case CellKind::shared_string: put(out, " t=\"s\"><v>"); break;
        case CellKind::boolean: put(out, " t=\"b\"><v>"); break;
        case CellKind::error: put(out, " t=\"e\"><v>"); break;
        case CellKind::date: put(out, " t=\"d\"><v>"); break;
        case CellKind::inline_string: put(out, " t=\"inlineStr\"><is><t xml:space=\"preserve\">"); break;
        case CellKind::formula: put(out, "><f>"); break;
        }
        out.append(cell.payload);
        switch (cell.kind) {
        case CellKind::inline_string: put(out, "</t></is></c>"); break;
        case CellKind::formula: put(out, "</f></c>"); break;
        default: put(out, "</v></c>"); break;
        }
    }
}

void SheetWriter::produce()
{
    chunk_.clear();
    chunk_pos_ = 0;
    StringOut out{chunk_};
    if (stage_ == Stage::head) {
        chunk_ += head_;
        stage_ = Stage::rows;
    }
    if (stage_ == Stage::rows) {
        char buffer[24];
        while (next_row_ <= row_count_ && chunk_.size() < chunk_target) {
            const std::int64_t r = next_row_++;
            const std::int64_t s = row_source_(r);
            const std::size_t first = first_span(s);
            if (!first)
                continue;
            const auto row_digits = digits(r, buffer);
            put(out, "<row r=\"");
            out.append(row_digits);
            put(out, "\">");
            for (std::size_t i = first - 1; i < source_.rows.size() && source_.rows[i].row == s; ++i)
                render_cells(out, i, row_digits);
            put(out, "</row>");
        }
        if (next_row_ > row_count_) {
            put(out, "</sheetData>");
            if (!merges_.empty())
                chunk_ += "<mergeCells count=\"" + std::to_string(merges_.size()) + "\">";
            stage_ = Stage::merges;
        }
    }
    if (stage_ == Stage::merges) {
        // Written piece by piece: a pay-slip run has hundreds of thousands of them.
        while (next_merge_ < merges_.size() && chunk_.size() < chunk_target) {
            put(out, "<mergeCell ref=\"");
            out.append(range_text(merges_[next_merge_++]));
            put(out, "\"/>");
        }
        if (next_merge_ == merges_.size()) {
            if (!merges_.empty())
                put(out, "</mergeCells>");
            put(out, "</worksheet>");
            stage_ = Stage::done;
        }
    }
}

std::size_t SheetWriter::read(char* buffer, std::size_t capacity)
{
    std::size_t written = 0;
    while (written < capacity) {
        if (chunk_pos_ == chunk_.size()) {
            if (stage_ == Stage::done)
                break;
            produce();
            continue;
        }
        const std::size_t n = std::min(capacity - written, chunk_.size() - chunk_pos_);
        std::memcpy(buffer + written, chunk_.data() + chunk_pos_, n);
        chunk_pos_ += n;
        written += n;
    }
    return written;
}

}  // namespace workbook
