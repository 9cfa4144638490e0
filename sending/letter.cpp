// letter.cpp: the templates' placeholders found once and filled per person, and the slip written
// out as an HTML table from the cells its PDF is drawn from.
#include "sending/letter.h"

#include "per_person/block_names.h"
#include "render/sheet_layout.h"
#include "workbook/error.h"

#include <algorithm>
#include <map>
#include <utility>

namespace sending {
namespace {

using workbook::Error;

// Escapes the characters that HTML reads as markup, both kinds of quote included, and turns line
// breaks into <br>. The rest is copied byte by byte; UTF-8 survives because none of the cases
// matches a byte of a multi-byte character.
void append_escaped(std::string& out, std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        switch (text[i]) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        // A "\r\n" pair is one break: the "\n" is stepped over here, so "a\r\nb" gives "a<br>b"
        // and not two breaks. A lone "\r" still counts as a break.
        case '\r':
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            out += "<br>";
            break;
        case '\n': out += "<br>"; break;
        default: out.push_back(text[i]);
        }
    }
}

std::string who(const Recipient& recipient)
{
    return recipient.name.empty() ? "第 " + std::to_string(recipient.block) + " 人" : recipient.name;
}

struct Span {
    bool covered = false;  // inside a merged range, not at its first shown row and column
    std::int64_t cols = 1, rows = 1;
};

// Which rows and columns of a view are shown, and how far a merged range spans over them.
class Shown {
public:
    // Keeps a reference, so the view must outlive this object. Rows are indexed by their number in
    // the sheet, not by their position in the vector.
    explicit Shown(const render::SheetView& view) : view_(view)
    {
        for (const render::ViewRow& row : view.rows)
            row_shown_[row.row] = !row.hidden;
    }

    // A column that no entry of the view describes counts as shown.
    bool column_hidden(std::uint32_t col) const
    {
        return std::any_of(view_.columns.begin(), view_.columns.end(),
                           [col](const render::ViewColumn& c) { return c.hidden && c.first <= col && col <= c.last; });
    }

    // A merged range is one cell at its first shown row and column; the rest of it is covered and
    // written not at all. Its spans count the rows and columns shown.
    Span span_at(std::int64_t row, std::uint32_t col) const
    {
        const std::int64_t c = col;
        for (const render::CellRange& merge : view_.merges) {
            if (row < merge.first_row || row > merge.last_row || c < merge.first_col || c > merge.last_col)
                continue;
            // Moves to the range's first shown row and column, stopping at the asked cell at the
            // latest. With A1:C2 merged and column A hidden, B1 becomes the corner and spans 2
            // columns and 2 rows, while C1 is covered.
            std::int64_t top = merge.first_row, left = merge.first_col;
            while (top < row && !row_shown(top))
                ++top;
            while (left < c && column_hidden(static_cast<std::uint32_t>(left)))
                ++left;
            if (top != row || left != c)
                return {true, 0, 0};
            // Counting starts from zero, not from the defaults of 1, because the loops count the
            // corner's own row and column too.
            Span span{false, 0, 0};
            for (std::int64_t r = row; r <= merge.last_row; ++r)
                span.rows += row_shown(r) ? 1 : 0;
            for (std::int64_t k = c; k <= merge.last_col; ++k)
                span.cols += column_hidden(static_cast<std::uint32_t>(k)) ? 0 : 1;
            return span;
        }
        return {};
    }

private:
    bool row_shown(std::int64_t row) const
    {
        // A row the view does not hold counts as not shown, so a merged range reaching past the
        // view's rows spans only those present.
        const auto found = row_shown_.find(row);
        return found != row_shown_.end() && found->second;
    }
    const render::SheetView& view_;
    std::map<std::int64_t, bool> row_shown_;
};

}  // namespace

std::string one_line(std::string text)
{
    std::replace_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\t'; }, ' ');
    return text;
}

