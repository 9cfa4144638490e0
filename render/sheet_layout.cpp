// sheet_layout.cpp: Excel's geometry of a sheet: column widths in digits of the default font,
// whole-pixel rows, merged ranges, the General alignment rule and text that runs over into empty
// neighbours.
#include "render/sheet_layout.h"

#include "render/number_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace render {
namespace {

using workbook::CellLook;
using workbook::HorizontalAlign;
using workbook::VerticalAlign;

// Font sizes and row heights come in points while the layout works in pixels at 96 to the inch, so
// 15 points are 20 pixels.
constexpr double pixels_per_point = 96.0 / 72.0;
// The room Excel leaves between a cell's edge and its text.
constexpr double padding = 2;

// How much of the foreground a pattern shows, for patterns drawn as one blended colour.
double pattern_share(const std::string& pattern)
{
    static const std::map<std::string, double, std::less<>> shares = {
        {"solid", 1.0},          {"darkGray", 0.75},       {"mediumGray", 0.5},     {"lightGray", 0.25},
        {"gray125", 0.125},      {"gray0625", 0.0625},     {"darkHorizontal", 0.5}, {"darkVertical", 0.5},
        {"darkDown", 0.5},       {"darkUp", 0.5},          {"darkGrid", 0.5},       {"darkTrellis", 0.75},
        {"lightHorizontal", 0.25}, {"lightVertical", 0.25}, {"lightDown", 0.25},    {"lightUp", 0.25},
        {"lightGrid", 0.44},     {"lightTrellis", 0.25},
    };
    // A pattern name that is not in the table gives 0, which fill_colour takes as no fill at all.
    const auto found = shares.find(pattern);
    return found == shares.end() ? 0.0 : found->second;
}

// Mixes red, green and blue separately, `share` being the part of `front`. Black over white at
// 0.25 gives 255 * 0.75 = 191.25, rounded to 191 in each channel.
workbook::Argb blend(workbook::Argb front, workbook::Argb back, double share)
{
    // The result starts out opaque and the loop touches only the three low bytes, so the alpha of
    // either input has no effect.
    workbook::Argb out = 0xFF000000;
    for (int shift = 0; shift <= 16; shift += 8) {
        const double f = (front >> shift) & 0xFF, b = (back >> shift) & 0xFF;
        out |= static_cast<workbook::Argb>(std::lround(f * share + b * (1 - share))) << shift;
    }
    return out;
}

// The colour a fill paints, none for a cell without one.
std::optional<workbook::Argb> fill_colour(const workbook::FillLook& fill)
{
    const double share = pattern_share(fill.pattern);
    if (share == 0)
        return std::nullopt;
    // A solid fill is painted in its foreground colour; the background only shows between a
    // pattern's dots, drawn here as their average.
    if (share == 1.0)
        return fill.foreground | 0xFF000000;
    return blend(fill.foreground, fill.background, share);
}

// The byte count of a UTF-8 character, read from its first byte: 0x41 gives 1, 0xE4 gives 3. It
// trusts the lead byte alone, so the caller has to limit the step to the end of its text.
std::size_t utf8_length(unsigned char lead)
{
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// Where a line may break before byte `at` of `text`: after a blank, or between two characters of
// which one is not Latin (Chinese breaks between any two characters).
bool may_break_before(std::string_view text, std::size_t at)
{
    if (at == 0 || at >= text.size())
        return false;
    const auto here = static_cast<unsigned char>(text[at]);
    // Steps back over continuation bytes (binary 10xxxxxx) to the first byte of the character
    // before `at`, as only that byte tells which range the character is in.
    std::size_t previous = at - 1;
    while (previous > 0 && (static_cast<unsigned char>(text[previous]) & 0xC0) == 0x80)
        --previous;
    const auto before = static_cast<unsigned char>(text[previous]);
    // Lead bytes from 0xE0 up start characters of three or four bytes. Accented Latin, Greek and
    // Cyrillic letters take two bytes and so do not allow a break inside a word.
    return before == ' ' || here >= 0xE0 || before >= 0xE0;
}

// The font of a run of rich text: what the run sets, over the cell's own font.
workbook::FontLook run_font(const workbook::FontLook& cell, const workbook::RunFont& run)
{
    // Starting from a copy keeps whatever a run cannot set as the cell has it.
    workbook::FontLook font = cell;
    font.name = run.name.value_or(font.name);
    font.size = run.size.value_or(font.size);
    font.bold = run.bold.value_or(font.bold);
    font.italic = run.italic.value_or(font.italic);
    font.strike = run.strike.value_or(font.strike);
    font.underline = run.underline.value_or(font.underline);
    font.colour = run.colour.value_or(font.colour);
    return font;
}

// Bytes [begin, end) of a text: one line of it.
using Span = std::pair<std::size_t, std::size_t>;

// Where a cell's text goes inside its area, as its alignment says.
struct Placement {
    // add_text has already replaced general, justify, distributed and centre_across, so the code
    // that takes a Placement needs only left, centre and right.
    HorizontalAlign align;
    // In pixels, not in indent steps.
    double indent = 0;
    // The width left for text: the area less the padding on both sides and the indent, not below
    // 0.
    double room = 0;
};

// Turns one SheetView into one Layout. It first fixes the column and row edges, then builds a grid
// of slots that ties each drawn position to its cell, style and merged range, and then walks that
// grid to emit fills, borders and text boxes. It keeps references to everything it is given and
// moves its result out at the end, so an instance serves for a single run while its arguments are
// alive.
class Builder {
public:
    Builder(const SheetView& view, const LookOf& look, const workbook::FontLook& default_font,
            TextMeasure& measure, const LayoutOptions& options)
        : view_(view), look_(look), default_font_(default_font), measure_(measure), options_(options) {}

    // The order matters: column widths need digit_, the slot grid is sized by the placed rows and
    // columns, and drawing a cell looks at the slots and merged ranges of its neighbours, so all
    // of them must be indexed before the first cell is drawn.
    Layout run()
    {
        layout_.margin = options_.margin;
        layout_.shade_header = options_.shade_header;
        layout_.gridlines = options_.gridlines;
        layout_.grid_colour = options_.grid_colour;
        digit_ = max_digit_width();
        place_columns();
        place_rows();
        index_cells();
        for (std::size_t r = 0; r < layout_.rows.size(); ++r)
            for (std::size_t c = 0; c < layout_.columns.size(); ++c)
                if (may_show(r, c))
                    draw_cell(r, c);
        place_marks_and_breaks();
        // Both edge lists hold their starting edge even when there are no rows or columns, so
        // back() has an element to give. The width includes the margin, as the first edge lies at
        // the margin.
        layout_.width = layout_.column_x.back();
        layout_.height = layout_.row_y.back();
        return std::move(layout_);
    }

private:
    // One drawn position. `cell` points into view_ and is null where the view has no cell there;
    // `style` is the cell's own, else the row's, else the column's.
    struct Slot {
        const ViewCell* cell = nullptr;
        std::optional<std::uint32_t> style;
        int merge = -1;  // index into merges_, -1 when the cell is not merged
    };
    // A merged range cut to the drawn rows and columns; the indices count from 0 within the
    // layout, not in sheet numbers.
    struct Merge {
        std::size_t r0, r1, c0, c1;  // drawn indices, inclusive
    };

    // The unit for column widths and indents: the widest of the ten digits in the default font,
    // rounded to a whole pixel, so 7.4 becomes 7. The lower limit of 1 keeps column_pixels from
    // dividing by 0.
    double max_digit_width()
    {
        double widest = 0;
        const double pixels = default_font_.size * pixels_per_point;
        for (char digit = '0'; digit <= '9'; ++digit)
            widest = std::max(widest, measure_.width(default_font_, std::string_view(&digit, 1), pixels));
        return std::max(1.0, std::round(widest));
    }

    // The view's record that covers sheet column `col`, or null. The records must be sorted by
    // `first` and must not overlap for the binary search to hold.
    const ViewColumn* column(std::uint32_t col) const
    {
        // Finds the first record that starts after `col`, so only the one before it can contain
        // `col`. With records 1-3 and 5-5, column 4 leads to 1-3, whose last column is 3, and the
        // answer is null.
        const auto found = std::upper_bound(view_.columns.begin(), view_.columns.end(), col,
                                            [](std::uint32_t c, const ViewColumn& column) { return c < column.first; });
        if (found == view_.columns.begin())
            return nullptr;
        const ViewColumn& candidate = *std::prev(found);
        return col <= candidate.last ? &candidate : nullptr;
    }

    // Fills `columns` and `column_x` together. column_x has one entry more, so column i spans
    // column_x[i] to column_x[i + 1]; rect and cell_rect read it that way.
    void place_columns()
    {
        const double default_pixels = default_column_pixels(view_, digit_);
        double x = options_.margin;
        layout_.column_x.push_back(x);
        // 16384 is the last column an Excel sheet has. With last_column set the drawing goes
        // exactly that far; otherwise it stops once max_width is filled, and the last column may
        // reach past it: with 64-pixel columns and a limit of 100, two are placed.
        for (std::uint32_t col = 1; col <= 16384 && (options_.last_column > 0 ? col <= options_.last_column
                                                                              : x < options_.margin + options_.max_width);
             ++col) {
            // A hidden column still gets its entry, with no width. Drawn columns therefore run 1,
            // 2, 3 without a gap, and index_cells can turn a column number into an index by taking
            // 1 away.
            const ViewColumn* own = column(col);
            double pixels = default_pixels;
            if (own && own->hidden)
                pixels = 0;
            else if (own && own->width)
                pixels = column_pixels(*own->width, digit_);
            x += pixels;
            layout_.columns.push_back(col);
            layout_.column_x.push_back(x);
        }
    }

    // Places the rows in the view's order until max_height is reached. The drawn rows are thus the
    // first ones of view_.rows, and index r means the same row in both lists, which index_cells
    // and place_marks_and_breaks depend on.
    void place_rows()
    {
        const double default_points = view_.default_height ? *view_.default_height
                                                           : default_row_points(default_font_, measure_);
        double y = 0;
        layout_.row_y.push_back(y);
        for (const ViewRow& row : view_.rows) {
            if (y >= options_.max_height)
                break;
            double points = row.height ? *row.height : fitted_points(row, default_points);
            // A hidden row stays in the lists with no height, so the indices of the rows after it
            // still match the view.
            if (row.hidden)
                points = 0;
            // 409.5 points is the greatest row height Excel allows. Each row is rounded by itself,
            // so every edge lies on a whole pixel: 12.75 points become 17 pixels.
            y += std::round(std::clamp(points, 0.0, 409.5) * pixels_per_point);
            layout_.rows.push_back(row.row);
            layout_.row_y.push_back(y);
        }
    }

    // A row without a height of its own grows to its largest font, as Excel fits it on opening.
    double fitted_points(const ViewRow& row, double default_points)
    {
        // Without formatting the cells are drawn in the default font, so no cell can ask for a
        // taller row.
        if (!view_.formatted)
            return default_points;
        double points = default_points;
        std::vector<std::uint32_t> seen;
        for (const ViewCell& cell : row.cells) {
            // A style met before in this row cannot change the result. A cell with runs is looked
            // at even so, because its runs bring fonts of their own.
            if (cell.runs.empty() && std::find(seen.begin(), seen.end(), cell.style) != seen.end())
                continue;
            seen.push_back(cell.style);
            const workbook::FontLook& font = look_(cell.style).font;
            // Cells in the default font at its size or smaller are not measured, so a default
            // height given by the view stands even where it is lower than that font would need.
            if (font.size > default_font_.size || font.name != default_font_.name)
                points = std::max(points, default_row_points(font, measure_));
            for (const workbook::RichRun& run : cell.runs)
                if (const workbook::FontLook own = run_font(font, run.font);
                    own.size > default_font_.size || own.name != default_font_.name)
                    points = std::max(points, default_row_points(own, measure_));
        }
        return points;
    }

    // The grid is stored row after row; r and c are layout indices and must lie within the drawn
    // rows and columns.
    Slot& slot(std::size_t r, std::size_t c) { return slots_[r * layout_.columns.size() + c]; }

    // Whether a neighbour's text may run over this position. Only a value or a merged range blocks
    // it; a cell that has just a fill or border does not.
    bool free(std::size_t r, std::size_t c)
    {
        const Slot& s = slot(r, c);
        return s.merge < 0 && (!s.cell || s.cell->value.empty());
    }

    // Whether cell (r, c) may put anything into the window: it lies in it or touches it (a shared
    // border), its merged range reaches into it, or its text may run into it over empty cells.
    bool may_show(std::size_t r, std::size_t c)
    {
        if (options_.window_first == 0)
            return true;
        // window_first counts columns from 1, so taking 2 away gives the index of the column just
        // before the window: 5 gives index 3, while the window itself starts at index 4.
        const std::size_t lo = options_.window_first > 1 ? options_.window_first - 2 : 0;
        const std::size_t hi = options_.window_last;  // the column after the window, as an index
        if (c >= lo && c <= hi)
            return true;
        const Slot& s = slot(r, c);
        // The answer is the same for each cell of the range, so the top-left cell, which draws the
        // fill and the text for all of it, passes even when it lies outside the window itself.
        if (s.merge >= 0) {
            const Merge& merge = merges_[static_cast<std::size_t>(s.merge)];
            return merge.c1 >= lo && merge.c0 <= hi;
        }
        // Only text gets a wider clip in add_text. A number too wide for its cell is shortened by
        // narrowed_number instead and stays inside.
        if (!s.cell || s.cell->value.empty() || s.cell->kind != ValueKind::text)
            return false;
        // Checks the positions between the cell and the window: from the left, c + 1 up to lo - 1;
        // from the right, hi + 1 up to c - 1. With c = 1 and lo = 4 these are 2 and 3. Nothing is
        // measured here, so a cell may pass although its text turns out too short to reach the
        // window.
        for (std::size_t k = c < lo ? c + 1 : hi + 1; k < (c < lo ? lo : c); ++k)
            if (!free(r, k))
                return false;
        return true;
    }

    // Builds the slot grid from rows, cells and merged ranges. The slots keep pointers into
    // view_.rows, so the view must not change while the layout is being built.
    void index_cells()
    {
        const std::size_t columns = layout_.columns.size();
        slots_.assign(layout_.rows.size() * columns, Slot());
        for (std::size_t r = 0; r < layout_.rows.size(); ++r) {
            const ViewRow& row = view_.rows[r];
            for (std::size_t c = 0; c < columns; ++c) {
                // A row's style goes before a column's; the loop over the cells below then
                // replaces either with the cell's own.
                if (row.style)
                    slot(r, c).style = row.style;
                else if (const ViewColumn* own = column(layout_.columns[c]); own && own->style)
                    slot(r, c).style = own->style;
            }
            for (const ViewCell& cell : row.cells) {
                // Column numbers count from 1, so 0 would wrap round to a huge index when 1 is
                // taken away; cells beyond the last drawn column have no slot.
                if (cell.col == 0 || cell.col > columns)
                    continue;
                slot(r, cell.col - 1).cell = &cell;
                slot(r, cell.col - 1).style = cell.style;
            }
        }
        if (layout_.rows.empty())
            return;
        // Ranges name sheet rows, and taking `first` away turns these into indices. That needs the
        // rows of the view to follow one another without a gap.
        const std::int64_t first = layout_.rows.front(), last = layout_.rows.back();
        for (const CellRange& range : view_.merges) {
            if (range.last_row < first || range.first_row > last || range.first_col < 1 ||
                static_cast<std::size_t>(range.first_col) > columns || range.last_col < range.first_col ||
                range.last_row < range.first_row)
                continue;
            // A range that starts above the drawing is drawn from its top-left cell as the sheet
            // has it, so only ranges that start inside are taken.
            if (range.first_row < first)
                continue;
            // Cuts the range to the drawing. With rows 1 to 10 drawn and at least three columns, a
            // range over rows 8 to 12 and columns 2 to 3 becomes r0 = 7, r1 = 9, c0 = 1, c1 = 2.
            const Merge merge{static_cast<std::size_t>(range.first_row - first),
                              static_cast<std::size_t>(std::min<std::int64_t>(range.last_row, last) - first),
                              static_cast<std::size_t>(range.first_col) - 1,
                              std::min<std::size_t>(static_cast<std::size_t>(range.last_col), columns) - 1};
            // Looks through the whole range before marking a single slot, so a range that is
            // turned down leaves no half-marked cells behind.
            bool taken = false;
            for (std::size_t r = merge.r0; r <= merge.r1 && !taken; ++r)
                for (std::size_t c = merge.c0; c <= merge.c1 && !taken; ++c)
                    taken = slot(r, c).merge >= 0;
            if (taken)  // overlapping ranges: Excel refuses such a file; draw the first only
                continue;
            // The slots get the index the range will have once it is appended, so the push has to
            // come after these loops.
            for (std::size_t r = merge.r0; r <= merge.r1; ++r)
                for (std::size_t c = merge.c0; c <= merge.c1; ++c)
                    slot(r, c).merge = static_cast<int>(merges_.size());
            merges_.push_back(merge);
        }
    }

    // The look a slot is drawn with. draw_cell holds on to the returned reference while
    // across_selection asks for the looks of other cells, so look_ has to keep what it returned in
    // place over later calls.
    const CellLook& look_of(const Slot& s) const
    {
        if (!view_.formatted)
            return plain_look(s);
        // A cell that names no format has format 0, as Excel reads it.
        return look_(s.style.value_or(0));
    }

    // Without formatting a cell keeps only its number format, in the default font.
    const CellLook& plain_look(const Slot& s) const
    {
        if (!s.style)
            return default_look();
        const CellLook& own = look_(*s.style);
        // Each style is stripped once and kept. A std::map does not move its entries as it grows,
        // so references returned earlier remain valid while new styles are added.
        auto& cached = plain_cache_[*s.style];
        if (!cached) {
            cached = default_look();
            cached->number_format = own.number_format;
            cached->number_format_id = own.number_format_id;
        }
        return *cached;
    }

    // Built on first use and then kept, as callers receive a reference to it.
    const CellLook& default_look() const
    {
        if (!default_look_) {
            default_look_ = CellLook();
            default_look_->font = default_font_;
        }
        return *default_look_;
    }

    // The box from the top-left corner of (r0, c0) to the bottom-right corner of (r1, c1), both
    // included; the + 1 reads the far edge of the last row and column.
    Rect rect(std::size_t r0, std::size_t c0, std::size_t r1, std::size_t c1) const
    {
        return {layout_.column_x[c0], layout_.row_y[r0], layout_.column_x[c1 + 1] - layout_.column_x[c0],
                layout_.row_y[r1 + 1] - layout_.row_y[r0]};
    }

    // Emits what one position adds to the layout. Each cell brings its borders, but in a merged
    // range only the top-left cell brings fill and text, and these cover the whole range.
    void draw_cell(std::size_t r, std::size_t c)
    {
        Slot& s = slot(r, c);
        const CellLook& look = look_of(s);
        const Merge* merge = s.merge >= 0 ? &merges_[s.merge] : nullptr;
        const bool top_left = !merge || (merge->r0 == r && merge->c0 == c);
        // Comes before the return below because the other cells of a merged range hold the lines
        // along its outer edge, each in its own look.
        add_borders(r, c, look, merge);
        if (!top_left)
            return;
        const Rect area = merge ? rect(merge->r0, merge->c0, merge->r1, merge->c1) : rect(r, c, r, c);
        // Hidden rows or columns leave no area. A merged range that is only partly hidden is still
        // drawn, in the size that remains.
        if (area.width <= 0 || area.height <= 0)
            return;
        // The fill covers the cell or its merged range only. A text centred across a selection
        // gets a wider area further down, but the cells it crosses keep their own fills.
        if (const auto colour = fill_colour(look.fill))
            layout_.fills.push_back({area, *colour});
        else if (merge && layout_.gridlines)
            // A merged range shows no grid inside it.
            layout_.fills.push_back({area, 0xFFFFFFFF});
        if (s.cell && !s.cell->value.empty())
            add_text(r, c, *s.cell, look, across_selection(r, c, look, area, merge != nullptr), merge != nullptr);
    }

    // A text centred across the selection takes the empty cells to its right that are centred
    // across it too.
    Rect across_selection(std::size_t r, std::size_t c, const CellLook& look, Rect area, bool merged)
    {
        if (merged || look.alignment.horizontal != HorizontalAlign::centre_across)
            return area;
        // With a text in B, and C and D empty and set to centre across as well, the area becomes B
        // to D. The first merged, filled or differently aligned cell ends it.
        std::size_t last = c;
        while (last + 1 < layout_.columns.size()) {
            const Slot& next = slot(r, last + 1);
            if (next.merge >= 0 || (next.cell && !next.cell->value.empty()) ||
                look_of(next).alignment.horizontal != HorizontalAlign::centre_across)
                break;
            ++last;
        }
        return rect(r, c, r, last);
    }

    // Uses the box of the single cell even within a merged range, so the range's outline is put
    // together from the pieces of its edge cells. Where neighbours both set a line on their shared
    // edge, both lines go into the list.
    void add_borders(std::size_t r, std::size_t c, const CellLook& look, const Merge* merge)
    {
        const Rect box = rect(r, c, r, c);
        if (box.width <= 0 || box.height <= 0)
            return;
        auto add = [&](const workbook::BorderLine& line, double x1, double y1, double x2, double y2) {
            if (line.style != workbook::BorderStyle::none)
                layout_.borders.push_back({x1, y1, x2, y2, line});
        };
        // Edges inside a merged range are not drawn.
        if (!merge || c == merge->c0)
            add(look.left, box.x, box.y, box.x, box.bottom());
        if (!merge || c == merge->c1)
            add(look.right, box.right(), box.y, box.right(), box.bottom());
        if (!merge || r == merge->r0)
            add(look.top, box.x, box.y, box.right(), box.y);
        if (!merge || r == merge->r1)
            add(look.bottom, box.x, box.bottom(), box.right(), box.bottom());
    }

    // Turns the stored text of a cell into what is shown, by its kind. The result may also carry a
    // colour, an alignment and a fill text, which add_text takes up.
    FormattedValue formatted(const ViewCell& cell, const CellLook& look) const
    {
        const FormatContext context{view_.date1904};
        switch (cell.kind) {
        case ValueKind::number: {
            double value = 0;
            const char* begin = cell.value.data();
            // from_chars ignores the locale and stops at the first character that does not fit, so
            // the end has to be checked too: "12abc" parses as 12 but is then formatted as text.
            const auto [end, error] = std::from_chars(begin, begin + cell.value.size(), value);
            if (error != std::errc() || end != begin + cell.value.size())
                return format_text(cell.value, look.number_format);
            return format_number(value, look.number_format, context);
        }
        case ValueKind::boolean: return format_boolean(cell.value == "1" || cell.value == "true");
        case ValueKind::error: return format_error(cell.value);
        case ValueKind::text: break;
        }
        return format_text(cell.value, look.number_format);
    }

    double text_width(const workbook::FontLook& font, std::string_view text, double pixels)
    {
        return measure_.width(font, text, pixels);
    }

    // A General number too wide for its column loses decimals, as in Excel, then significant digits
    // in scientific form (1.23457E+17, 1.2E+17, 1E+17), before it gives way to '#'. A number that is
    // not zero never shows as 0.
    std::string narrowed_number(const ViewCell& cell, const CellLook& look, double room, double pixels)
    {
        const bool general = look.number_format.empty() || look.number_format == "General";
        double value = 0;
        // from_chars also reads words such as "inf" and "nan", hence the isfinite test. A number
        // with a format other than General skips both loops and goes straight to '#'.
        if (general && std::from_chars(cell.value.data(), cell.value.data() + cell.value.size(), value).ec == std::errc() &&
            std::isfinite(value)) {
            // Tries the most decimals first and takes the first text that fits. With room for four
            // characters, 3.14159 is tried down to 3.142, which is too wide, and ends as 3.14.
            for (int decimals = 9; decimals >= 0; --decimals) {
                const double rounded = std::round(value * std::pow(10.0, decimals)) / std::pow(10.0, decimals);
                // 0.0004 rounds to 0 at three decimals or fewer; these are passed over, so the
                // scientific form gets its chance with 4E-04.
                if (rounded == 0 && value != 0)
                    continue;
                std::string text = format_number(rounded, "General").text;
                if (text_width(look.font, text, pixels) <= room)
                    return text;
            }
            for (int digits = 6; digits >= 1; --digits) {
                std::string text = scientific(value, digits);
                if (text_width(look.font, text, pixels) <= room)
                    return text;
            }
        }
        // As many '#' as fit, but at least one: 30 pixels of room and 8 for each give 3. The lower
        // limit of 1 on the width avoids a division by 0.
        const double hash = std::max(1.0, text_width(look.font, "#", pixels));
        return std::string(static_cast<std::size_t>(std::max(1.0, std::floor(room / hash))), '#');
    }

    // `value` with `digits` significant digits as General writes it in scientific form: no trailing
    // zeros in the mantissa, a signed exponent of at least two digits. Whatever the C locale says.
    static std::string scientific(double value, int digits)
    {
        char buffer[64];
        // The precision counts the digits after the point, so six significant digits need 5:
        // 123456789012 gives 1.23457e+11. to_chars writes the exponent with its sign and at least
        // two digits, so that part can be used as it is.
        const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, digits - 1);
        if (error != std::errc())
            return {};
        std::string text(buffer, end);
        const std::size_t e = text.find('e');
        std::string mantissa = text.substr(0, e), exponent = text.substr(e + 1);
        // Zeros are dropped only after a decimal point: 1.20000 becomes 1.2, and 1.00000 becomes
        // 1. With one digit there is no point, and a mantissa of 0 would otherwise be emptied.
        if (mantissa.find('.') != std::string::npos) {
            while (mantissa.back() == '0')
                mantissa.pop_back();
            if (mantissa.back() == '.')
                mantissa.pop_back();
        }
        return mantissa + "E" + exponent;
    }

    std::vector<std::string> wrapped(const workbook::FontLook& font, const std::string& text, double room, double pixels)
    {
        std::vector<std::string> lines;
        const auto width = [&](std::size_t begin, std::size_t end) {
            return text_width(font, std::string_view(text).substr(begin, end - begin), pixels);
        };
        for (const auto& [begin, end] : wrapped_spans(text, room, width))
            lines.push_back(text.substr(begin, end - begin));
        return lines;
    }

    // The lines of `text` wrapped within `room`, at its line breaks and where the next character
    // would not fit, after a blank or beside Chinese where possible; `width` measures bytes
    // [begin, end) of it.
    static std::vector<Span> wrapped_spans(std::string_view text, double room,
                                           const std::function<double(std::size_t, std::size_t)>& width)
    {
        // The spans hold byte offsets into the whole text, while `from`, `at`, `fits` and
        // `last_break` count from the start of the current paragraph; `start` is added whenever
        // something is measured or stored. At least one span results, even for an empty text, and
        // the callers rely on that.
        std::vector<Span> lines;
        std::size_t start = 0;
        // Equality is allowed so that a text ending in a line break gets an empty last line: "a\n"
        // gives "a" and an empty line.
        while (start <= text.size()) {
            const std::size_t newline = text.find('\n', start);
            const std::string_view paragraph =
                text.substr(start, (newline == std::string_view::npos ? text.size() : newline) - start);
            std::size_t from = 0;
            while (true) {
                // `fits` is the end of the longest piece found to fit so far, and `last_break` the
                // latest place where a break is allowed, 0 while there is none.
                std::size_t fits = from, last_break = 0;
                for (std::size_t at = from; at < paragraph.size();) {
                    // The limit keeps a character cut off at the end of the text from being read
                    // past it.
                    const std::size_t next = std::min(paragraph.size(), at + utf8_length(paragraph[at]));
                    // Noted before the width test, so the character that no longer fits can itself
                    // start the next line: in "ab cd", when c is too wide, the break before c
                    // already counts.
                    if (at > from && may_break_before(paragraph, at))
                        last_break = at;
                    // The first character of a line is taken even if it is wider than the room.
                    // Without that, a room of 0 would give empty lines without end.
                    if (width(start + from, start + next) > room && at > from)
                        break;
                    fits = next;
                    at = next;
                }
                if (fits >= paragraph.size()) {
                    lines.emplace_back(start + from, start + paragraph.size());
                    break;
                }
                // With room for eight equal characters, "hello world" fits up to "hello wo", but
                // the last break is at 6, so the line is "hello " and "world" follows. A word
                // longer than the room has no break and is cut at `fits`.
                const std::size_t cut = last_break > from ? last_break : fits;
                lines.emplace_back(start + from, start + cut);
                from = cut;
                // Blanks at the cut do not indent the next line. If nothing but blanks remains,
                // the paragraph ends without another line.
                while (from < paragraph.size() && paragraph[from] == ' ')
                    ++from;
                if (from >= paragraph.size())
                    break;
            }
            if (newline == std::string_view::npos)
                break;
            start = newline + 1;
        }
        return lines;
    }

    // Widens `clip` over the empty cells beside (r, c) into which a text `needed` pixels wide runs.
    Rect overflow(std::size_t r, std::size_t c, Rect clip, double needed, HorizontalAlign align)
    {
        auto free = [&](std::size_t col) { return this->free(r, col); };
        // Text grows away from the side it is aligned to: to the right when left-aligned, to the
        // left when right-aligned, both ways when centred.
        const bool right = align != HorizontalAlign::right, left = align == HorizontalAlign::right ||
                                                                  align == HorizontalAlign::centre;
        std::size_t lo = c, hi = c;
        // Takes in one more column on each open side per round until the clip is wide enough or
        // both sides are blocked. With 64-pixel columns, a left-aligned text that needs 150 gets
        // 64, then 128, then 192.
        while (clip.width < needed) {
            bool grew = false;
            if (right && hi + 1 < layout_.columns.size() && free(hi + 1)) {
                ++hi;
                grew = true;
            }
            if (left && lo > 0 && free(lo - 1)) {
                --lo;
                grew = true;
            }
            if (!grew)
                break;
            clip = rect(r, lo, r, hi);
        }
        return clip;
    }

    // Formats the value, settles the alignment, and then either wraps the text or fits it on one
    // line by repeating, shrinking, shortening or running over, in that order. A rich text goes to
    // add_runs; anything else ends as one TextBox.
    void add_text(std::size_t r, std::size_t c, const ViewCell& cell, const CellLook& look, const Rect& area, bool merged)
    {
        FormattedValue value = formatted(cell, look);
        const workbook::FontLook& font = look.font;
        double pixels = font.size * pixels_per_point;
        HorizontalAlign align = look.alignment.horizontal;
        if (align == HorizontalAlign::general)
            align = value.align == GeneralAlign::left     ? HorizontalAlign::left
                    : value.align == GeneralAlign::centre ? HorizontalAlign::centre
                                                          : HorizontalAlign::right;
        // Plain centring is enough for centre_across, because `area` already spans the selection
        // by the time it arrives here.
        if (align == HorizontalAlign::distributed || align == HorizontalAlign::centre_across)
            align = HorizontalAlign::centre;
        // Must be worked out before justify is turned into left below, or a justified text would
        // lose its wrapping.
        const bool wrap = look.alignment.wrap || align == HorizontalAlign::justify ||
                          look.alignment.vertical == VerticalAlign::justify;
        if (align == HorizontalAlign::justify)
            align = HorizontalAlign::left;
        // One step is 9/7 of a digit's width, so 9 pixels for a digit of 7 and 18 for two steps.
        // Centred text takes no indent.
        const double indent = (align == HorizontalAlign::left || align == HorizontalAlign::right)
                                  ? look.alignment.indent * digit_ * 9.0 / 7.0
                                  : 0;
        // A cell 64 pixels wide without indent leaves 60. Narrow cells give 0 rather than a
        // negative room.
        const double room = std::max(0.0, area.width - 2 * padding - indent);
        // Runs show as the file has them where the number format leaves the text as it is.
        if (!cell.runs.empty() && cell.kind == ValueKind::text && value.text == cell.value && !value.colour &&
            value.fill.empty() && align != HorizontalAlign::fill) {
            // Reached only when formatting left the text as it was, since the runs are cut by
            // bytes of the stored text and would not match a changed one. Otherwise the whole text
            // is drawn in the cell's font.
            add_runs(r, c, cell, look, area, merged, wrap, {align, indent, room});
            return;
        }

        // `row` and `col` are sheet numbers, unlike the indices r and c. The clip starts as the
        // cell's area and grows only if the text runs over.
        TextBox box;
        box.row = layout_.rows[r];
        box.col = layout_.columns[c];
        box.cell = area;
        box.clip = area;
        box.font = font;
        // A colour set by the number format goes before the font's; either one is made opaque.
        box.colour = value.colour ? (0xFF000000u | (std::uint32_t(value.colour->red) << 16) |
                                     (std::uint32_t(value.colour->green) << 8) | value.colour->blue)
                                  : (font.colour | 0xFF000000);

        std::vector<std::string> lines;
        if (wrap) {
            lines = wrapped(font, value.text, room, pixels);
        } else {
            std::string text = value.text;
            // Without wrapping, a line break inside a text is not shown.
            std::erase(text, '\n');
            std::erase(text, '\r');
            if (!value.fill.empty()) {
                // The fill text is repeated while one more copy still fits: 20 pixels of text, a
                // fill of 5 and a room of 60 take 8 copies. The test for a positive width keeps
                // the loop from running for ever.
                const double fill_width = text_width(font, value.fill, pixels);
                std::string repeated;
                while (fill_width > 0 && text_width(font, text, pixels) + (repeated.size() / value.fill.size() + 1) *
                                                                              fill_width <= room)
                    repeated += value.fill;
                // The position was given for the text before its line breaks were removed, so it
                // is held to the present length.
                text.insert(std::min(value.fill_at, text.size()), repeated);
            }
            double width = text_width(font, text, pixels);
            // Repeats the text while another whole copy fits, then sets it from the left edge. An
            // empty text has no width and is left alone, as adding it would make no progress.
            if (align == HorizontalAlign::fill && width > 0) {
                const std::string unit = text;
                while (width + text_width(font, unit, pixels) <= room) {
                    text += unit;
                    width = text_width(font, text, pixels);
                }
                align = HorizontalAlign::left;
            }
            // Shrinking is tried first, so a number in a cell that shrinks gets smaller instead of
            // turning into '#'. A width of 120 in a room of 60 halves the size.
            if (width > room && look.alignment.shrink && width > 0) {
                pixels *= room / width;
            } else if (width > room && cell.kind == ValueKind::number) {
                text = narrowed_number(cell, look, room, pixels);
            } else if (width > room && !merged && cell.kind == ValueKind::text) {
                // Adds back the padding and indent that were taken off for `room`, as the clip is
                // compared with whole cell widths. A merged cell keeps its clip.
                box.clip = overflow(r, c, area, width + 2 * padding + indent, align);
            }
            lines.push_back(std::move(text));
        }
        // Set only here because shrinking may have reduced the size; the metrics below use the
        // same value.
        box.pixels = pixels;

        // The measure gives these as shares of the font size, so they are multiplied by the size
        // in pixels.
        const double ascent = measure_.ascent(font) * pixels, descent = measure_.descent(font) * pixels;
        const double line_height = measure_.line_height(font) * pixels;
        // From the ascent of the first line to the descent of the last, with a line height between
        // neighbours: three lines take two line heights plus ascent and descent. `lines` holds at
        // least one entry, so the subtraction cannot wrap round.
        const double block = line_height * static_cast<double>(lines.size() - 1) + ascent + descent;
        double top = text_top(look.alignment.vertical, area, block);
        for (std::string& text : lines) {
            TextLine line;
            line.width = text_width(font, text, pixels);
            line.baseline = top + ascent;
            top += line_height;
            line.x = line_x(align, area, indent, line.width);
            line.text = std::move(text);
            box.lines.push_back(std::move(line));
        }
        layout_.texts.push_back(std::move(box));
    }

    // The top of a text block `block` pixels high in `area`.
    static double text_top(VerticalAlign vertical, const Rect& area, double block)
    {
        // Top leaves 1 pixel and bottom 2. For an area 20 high and a block of 14, centre starts 3
        // pixels down and bottom 4. A block higher than its area spills evenly on both sides when
        // centred, and over the top when set at the bottom.
        switch (vertical) {
        case VerticalAlign::top:
        case VerticalAlign::justify: return area.y + 1;
        case VerticalAlign::centre:
        case VerticalAlign::distributed: return area.y + (area.height - block) / 2;
        default: return area.bottom() - 2 - block;
        }
    }

    // Where a line `width` pixels wide starts in `area`.
    static double line_x(HorizontalAlign align, const Rect& area, double indent, double width)
    {
        // Works from the cell's area, not from the widened clip, so a text that runs over stays
        // anchored to its own cell. With the right edge at 100, an indent of 9 and a width of 30,
        // a right-aligned line starts at 59.
        switch (align) {
        case HorizontalAlign::right: return area.right() - padding - indent - width;
        case HorizontalAlign::centre: return area.x + (area.width - width) / 2;
        default: return area.x + padding + indent;
        }
    }

    // A rich text: each run in its own font and colour, measured with it for wrapping, shrinking
    // and running over into empty neighbours; a box for each run, holding its piece of each line.
    void add_runs(std::size_t r, std::size_t c, const ViewCell& cell, const CellLook& look, const Rect& area,
                  bool merged, bool wrap, const Placement& place)
    {
        // The line breaks must be gone before anything is measured, hence `wrap` is passed on; all
        // spans below are byte offsets into text.all.
        RichText text = rich_text(cell, look.font, wrap);
        // One factor for all runs keeps their sizes in proportion. It changes only when the text
        // is not wrapped, so measuring the wrapped lines at 1 matches how they are placed.
        double scale = 1;
        std::vector<Span> lines;
        if (wrap) {
            lines = wrapped_spans(text.all, place.room, [&](std::size_t b, std::size_t e) { return text.width(b, e, 1); });
        } else {
            lines.emplace_back(0, text.all.size());
        }
        Rect clip = area;
        if (!wrap) {
            const double width = text.width(0, text.all.size(), 1);
            if (width > place.room && look.alignment.shrink && width > 0)
                scale = place.room / width;
            else if (width > place.room && !merged)
                clip = overflow(r, c, area, width + 2 * padding + place.indent, place.align);
        }
        // Box i belongs to run i, with the same index into `fonts` and `starts`.
        std::vector<TextBox> boxes(text.fonts.size());
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            boxes[i] = TextBox{layout_.rows[r], layout_.columns[c], area, clip, text.fonts[i],
                               text.fonts[i].size * pixels_per_point * scale, text.fonts[i].colour | 0xFF000000, {}};
        }
        // Each line as high as its largest font.
        std::vector<std::array<double, 3>> metrics;  // ascent, descent, distance from the line above
        for (const auto& [begin, end] : lines)
            metrics.push_back(text.metrics(begin, end, scale));
        // Measured as in add_text, but each line brings its own distance. Two lines with ascent
        // 14, descent 4 and height 20 make 14 + 4 + 20 = 38.
        double block = metrics.front()[0] + metrics.back()[1];
        for (std::size_t i = 1; i < metrics.size(); ++i)
            block += metrics[i][2];
        double baseline = text_top(look.alignment.vertical, area, block) + metrics.front()[0];
        for (std::size_t l = 0; l < lines.size(); ++l) {
            if (l > 0)
                baseline += metrics[l][2];
            const auto [begin, end] = lines[l];
            // The whole line is aligned first and its pieces are then laid side by side from
            // there; aligning each piece by itself would put them on top of one another.
            double x = line_x(place.align, area, place.indent, text.width(begin, end, scale));
            for (std::size_t i = 0; i < text.fonts.size(); ++i) {
                // The part the line and the run share: line [0, 6) and run [4, 9) give [4, 6). An
                // empty part is skipped.
                const std::size_t from = std::max(begin, text.starts[i]), to = std::min(end, text.starts[i + 1]);
                if (from >= to)
                    continue;
                TextLine piece{text.all.substr(from, to - from), x, baseline, text.width(from, to, scale)};
                x += piece.width;
                boxes[i].lines.push_back(std::move(piece));
            }
        }
        // A run without a piece in any line, such as an empty one, leaves no box behind.
        for (TextBox& box : boxes)
            if (!box.lines.empty())
                layout_.texts.push_back(std::move(box));
    }

