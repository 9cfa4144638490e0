// sheet_reader.cpp: the expat handler that packs a worksheet's cells.
#include "sheet_reader.h"

#include "cell_ref.h"
#include "decimal.h"
#include "error.h"
#include "expat_parser.h"
#include "fast_xml.h"
#include "formula.h"
#include "package.h"
#include "rich_text.h"
#include "shared_strings.h"
#include "xml_util.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <unordered_map>

namespace workbook {

namespace {

constexpr std::string_view xml_blanks = " \t\r\n";

// An XML number's text without the blanks around it, which the schema allows.
std::string_view trimmed(std::string_view text)
{
    // Text of blanks alone gives an empty view, which callers take as no value.
    const auto first = text.find_first_not_of(xml_blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(xml_blanks) - first + 1);
}

// A decimal number as the schema spells a double: sign, digits with at most one point, exponent.
// INF and NaN are left out: no spreadsheet holds them, and Excel refuses the file.
bool is_number(std::string_view text)
{
    text = trimmed(text);
    std::size_t i = 0;
    auto digits = [&] {
        const std::size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        return i - start;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." and
    // "e5" fail.
    std::size_t mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        // An exponent mark needs digits after it: "1e" and "1e+" are no numbers.
        if (digits() == 0)
            return false;
    }
    // Whatever is left over makes the text no number, as in "1 2" or "12px".
    return i == text.size();
}

// At most `bytes` of `text`, never ending inside a character, for quoting it in a message.
std::string utf8_prefix(const std::string& text, std::size_t bytes)
{
    if (text.size() <= bytes)
        return text;
    // text[bytes] is the first byte to be cut off. While it is a continuation byte (10xxxxxx) the
    // cut is inside a character and moves back: with a limit of 40 and a three-byte character
    // starting at byte 39, the cut goes to 39.
    while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80)
        --bytes;
    return text.substr(0, bytes) + "…";
}

// Thrown by the handler at the first row past ReadOptions::stop_after_row, and caught where the
// part is read; it never leaves this file.
struct StopReading {};

// The text of a shared formula and the cell it was written for, from which the other cells of its
// group are shifted.
struct SharedFormula {
    std::string text;
    std::int64_t row = 0;
    std::int64_t col = 0;
};

// Turns parser events into packed records. start() notes what a row or cell says of itself and
// points text_ at the buffer for the text to come, text() fills it, and end_cell() picks what to
// store once the whole cell is known. store() extends the last RowSpan, so the records of a row
// are contiguous at the end of the sheet's `cells`. Both parsers drive the same handler, and
// finish() must be called after the last event.
class SheetHandler {
public:
    SheetHandler(SheetData& sheet, SharedStringIndex& strings, const std::string& part, const std::string& file,
                 RowListener* listener, const ReadOptions& options)
        : sheet_(sheet), strings_(strings), part_(part), file_(file), listener_(listener),
          formatting_(options.formatting), stop_after_row_(options.stop_after_row) {}

    void start(const char* name, const char** atts);
    void end(const char* name);
    void text(const char* data, std::size_t len)
    {
        // A parser may hand over one text in several pieces, so they are appended; start() clears
        // the buffer.
        if (capture_) {
            text_->append(data, len);
            if (has_inline_ && formatting_)
                runs_.text(data, len);
        } else if (!kept_.empty())
            kept_.back()->text.append(data, len);
    }
    void finish();
    // False once a row number failed to rise, which includes a row written twice.
    bool in_order() const { return sorted_; }

private:
    enum class Kind { none, n, s, b, e, str, inline_str, d };

    std::string cell_name() const { return column_letters(col_) + std::to_string(row_); }
    [[noreturn]] void damaged(const std::string& detail) const { throw damaged_part(file_, part_, detail); }
    void keep_element(std::string_view local, const char** atts);
    void start_row(const char** atts);
    void end_row();
    RowFormat row_format(const char** atts) const;
    void start_cell(const char** atts);
    void end_cell();
    void store(CellKind kind, std::string_view payload, std::string_view runs = {});
    // Payloads are written back as they are, so every one that came from text is escaped again.
    void store_escaped(CellKind kind, std::string_view text, std::string_view runs = {});
    // Stores the index of an equal entry in the shared-string table when there is one, and
    // otherwise the text itself as an inline string.
    void store_text(const std::string& text, std::string_view runs = {});