// Cuts the template into literal, field and number pieces, so that a mistake in it throws here,
// before fill() runs for anyone. "{姓名}您好" becomes a field piece and then a literal one.
MailTemplate::MailTemplate(const std::string& text, const std::vector<std::string>& headers, std::string_view what)
{
    const std::string named(what);
    for (std::size_t at = 0; at < text.size();) {
        // With no "{" left, `open` becomes the end of the text: the check below then still finds a
        // stray "}" in the tail, and the tail is kept as one last literal.
        const std::size_t open = std::min(text.find('{', at), text.size());
        if (text.find('}', at) < open)
            throw Error(named + "里有多余的“}”：表头里的文字要写在 { } 里，例如 {姓名}。");
        if (open > at)
            pieces_.push_back({text.substr(at, open - at)});
        if (open == text.size())
            break;
        const std::size_t close = text.find('}', open);
        if (close == std::string::npos)
            throw Error(named + "里的“{”没有配对的“}”。");
        const std::string field = per_person::squeezed(text.substr(open + 1, close - open - 1));
        if (field.empty() || field.find('{') != std::string::npos)
            throw Error(named + "里的 { } 要写表头里的文字，例如 {姓名}。");
        // Tested before the headers, so this word always gives the block number, even if a header
        // has the same text.
        if (field == "序号") {
            pieces_.push_back({{}, false, true});
        } else {
            const auto header = std::find_if(headers.begin(), headers.end(),
                                             [&field](const std::string& h) { return per_person::squeezed(h) == field; });
            if (header == headers.end())
                throw Error(named + "里的“{" + field + "}”在表头里找不到：表头里没有“" + field +
                            "”这段文字。请照表头的文字写，或用 {序号}。");
            // Stores the header as `headers` spells it, not as the template does, since fill()
            // looks the value up by this text.
            pieces_.push_back({*header, true, false});
        }
        at = close + 1;
    }
}

// Values are appended without being scanned again, so braces inside a person's value stay plain
// text. A field the recipient lacks adds nothing.
std::string MailTemplate::fill(const Recipient& recipient) const
{
    std::string out;
    for (const Piece& piece : pieces_) {
        if (piece.number) {
            out += std::to_string(recipient.block);
        } else if (piece.field) {
            if (const auto found = recipient.fields.find(piece.text); found != recipient.fields.end())
                out += found->second;
        } else {
            out += piece.text;
        }
    }
    return out;
}

// Both parts go through one_line, so a line break in a title or a name cannot split the subject.
std::string default_subject(std::string_view title, const Recipient& recipient)
{
    const std::string head = title.empty() ? std::string("工资条") : one_line(std::string(title));
    return head + " - " + one_line(who(recipient));
}

std::string default_body(const Recipient& recipient)
{
    std::string greeting = recipient.name.empty() ? std::string() : recipient.name + "，";
    return greeting + "您好：\n\n附件是您的工资条，请查收。如有疑问请与财务联系。\n";
}

std::string slip_html(const render::SheetView& view, const render::LookOf& looks, int header_rows)
{
    const std::uint32_t last_col = render::used_columns(view);
    const Shown shown(view);
    std::string out = "<table style=\"border-collapse:collapse\">\n";
    const std::int64_t first_row = view.rows.empty() ? 0 : view.rows.front().row;
    for (const render::ViewRow& row : view.rows) {
        if (row.hidden)
            continue;
        // Header rows are counted by row number from the view's first row, hidden ones included:
        // with first row 5 and `header_rows` 2, rows 5 and 6 are headers, and hiding row 5 does
        // not make row 7 one.
        const bool header = row.row - first_row < header_rows;
        const std::string tag = header ? "th" : "td";
        out += "<tr>";
        for (std::uint32_t col = 1; col <= last_col; ++col) {
            if (shown.column_hidden(col))
                continue;
            const Span span = shown.span_at(row.row, col);
            // The corner's colspan and rowspan already fill this place; a cell written here would
            // push the rest of the row to the right.
            if (span.covered)
                continue;
            // A column without a cell still gets an empty element, or later values would slide
            // left under the wrong header.
            const auto cell = std::find_if(row.cells.begin(), row.cells.end(),
                                           [col](const render::ViewCell& c) { return c.col == col; });
            out += "<" + tag;
            if (span.cols > 1)
                out += " colspan=\"" + std::to_string(span.cols) + "\"";
            if (span.rows > 1)
                out += " rowspan=\"" + std::to_string(span.rows) + "\"";
            out += " style=\"border:1px solid #000;padding:2px 6px";
            out += header ? ";font-weight:bold;text-align:center" : "";
            if (!header && cell != row.cells.end() && cell->kind == render::ValueKind::number)
                out += ";text-align:right";
            out += "\">";
            if (cell != row.cells.end())
                append_escaped(out, per_person::shown_text(*cell, looks(cell->style), view.date1904));
            out += "</" + tag + ">";
        }
        out += "</tr>\n";
    }
    out += "</table>\n";
    return out;
}

}  // namespace sending