    // A cell's runs joined, with the font of each and where each starts in the joined text.
    struct RichText {
        // Gives the struct the builder's measuring. The builder outlives it, as add_runs keeps it
        // only as a local.
        Builder* builder;
        std::string all;
        std::vector<workbook::FontLook> fonts;
        // Run i covers [starts[i], starts[i + 1]), so there is one entry more than there are
        // fonts: "ab" and "cde" give 0, 2, 5.
        std::vector<std::size_t> starts;  // one past the last run too

        // The advance of bytes [begin, end), each run's part in its own font, at `scale`.
        double width(std::size_t begin, std::size_t end, double scale) const
        {
            double sum = 0;
            for (std::size_t i = 0; i < fonts.size(); ++i) {
                const std::size_t from = std::max(begin, starts[i]), to = std::min(end, starts[i + 1]);
                if (from < to)
                    sum += builder->text_width(fonts[i], std::string_view(all).substr(from, to - from),
                                               fonts[i].size * pixels_per_point * scale);
            }
            return sum;
        }

        // The ascent, descent and line height of the largest font in bytes [begin, end); of the run
        // at `begin` for an empty line.
        std::array<double, 3> metrics(std::size_t begin, std::size_t end, double scale) const
        {
            // The three values are raised independently, so the ascent may come from one run and
            // the descent from another.
            std::array<double, 3> most{0, 0, 0};
            for (std::size_t i = 0; i < fonts.size(); ++i) {
                // An empty line shares no bytes with a run, so it takes the height of the run it
                // lies in. At the very end of the text no run contains `begin`, and the last one
                // is used.
                const bool in = std::max(begin, starts[i]) < std::min(end, starts[i + 1]) ||
                                (begin == end && begin >= starts[i] && (begin < starts[i + 1] || i + 1 == fonts.size()));
                if (!in)
                    continue;
                const double pixels = fonts[i].size * pixels_per_point * scale;
                TextMeasure& measure = builder->measure_;
                most = {std::max(most[0], measure.ascent(fonts[i]) * pixels),
                        std::max(most[1], measure.descent(fonts[i]) * pixels),
                        std::max(most[2], measure.line_height(fonts[i]) * pixels)};
            }
            return most;
        }
    };