    SheetData& sheet_;
    SharedStringIndex& strings_;
    const std::string& part_;
    const std::string& file_;
    RowListener* listener_;
    const bool formatting_;
    const std::int64_t stop_after_row_;

    std::vector<XmlElement*> kept_;  // the layout element being read, and its open descendants
    int depth_ = 0;                  // of the element being read; the worksheet is 1
    bool root_seen_ = false;
    bool in_sheet_data_ = false;
    bool in_row_ = false;
    bool sorted_ = true;
    bool row_sorted_ = true;  // the current row's cells so far ascend by column
    int skip_depth_ = 0;      // inside an mc:Choice, whose content has a fallback
    std::int64_t row_ = 0;
    std::int64_t col_ = 0;
    bool in_cell_ = false;
    Kind kind_ = Kind::none;
    std::uint32_t style_ = 0;
    bool named_style_ = false;
    bool has_value_ = false;
    bool has_formula_ = false;
    bool has_inline_ = false;
    bool capture_ = false;
    int phonetic_depth_ = 0;
    // Where captured text goes: value_, formula_ or inline_. Used only while capture_ is set.
    std::string* text_ = nullptr;
    std::string value_;
    std::string formula_;
    std::string inline_;
    RunCollector runs_;  // of the inline string, read with formatting only: they are for drawing
    std::string escaped_;
    // Null unless the cell's <f> is a shared one with an si; otherwise points into shared_id_.
    const char* shared_index_ = nullptr;
    std::string shared_id_;
    bool shared_master_ = false;
    std::unordered_map<std::string, SharedFormula> shared_;
};

bool is_layout_element(std::string_view local)
{
    return local == "sheetPr" || local == "sheetFormatPr" || local == "cols" || local == "printOptions" ||
           local == "pageMargins" || local == "pageSetup" || local == "headerFooter";
}

void SheetHandler::keep_element(std::string_view local, const char** atts)
{
    XmlElement element;
    element.name = local;
    for (; *atts; atts += 2)
        element.attributes.emplace_back(atts[0], atts[1]);
    // The pointers in kept_ survive this push_back: a vector grows only when its earlier elements
    // are closed, and those have already left kept_.
    auto& siblings = kept_.empty() ? sheet_.layout : kept_.back()->children;
    siblings.push_back(std::move(element));
    kept_.push_back(&siblings.back());
}

void SheetHandler::start(const char* name, const char** atts)
{
    // Elements inside a skipped Choice are only counted, so that end() can tell which closing tag
    // ends it.
    if (skip_depth_ > 0) {
        ++skip_depth_;
        return;
    }
    ++depth_;
    const auto local = local_name(name);
    // Once a layout element is open, everything below it belongs to its tree, whatever its name.
    // Only children of the worksheet, at depth 2, can open one.
    if (!kept_.empty() || (formatting_ && depth_ == 2 && is_layout_element(local))) {
        keep_element(local, atts);
        return;
    }
    if (!root_seen_) {
        root_seen_ = true;
        // Keep the main namespace, so that the new sheet is written in the same flavour as this one.
        const std::string_view qualified(name);
        // The prefix tells which declaration to look for: "x:worksheet" needs xmlns:x, a bare
        // "worksheet" needs xmlns.
        const auto colon = qualified.rfind(':');
        const std::string xmlns =
            colon == std::string_view::npos ? "xmlns" : "xmlns:" + std::string(qualified.substr(0, colon));
        if (const char* ns = find_attribute(atts, xmlns))
            sheet_.main_namespace = ns;
        if (local != "worksheet")
            damaged("这不是普通工作表");
        return;
    }
    // The count starts at 1 for the Choice itself. Its step in depth_ is taken back, because end()
    // returns before lowering depth_ while it is skipping.
    if (local == "Choice") {
        skip_depth_ = 1;
        --depth_;
        return;
    }
    if (in_cell_) {
        if (local == "v") {
            has_value_ = true;
            value_.clear();
            text_ = &value_;
            capture_ = true;
        } else if (local == "f") {
            has_formula_ = true;
            formula_.clear();
            text_ = &formula_;
            capture_ = true;
            const char* type = find_attribute(atts, "t");
            shared_index_ = nullptr;
            shared_master_ = false;
            if (type && std::string_view(type) == "shared") {
                if (const char* si = find_attribute(atts, "si")) {
                    shared_id_ = si;
                    shared_index_ = shared_id_.c_str();
                    // The cell that carries the group's text has a ref; the others usually give
                    // just the si.
                    shared_master_ = find_attribute(atts, "ref") != nullptr;
                }
            }
        } else if (local == "is") {
            has_inline_ = true;
            inline_.clear();
            runs_.clear();
            // Returns before runs_.start, since the collector takes only what is inside <is>, not
            // the element itself.
            return;
        } else if (local == "rPh") {
            // Raised before the collector is asked below, so neither the guide's start nor its
            // text reaches the runs or inline_.
            ++phonetic_depth_;
        } else if (local == "t" && has_inline_ && phonetic_depth_ == 0) {
            text_ = &inline_;
            capture_ = true;
        }
        if (has_inline_ && formatting_ && phonetic_depth_ == 0)
            runs_.start(local, atts);
        return;
    }
    if (local == "c" && in_sheet_data_)
        start_cell(atts);
    else if (local == "row" && in_sheet_data_)
        start_row(atts);
    else if (local == "sheetData")
        in_sheet_data_ = true;
    else if (local == "dimension" && depth_ == 2) {
        if (const char* ref = find_attribute(atts, "ref")) {
            // The cell after the colon, or the only one ("A1" for an empty sheet).
            const std::string_view text(ref);
            // "A1:C12" gives "C12" and so row 12. Without a colon rfind returns npos, and npos + 1
            // wraps to 0, which leaves the whole text.
            if (const auto last = parse_cell_ref(text.substr(text.rfind(':') + 1)))
                sheet_.declared_last_row = last->row;
        }
    } else if (local == "mergeCell") {
        if (const char* ref = find_attribute(atts, "ref"))
            sheet_.merges.emplace_back(ref);
    }
}

void SheetHandler::end(const char* name)
{
    if (skip_depth_ > 0) {
        --skip_depth_;
        return;
    }
    --depth_;
    const auto local = local_name(name);
    if (!kept_.empty()) {
        kept_.pop_back();
        return;
    }
    if (in_cell_) {
        if (local == "c") {
            end_cell();
        } else if (local == "rPh") {
            --phonetic_depth_;
        } else if (local == "f") {
            capture_ = false;
            // The first text seen for an si, or that of a cell with a ref, becomes the group's
            // entry. A later cell with an empty <f> gets that text shifted by its distance: from
            // B2 to C5 that is 3 rows and 1 column. A cell that has its own text keeps it.
            if (shared_index_) {
                auto& entry = shared_[shared_id_];
                if (shared_master_ || entry.text.empty()) {
                    // An empty <f> must not wipe out a text the group already has.
                    if (!formula_.empty())
                        entry = SharedFormula{formula_, row_, col_};
                } else if (formula_.empty()) {
                    formula_ = shift_formula(entry.text, row_ - entry.row, col_ - entry.col);
                }
            }
        } else if (local == "v" || local == "t") {
            capture_ = false;
        }
        if (has_inline_ && formatting_ && phonetic_depth_ == 0)
            runs_.end(local);
        return;
    }
    if (local == "row" && in_row_)
        end_row();
    else if (local == "sheetData")
        in_sheet_data_ = false;
}

void SheetHandler::start_row(const char** atts)
{
    // A row without r follows the one before it; the first such row is 1.
    std::int64_t row = row_ + 1;
    // An r that is no index becomes 0, which the range check below rejects.
    if (const char* r = find_attribute(atts, "r"))
        row = parse_index(trimmed(r)).value_or(0);
    if (row < 1 || row > max_rows)
        damaged("行号 " + std::to_string(row) + " 超出工作表范围");
    // Thrown before anything of this row is stored, so the sheet ends with a whole row. A limit of
    // 0 means none.
    if (stop_after_row_ > 0 && row > stop_after_row_)
        throw StopReading();
    // Equal counts as out of order too: the two pieces of a row written twice have to be joined.
    if (row <= row_)
        sorted_ = false;
    row_ = row;
    col_ = 0;
    in_row_ = true;
    row_sorted_ = true;
    RowSpan span;
    span.row = static_cast<std::uint32_t>(row);
    // The row's records start where the buffer ends now; store() works out the span's bytes from
    // this.
    span.offset = sheet_.cells.size();
    if (formatting_)
        span.format = row_format(atts);
    sheet_.rows.push_back(span);
}

RowFormat SheetHandler::row_format(const char** atts) const
{
    RowFormat format;
    if (const char* height = find_attribute(atts, "ht")) {
        const std::string_view text(height);
        double points = 0;
        // The number must use up the whole text, so "15pt" is ignored like a missing height.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), points);
        // Excel's rows are at most 409 points high; anything else is left to the default height.
        if (error == std::errc() && end == text.data() + text.size() && points >= 0 && points <= 409.5) {
            if (is_true(find_attribute(atts, "customHeight"))) {
                format.height = points;
                format.custom_height = true;
            } else {
                format.fitted_height = points;
            }
        }
    }
    // The row's s counts only with customFormat. One that is no index is passed over here, whereas
    // in a cell it stops the reading.
    if (is_true(find_attribute(atts, "customFormat")))
        if (const char* s = find_attribute(atts, "s"))
            if (const auto style = parse_index(s)) {
                format.style = *style;
                format.custom_style = true;
            }
    format.hidden = is_true(find_attribute(atts, "hidden"));
    return format;
}

void SheetHandler::end_row()
{
    in_row_ = false;
    const std::size_t last = sheet_.rows.size() - 1;
    // Done before the row is handed on, so a listener sees cells that ascend by column, one per
    // column.
    if (!row_sorted_)
        sheet_.sort_row(last);
    const RowSpan span = sheet_.rows.back();
    // `keep` is how many rows stay in the sheet. A row with neither cells nor a format of its own
    // is dropped.
    std::size_t keep = span.cell_count > 0 || span.format.any() ? last + 1 : last;
    // A listener needs every row in order; once one comes out of order, the sheet is read again whole.
    if (listener_)
        keep = sorted_ && keep > last ? std::min(listener_->row_read(sheet_, last), last + 1) : last;
    // A listener's answer can drop earlier rows as well: 0 empties both buffers, so a long sheet
    // need not stay in memory. Offsets stay right because what is cut is always the end of
    // `cells`.
    if (keep <= last) {
        sheet_.cells.resize(sheet_.rows[keep].offset);
        sheet_.rows.resize(keep);
    }
}

void SheetHandler::start_cell(const char** atts)
{
    if (!in_row_)
        damaged("单元格不在任何行内");
    in_cell_ = true;
    kind_ = Kind::n;
    style_ = 0;
    named_style_ = false;
    has_value_ = has_formula_ = has_inline_ = false;
    shared_index_ = nullptr;
    phonetic_depth_ = 0;
    // A cell without r stands right after the one before it, in column A when it is the row's
    // first.
    std::int64_t col = col_ + 1;
    const char* style_attribute = nullptr;
    for (; *atts; atts += 2) {
        const std::string_view key = atts[0];
        const char* value = atts[1];
        if (key == "r") {
            const auto ref = parse_cell_ref(value);
            if (!ref)
                damaged("单元格引用“" + std::string(value) + "”无效");
            if (ref->row != row_)
                damaged("单元格 " + std::string(value) + " 写在第 " + std::to_string(row_) + " 行里，与它的行号不符");
            col = ref->col;
        } else if (key == "t") {
            const std::string_view t = value;
            kind_ = t == "s" ? Kind::s
                  : t == "b" ? Kind::b
                  : t == "e" ? Kind::e
                  : t == "str" ? Kind::str
                  : t == "inlineStr" ? Kind::inline_str
                  : t == "d" ? Kind::d
                             : Kind::n;
        } else if (key == "s") {
            // Checked only after the loop: the message names the cell through col_, which is not
            // set until r has been read, and r may come after s.
            style_attribute = value;
        }
    }
    if (col < 1 || col > max_cols)
        damaged("列号超出工作表范围");
    // A repeated column counts as unsorted as well, so that sort_row removes the double.
    if (col <= col_)
        row_sorted_ = false;
    col_ = col;
    if (style_attribute) {
        const auto style = parse_index(style_attribute);
        if (!style)
            damaged("单元格 " + cell_name() + " 的样式编号“" + style_attribute + "”无效");
        style_ = *style;
        // Set for s="0" too, which differs from having no s; only a style other than 0 is noted
        // below as a use of the table.
        named_style_ = true;
    }
    if (style_ != 0)
        sheet_.styles.note(style_, static_cast<std::uint32_t>(row_), static_cast<std::uint32_t>(col_));
}

void SheetHandler::store(CellKind kind, std::string_view payload, std::string_view runs)
{
    sheet_.append_cell(static_cast<std::uint32_t>(col_), kind, style_, named_style_, payload, runs);
    auto& span = sheet_.rows.back();
    ++span.cell_count;
    span.bytes = sheet_.cells.size() - span.offset;
    // A cell with just a format counts in the span but does not move the sheet's last row and
    // column, which cover values only.
    if (kind == CellKind::empty)
        return;
    span.has_values = true;
    sheet_.last_row = std::max<std::int64_t>(sheet_.last_row, row_);
    sheet_.last_col = std::max<std::int64_t>(sheet_.last_col, col_);
}

void SheetHandler::store_escaped(CellKind kind, std::string_view text, std::string_view runs)
{
    // The buffer is reused from cell to cell; append_cell copies its bytes, so the next call may
    // overwrite it.
    escaped_.clear();
    append_escaped(escaped_, text);
    store(kind, escaped_, runs);
}

void SheetHandler::store_text(const std::string& text, std::string_view runs)
{
    if (const auto index = strings_.find(text)) {
        store(CellKind::shared_string, std::to_string(*index), runs);
        return;
    }
    store_escaped(CellKind::inline_string, text, runs);
}

void SheetHandler::end_cell()
{
    in_cell_ = false;
    capture_ = false;
    // The inline text is used when the type asks for it or there is no <v>. With another type and
    // a <v>, the value wins.
    if (has_inline_ && (kind_ == Kind::inline_str || !has_value_)) {
        store_text(inline_, formatting_ ? std::string_view(runs_.packed()) : std::string_view());
        return;
    }
    // An empty <v> is a value only for t="str", where it is an empty text; otherwise the cell goes
    // on to its formula or format.
    if (has_value_ && (!value_.empty() || kind_ == Kind::str)) {
        switch (kind_) {
        case Kind::s: {
            // Written back as it stands, so it must be a number that can index the table.
            const auto index = parse_index(value_);
            if (!index)
                damaged("单元格 " + cell_name() + " 的共享字符串编号“" + value_ + "”无效");
            // Keeps the largest index with its cell, so that one past the table's end can be
            // reported by name.
            sheet_.shared_strings.note(*index, static_cast<std::uint32_t>(row_), static_cast<std::uint32_t>(col_));
            store(CellKind::shared_string, value_);
            return;
        }
        case Kind::b: store_escaped(CellKind::boolean, value_); return;
        case Kind::e: store_escaped(CellKind::error, value_); return;
        case Kind::d: store_escaped(CellKind::date, value_); return;
        case Kind::str:
        // Reached for inlineStr only when the cell has a <v> and no <is>.
        case Kind::inline_str: store_text(value_); return;
        default: break;
        }
        // A number is written back exactly as the file spelled it, so no precision is lost; a value
        // that is not a number would make the output as unreadable as the input.
        // Blanks alone are no value, as an empty <v> is not.
        if (const std::string_view number = trimmed(value_); !number.empty()) {
            if (!is_number(number))
                damaged("单元格 " + cell_name() + " 应是数字，却写着“" + utf8_prefix(value_, 40) + "”");
            // Stores the trimmed text, not the parsed number: " 1.50 " goes in as "1.50".
            store(CellKind::number, number);
            return;
        }
    }
    // The formula is kept only when no value was stored above; a cell with a computed value keeps
    // just that value.
    if (has_formula_ && !formula_.empty())
        store_escaped(CellKind::formula, formula_);
    else if (formatting_ && named_style_)
        store(CellKind::empty, {});
}

void SheetHandler::finish()
{
    if (!root_seen_)
        damaged("内容为空");
    // With a listener nothing is sorted here: rows may already be gone from the sheet, and
    // read_sheet reads it again instead.
    if (sorted_ || listener_)
        return;
    // Rows out of order, or one row written twice: sort them, and join the pieces of one row.
    std::stable_sort(sheet_.rows.begin(), sheet_.rows.end(),
                     [](const RowSpan& a, const RowSpan& b) { return a.row < b.row; });
    // Built aside because the sorted spans no longer follow the order of their bytes. Rows 3, 1, 3
    // come out as 1, 3, 3, with the pieces of row 3 still in file order, so sort_row keeps the
    // later cell.
    SheetData joined;
    for (std::size_t i = 0; i < sheet_.rows.size();) {
        const std::size_t first = joined.rows.size();
        const std::uint32_t row = sheet_.rows[i].row;
        for (; i < sheet_.rows.size() && sheet_.rows[i].row == row; ++i) {
            RowSpan span = sheet_.rows[i];
            joined.cells.append(sheet_.cells, span.offset, span.bytes);
            // Where the piece now starts: 4 bytes appended to 10 make 14, and 14 - 4 is 10.
            span.offset = joined.cells.size() - span.bytes;
            joined.rows.push_back(span);
        }
        // Must run before the next row is appended, since sort_row needs the pieces to be the last
        // spans and to end `cells`.
        if (joined.rows.size() - first > 1)
            joined.sort_row(first);
    }
    // Only rows and records are replaced; merges, layout and the last row and column stay as read.
    sheet_.rows = std::move(joined.rows);
    sheet_.cells = std::move(joined.cells);
}

// One reading of the part; FastXmlUnsupported escapes.
SheetData read_once(const Package& package, const std::string& part, SharedStringIndex& strings, bool fast,
                    const ReadOptions& options, RowListener* listener, bool& in_order)
{
    const std::string file = package.display_name();
    // The handler holds references to the sheet and to `file`, so both are declared before it and
    // outlive it.
    SheetData sheet;
    SheetHandler handler(sheet, strings, part, file, listener, options);
    try {
        if (fast) {
            FastXml<SheetHandler> xml(handler);
            try {
                package.stream_part(part, max_sheet_part_bytes,
                                    [&xml](const char* data, std::size_t size) { xml.feed(data, size); });
                // Tells the parser that the input is over; an error it raises here is reported
                // like one from feed().
                xml.finish();
            } catch (const FastXmlError& e) {
                throw damaged_part(file, part, std::string("XML 格式错误：") + e.what());
            }
        } else {
            parse_stream(package, part, max_sheet_part_bytes, handler);
        }
    } catch (const StopReading&) {
        // Every row before the one that stopped the reading is whole.
    }
    // Also needed after an early stop: the rows read so far may be out of order.
    handler.finish();
    in_order = handler.in_order();
    return sheet;
}

}  // namespace