    RichText rich_text(const ViewCell& cell, const workbook::FontLook& cell_font, bool wrap)
    {
        // `starts` begins with the 0 of the first run; each run then adds its end, which is also
        // the start of the next.
        RichText text{this, {}, {}, {0}};
        for (const workbook::RichRun& run : cell.runs) {
            std::string piece = run.text;
            // Without wrapping, a line break inside a text is not shown.
            if (!wrap) {
                // Done before the piece is appended, so that `starts` counts the bytes that are
                // really in `all`.
                std::erase(piece, '\n');
                std::erase(piece, '\r');
            }
            text.all += piece;
            text.fonts.push_back(run_font(cell_font, run.font));
            text.starts.push_back(text.all.size());
        }
        return text;
    }

    // Adds what belongs to whole rows: a mark for each drawn row, cut lines in the gaps, and page
    // breaks. It reads the edges in row_y, so the rows must be placed.
    void place_marks_and_breaks()
    {
        for (std::size_t r = 0; r < layout_.rows.size(); ++r) {
            const ViewRow& row = view_.rows[r];
            layout_.marks.push_back({row.row, row.role, row.block, layout_.row_y[r], layout_.row_y[r + 1] - layout_.row_y[r]});
        }
        // A cut line across the middle of every run of blank rows between blocks.
        for (std::size_t r = 0; options_.cut_lines && r < layout_.rows.size();) {
            std::size_t end = r;
            while (end < layout_.rows.size() && view_.rows[end].role == RowRole::gap)
                ++end;
            // Gap rows from 100 to 140 give a line at 120. A gap whose rows are all hidden has no
            // height and gets none.
            if (end > r && layout_.row_y[end] > layout_.row_y[r])
                layout_.cut_lines.push_back((layout_.row_y[r] + layout_.row_y[end]) / 2);
            // On a row that is not a gap `end` equals r, so the step of at least one keeps the
            // loop moving.
            r = std::max(end, r + 1);
        }
        if (layout_.rows.empty())
            return;
        // A break after a row lies on that row's bottom edge, hence the + 1. As with merged
        // ranges, taking the first row away gives the right index only if the rows have no gaps.
        for (const std::int64_t after : view_.breaks_after)
            if (after >= layout_.rows.front() && after <= layout_.rows.back())
                layout_.page_breaks.push_back(layout_.row_y[static_cast<std::size_t>(after - layout_.rows.front()) + 1]);
    }

    const SheetView& view_;
    const LookOf& look_;
    const workbook::FontLook& default_font_;
    TextMeasure& measure_;
    const LayoutOptions& options_;
    Layout layout_;
    double digit_ = 7;
    std::vector<Slot> slots_;
    // Slots refer to these by index, so entries are only appended, not removed or reordered.
    std::vector<Merge> merges_;
    // Mutable, like default_look_, because the const look_of fills it on demand.
    mutable std::map<std::uint32_t, std::optional<CellLook>> plain_cache_;
    mutable std::optional<CellLook> default_look_;
};

}  // namespace

double column_pixels(double characters, double digit)
{
    // Written as a negation so that NaN is caught along with zero and negative widths.
    if (!(characters > 0))
        return 0;
    characters = std::min(characters, 255.0);
    // With a digit of 7 pixels, 9.140625 characters give 2340 + 18 = 2358 parts of 1/256, times 7
    // is 64.47, cut to 64. Widths above 255 characters count as 255.
    return std::trunc((256 * characters + std::trunc(128 / digit)) / 256 * digit);
}

double default_column_pixels(const SheetView& view, double digit)
{
    if (view.default_width && *view.default_width > 0)
        return column_pixels(*view.default_width, digit);
    // Without a default width, the base width in digits plus 5 pixels is rounded up to a multiple
    // of 8: 8 digits of 7 pixels make 61, which becomes 64.
    const double base = std::clamp(view.base_width, 0.0, 255.0);
    return std::ceil((base * digit + 5) / 8) * 8;
}