// Returns the sheet with its rows in order. With a listener, the rows are handed over as they are
// read and the result holds those it chose to keep, unless the sheet had to be read again whole.
SheetData read_sheet(const Package& package, const std::string& part, SharedStringIndex& strings,
                     const ReadOptions& options, RowListener* listener)
{
    bool in_order = true;
    SheetData sheet;
    if (options.parser == SheetParser::expat) {
        sheet = read_once(package, part, strings, false, options, listener, in_order);
    } else {
        try {
            sheet = read_once(package, part, strings, true, options, listener, in_order);
        } catch (const FastXmlUnsupported&) {
            if (options.parser == SheetParser::fast_only)
                throw;
            // A construct only a full parser handles; rows may already have been handed over.
            if (listener)
                listener->restart();
            // Starts over with a new handler and a new SheetData, so nothing of the abandoned
            // reading remains.
            sheet = read_once(package, part, strings, false, options, listener, in_order);
        }
    }
    if (!listener || in_order)
        return sheet;
    // The listener has had only the rows before the first one out of order. It is restarted, then
    // given every row from a sheet read and sorted without it.
    listener->restart();
    ReadOptions whole = options;
    if (whole.parser == SheetParser::fast_only)
        whole.parser = SheetParser::fast;
    // Goes one level deep at most: without a listener the call returns at the check above.
    sheet = read_sheet(package, part, strings, whole, nullptr);
    replay(sheet, *listener);
    return sheet;
}

void replay(const SheetData& sheet, RowListener& listener)
{
    // What row_read returns is ignored, so the sheet keeps all its rows.
    for (std::size_t i = 0; i < sheet.rows.size(); ++i)
        listener.row_read(sheet, i);
}

}  // namespace workbook