double default_row_points(const workbook::FontLook& font, TextMeasure& measure)
{
    // Excel's default height is the font's line height in whole pixels plus a little room,
    // given in points: 20 px = 15 pt for Calibri 11.
    const double pixels = font.size * pixels_per_point;
    // Rounded up to a whole pixel before the 2 are added: a line of 17.3 pixels counts as 18,
    // giving 20 pixels or 15 points.
    const double line = std::ceil(measure.line_height(font) * pixels);
    return (line + 2) / pixels_per_point;
}

// The number of the last column worth drawing, counted from 1, or 0 for a view with nothing in it.
// In a formatted view empty cells count too, as they may have a fill or border, and merged ranges
// count to their last column.
std::uint32_t used_columns(const SheetView& view)
{
    std::uint32_t last = 0;
    for (const ViewRow& row : view.rows)
        for (const ViewCell& cell : row.cells)
            if (!cell.value.empty() || view.formatted)
                last = std::max(last, cell.col);
    for (const CellRange& range : view.merges)
        last = std::max(last, static_cast<std::uint32_t>(std::max(range.last_col, 0)));
    return last;
}

// Gives the cell's own box even when it belongs to a merged range, and a default Rect when the row
// or column was not drawn. A hidden cell is found, but with no width or height.
Rect Layout::cell_rect(std::int64_t row, std::uint32_t col) const
{
    const auto r = std::find(rows.begin(), rows.end(), row);
    const auto c = std::find(columns.begin(), columns.end(), col);
    if (r == rows.end() || c == columns.end())
        return {};
    const auto ri = static_cast<std::size_t>(r - rows.begin()), ci = static_cast<std::size_t>(c - columns.begin());
    return {column_x[ci], row_y[ri], column_x[ci + 1] - column_x[ci], row_y[ri + 1] - row_y[ri]};
}

// The first box of the cell in drawing order, or null when it shows no text. A rich text has a box
// for each run, so this gives only the first run that put something on a line.
const TextBox* Layout::text_at(std::int64_t row, std::uint32_t col) const
{
    for (const TextBox& box : texts)
        if (box.row == row && box.col == col)
            return &box;
    return nullptr;
}

// The builder lives only for this expression; it borrows the arguments and the finished Layout is
// moved out of it.
Layout lay_out_sheet(const SheetView& view, const LookOf& look, const workbook::FontLook& default_font,
                     TextMeasure& measure, const LayoutOptions& options)
{
    return Builder(view, look, default_font, measure, options).run();
}

}  // namespace render
