// Where the renderer puts things, checked on its rectangles and texts with a fixed-pitch stand-in
// for the fonts: Latin half an em, Chinese a whole one.
#include "render/sheet_layout.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using render::RowRole;
using render::SheetView;
using render::ValueKind;
using render::ViewCell;
using render::ViewRow;
using workbook::BorderStyle;
using workbook::CellLook;
using workbook::HorizontalAlign;

class FixedPitch : public render::TextMeasure {
public:
    double width(const workbook::FontLook&, std::string_view text, double pixels) override
    {
        double ems = 0;
        for (const char c : text)
            if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
                ems += static_cast<unsigned char>(c) >= 0xE0 ? 1.0 : 0.5;
        return ems * pixels;
    }
    double ascent(const workbook::FontLook&) override { return 0.8; }
    double descent(const workbook::FontLook&) override { return 0.2; }
    double line_height(const workbook::FontLook&) override { return 1.2; }
};

// Format 0 plain; the rest as a test sets them.
struct Looks {
    std::map<std::uint32_t, CellLook> by_index{{0, CellLook()}};
    render::LookOf function()
    {
        return [this](std::uint32_t index) -> const CellLook& {
            const auto found = by_index.find(index);
            return found == by_index.end() ? by_index.at(0) : found->second;
        };
    }
};

ViewRow row(std::int64_t number, std::vector<ViewCell> cells, RowRole role = RowRole::data, std::int64_t block = 1)
{
    ViewRow out;
    out.row = number;
    out.role = role;
    out.block = block;
    out.cells = std::move(cells);
    return out;
}

ViewCell text(std::uint32_t col, std::string value, std::uint32_t style = 0)
{
    return {col, ValueKind::text, std::move(value), style};
}

ViewCell number(std::uint32_t col, std::string value, std::uint32_t style = 0)
{
    return {col, ValueKind::number, std::move(value), style};
}

render::Layout lay_out(const SheetView& view, Looks& looks, double max_width = 600)
{
    FixedPitch measure;
    render::LayoutOptions options;
    options.margin = 0;
    options.max_width = max_width;
    // Calibri 11 at 96 dpi is 14.67 px; its digits here are 7.33 px, which Excel rounds to 7.
    return render::lay_out_sheet(view, looks.function(), workbook::FontLook(), measure, options);
}

TEST(SheetLayout, ColumnWidthsFollowExcelsDigitRule)
{
    struct Case {
        double characters, digit, pixels;
    };
    // A file stores a width with its padding: Excel's default 8.43 characters of Calibri 11 (7-px
    // digits) are stored as 9.140625 and shown 64 px wide.
    for (const Case c : {Case{9.140625, 7, 64}, Case{10.71, 7, 75}, Case{13, 7, 91}, Case{9, 8, 72}, Case{0, 7, 0}})
        EXPECT_EQ(render::column_pixels(c.characters, c.digit), c.pixels) << c.characters << " @ " << c.digit;

    SheetView view;
    view.rows = {row(1, {})};
    view.columns = {{2, 2, 20.0, false, std::nullopt}, {3, 3, std::nullopt, true, std::nullopt}};
    Looks looks;
    const render::Layout layout = lay_out(view, looks);
    EXPECT_EQ(layout.cell_rect(1, 1).width, 64);   // baseColWidth 8: 8 * 7 + 5, up to a multiple of 8
    EXPECT_EQ(layout.cell_rect(1, 2).width, 140);  // trunc((5120 + 18) / 256 * 7)
    EXPECT_EQ(layout.cell_rect(1, 3).width, 0);    // hidden
    EXPECT_EQ(layout.cell_rect(1, 4).x, 64 + 140);

    view.default_width = 12;
    EXPECT_EQ(lay_out(view, looks).cell_rect(1, 1).width, 84);
}

TEST(SheetLayout, RowHeightsHiddenRowsAndDefaults)
{
    SheetView view;
    view.default_height = 18;
    view.rows = {row(1, {}), row(2, {}), row(3, {})};
    view.rows[1].height = 30;
    view.rows[2].hidden = true;
    Looks looks;
    const render::Layout layout = lay_out(view, looks);
    EXPECT_EQ(layout.cell_rect(1, 1), (render::Rect{0, 0, 64, 24}));
    EXPECT_EQ(layout.cell_rect(2, 1), (render::Rect{0, 24, 64, 40}));
    EXPECT_EQ(layout.cell_rect(3, 1).height, 0);
    EXPECT_EQ(layout.height, 64);
}

TEST(SheetLayout, GeneralAlignmentOverflowAndNarrowNumbers)
{
    SheetView view;
    view.default_height = 15;
    view.rows = {row(1, {text(1, "ab"), number(2, "12"), {3, ValueKind::boolean, "1", 0}}),
                 // runs over B (empty) and stops at C, which holds a value
                 row(2, {text(1, "a long title text"), number(3, "5")}),
                 row(3, {number(1, "3.14159265358979"), number(2, "123456789012345", 1)})};
    Looks looks;
    looks.by_index[1].number_format = "0";
    const render::Layout layout = lay_out(view, looks);

    const render::TextBox* a1 = layout.text_at(1, 1);
    const render::TextBox* b1 = layout.text_at(1, 2);
    const render::TextBox* c1 = layout.text_at(1, 3);
    ASSERT_TRUE(a1 && b1 && c1);
    EXPECT_EQ(a1->lines[0].x, 2);  // text on the left
    EXPECT_EQ(b1->lines[0].x + b1->lines[0].width, 128 - 2);  // numbers on the right
    EXPECT_EQ(c1->lines[0].text, "TRUE");
    EXPECT_DOUBLE_EQ(c1->lines[0].x + c1->lines[0].width / 2, 128 + 32);  // booleans centred

    const render::TextBox* a2 = layout.text_at(2, 1);
    ASSERT_TRUE(a2);
    EXPECT_EQ(a2->clip, (render::Rect{0, 20, 128, 20}));
    EXPECT_EQ(a2->cell.width, 64);

    // A General number loses decimals to fit; one in a fixed format gives way to '#'.
    const render::TextBox* a3 = layout.text_at(3, 1);
    const render::TextBox* b3 = layout.text_at(3, 2);
    ASSERT_TRUE(a3 && b3);
    EXPECT_LE(a3->lines[0].width, 60);
    EXPECT_EQ(a3->lines[0].text.substr(0, 4), "3.14");
    EXPECT_EQ(b3->lines[0].text.find_first_not_of('#'), std::string::npos);
}

// A General number too wide for its column, as Excel narrows it: fewer decimals, then fewer
// significant digits in scientific form, '#' only when nothing fits; a fixed format gives way to
// '#' at once. A column here holds 8 digits.
TEST(SheetLayout, GeneralNumbersNarrowAsExcelNarrowsThem)
{
    struct Case {
        const char* value;
        std::uint32_t style;  // 1: the fixed format "0"
        const char* shown;
    };
    const Case cases[] = {
        {"3.14159265358979", 0, "3.141593"},
        {"123456789012345678", 0, "1.23E+17"},
        {"12345678901", 0, "1.23E+10"},
        {"-98765432109876", 0, "-9.9E+13"},
        {"12345678", 0, "12345678"},
        {"123456789", 1, "########"},
    };
    Looks looks;
    looks.by_index[1].number_format = std::string(1, '0');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        SheetView view;
        view.default_height = 15;
        view.rows = {row(1, {number(1, c.value, c.style)})};
        const render::Layout layout = lay_out(view, looks);
        const render::TextBox* a1 = layout.text_at(1, 1);
        ASSERT_TRUE(a1);
        EXPECT_EQ(a1->lines[0].text, c.shown);
    }
}

TEST(SheetLayout, MergedRangesBordersFillsAndWrapping)
{
    SheetView view;
    view.default_height = 15;
    view.rows = {row(1, {text(1, "工资条", 1), text(2, "", 1), text(3, "", 1)}, RowRole::header),
                 row(2, {text(1, "一二三四五六七八九十", 2)})};
    view.merges = {{1, 1, 1, 3}};
    Looks looks;
    CellLook& title = looks.by_index[1];
    title.alignment.horizontal = HorizontalAlign::centre;
    title.fill = {"solid", 0xFFFFFF00, 0xFFFFFFFF};
    title.top = title.bottom = title.left = title.right = {BorderStyle::thin, 0xFF000000};
    looks.by_index[2].alignment.wrap = true;
    const render::Layout layout = lay_out(view, looks);

    const render::TextBox* merged = layout.text_at(1, 1);
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->cell, (render::Rect{0, 0, 192, 20}));
    EXPECT_DOUBLE_EQ(merged->lines[0].x + merged->lines[0].width / 2, 96);
    ASSERT_EQ(layout.fills.size(), 1u);
    EXPECT_EQ(layout.fills[0].rect, merged->cell);
    EXPECT_EQ(layout.fills[0].colour, 0xFFFFFF00u);
    // The outline only: top and bottom of each of the three cells, the left of A and the right of C.
    std::size_t vertical = 0;
    for (const render::BorderSegment& border : layout.borders)
        if (border.x1 == border.x2) {
            ++vertical;
            EXPECT_TRUE(border.x1 == 0 || border.x1 == 192) << border.x1;
        }
    EXPECT_EQ(vertical, 2u);
    EXPECT_EQ(layout.borders.size(), 8u);

    // Centred across the selection: over the empty cells to its right that are centred across too.
    SheetView across;
    across.default_height = 15;
    across.rows = {row(1, {text(1, "月", 3), text(2, "", 3), text(3, "", 3), text(4, "", 0)})};
    looks.by_index[3].alignment.horizontal = HorizontalAlign::centre_across;
    const render::Layout across_layout = lay_out(across, looks);
    const render::TextBox* centred = across_layout.text_at(1, 1);
    ASSERT_TRUE(centred);
    EXPECT_EQ(centred->cell, (render::Rect{0, 0, 192, 20}));
    EXPECT_DOUBLE_EQ(centred->lines[0].x + centred->lines[0].width / 2, 96);

    // Ten Chinese characters of 14.67 px in 60 px of room: four to a line.
    const render::TextBox* wrapped = layout.text_at(2, 1);
    ASSERT_TRUE(wrapped);
    ASSERT_EQ(wrapped->lines.size(), 3u);
    EXPECT_EQ(wrapped->lines[0].text, "一二三四");
    EXPECT_EQ(wrapped->lines[2].text, "九十");
    EXPECT_LT(wrapped->lines[0].baseline, wrapped->lines[1].baseline);
}

// A cell of rich text whose runs join into its value.
ViewCell rich(std::uint32_t col, std::vector<workbook::RichRun> runs, std::uint32_t style = 0)
{
    ViewCell cell = text(col, "", style);
    for (const workbook::RichRun& run : runs)
        cell.value += run.text;
    cell.runs = std::move(runs);
    return cell;
}

std::vector<const render::TextBox*> boxes_at(const render::Layout& layout, std::int64_t row, std::uint32_t col)
{
    std::vector<const render::TextBox*> boxes;
    for (const render::TextBox& box : layout.texts)
        if (box.row == row && box.col == col)
            boxes.push_back(&box);
    return boxes;
}

// Each run in its own font and colour, placed one after another as measured in its own font: the
// fixed pitch here is half an em for Latin, so a run at twice the size is twice as wide.
TEST(SheetLayout, RichTextRunsKeepTheirFontsAndColours)
{
    workbook::RunFont big_red;
    big_red.bold = true;
    big_red.size = 22;
    big_red.colour = 0xFFFF0000;
    constexpr double small = 11 * 96 / 72.0, big = 22 * 96 / 72.0;
    Looks looks;
    looks.by_index[1].alignment.horizontal = HorizontalAlign::right;
    looks.by_index[2].alignment.shrink = true;
    looks.by_index[3].alignment.wrap = true;
    looks.by_index[4].number_format = "\"No. \"@";
    SheetView view;
    view.default_height = 15;
    view.rows = {row(1, {rich(1, {{"Pay ", {}}, {"工资", big_red}})}), row(2, {rich(1, {{"ab", {}}, {"cd", big_red}}, 1)}),
                 row(3, {rich(1, {{"abcdefgh", {}}, {"ijkl", big_red}}, 2)}),
                 row(4, {rich(1, {{"一二三", {}}, {"四五六七", big_red}}, 3)}), row(5, {rich(1, {{"x", big_red}}, 4)})};
    const render::Layout layout = lay_out(view, looks);

    // The row grows to the larger run; the text runs over B, which is empty.
    const auto first = boxes_at(layout, 1, 1);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(layout.cell_rect(1, 1).height, 38);
    EXPECT_FALSE(first[0]->font.bold);
    EXPECT_EQ(first[0]->colour, 0xFF000000u);
    EXPECT_DOUBLE_EQ(first[0]->pixels, small);
    EXPECT_EQ(first[0]->lines, (std::vector<render::TextLine>{{"Pay ", 2, first[1]->lines[0].baseline, 2 * small}}));
    EXPECT_TRUE(first[1]->font.bold);
    EXPECT_EQ(first[1]->font.size, 22);
    EXPECT_EQ(first[1]->colour, 0xFFFF0000u);
    EXPECT_DOUBLE_EQ(first[1]->pixels, big);
    EXPECT_EQ(first[1]->lines[0].text, "工资");
    EXPECT_DOUBLE_EQ(first[1]->lines[0].x, 2 + 2 * small);
    EXPECT_DOUBLE_EQ(first[1]->lines[0].baseline, 38 - 2 - big + 0.8 * big);  // bottom, by the larger font
    EXPECT_EQ(first[0]->clip.width, 128);

    // Right-aligned as a whole: the last run ends at the padding.
    const auto right = boxes_at(layout, 2, 1);
    ASSERT_EQ(right.size(), 2u);
    EXPECT_DOUBLE_EQ(right[1]->lines[0].x + right[1]->lines[0].width, 64 - 2);
    EXPECT_DOUBLE_EQ(right[0]->lines[0].x + right[0]->lines[0].width, right[1]->lines[0].x);

    // Shrunk to fit: every run by the same share, filling the 60 px of room.
    const auto shrunk = boxes_at(layout, 3, 1);
    ASSERT_EQ(shrunk.size(), 2u);
    EXPECT_DOUBLE_EQ(shrunk[1]->pixels / shrunk[0]->pixels, 2);
    EXPECT_NEAR(shrunk[0]->lines[0].width + shrunk[1]->lines[0].width, 60, 1e-9);

    // Wrapped across runs in 60 px of room: three small characters (44 px) leave no room for a
    // large one (29 px), two large ones fit a line; each line as high as its font.
    const auto wrapped = boxes_at(layout, 4, 1);
    ASSERT_EQ(wrapped.size(), 2u);
    EXPECT_EQ(wrapped[0]->lines, (std::vector<render::TextLine>{{"一二三", 2, wrapped[0]->lines[0].baseline, 3 * small}}));
    ASSERT_EQ(wrapped[1]->lines.size(), 2u);
    EXPECT_EQ(wrapped[1]->lines[0].text, "四五");
    EXPECT_EQ(wrapped[1]->lines[1].text, "六七");
    EXPECT_EQ(wrapped[1]->lines[0].x, 2);
    EXPECT_DOUBLE_EQ(wrapped[1]->lines[0].baseline - wrapped[0]->lines[0].baseline, 1.2 * big);
    EXPECT_DOUBLE_EQ(wrapped[1]->lines[1].baseline - wrapped[1]->lines[0].baseline, 1.2 * big);

    // A number format that adds to the text shows it in the cell's font, as plain text.
    const auto formatted = boxes_at(layout, 5, 1);
    ASSERT_EQ(formatted.size(), 1u);
    EXPECT_EQ(formatted[0]->lines[0].text, "No. x");
    EXPECT_FALSE(formatted[0]->font.bold);
}

TEST(SheetLayout, WithoutFormattingOnlyNumberFormatsRemain)
{
    SheetView view;
    view.formatted = false;
    view.rows = {row(1, {number(1, "0.5", 1)})};
    Looks looks;
    CellLook& look = looks.by_index[1];
    look.number_format = "0%";
    look.fill = {"solid", 0xFFFF0000, 0xFFFFFFFF};
    look.bottom = {BorderStyle::thick, 0xFF000000};
    look.font.bold = true;
    const render::Layout layout = lay_out(view, looks);
    EXPECT_TRUE(layout.fills.empty());
    EXPECT_TRUE(layout.borders.empty());
    const render::TextBox* a1 = layout.text_at(1, 1);
    ASSERT_TRUE(a1);
    EXPECT_EQ(a1->lines[0].text, "50%");
    EXPECT_FALSE(a1->font.bold);
}

TEST(SheetLayout, BreaksMarksAndTheDrawnArea)
{
    SheetView view;
    view.default_height = 15;
    for (std::int64_t r = 1; r <= 100; ++r)
        view.rows.push_back(row(r, {}, r % 3 == 1 ? RowRole::header : r % 3 == 2 ? RowRole::data : RowRole::gap,
                                (r + 2) / 3));
    view.breaks_after = {2, 5, 98};
    Looks looks;
    FixedPitch measure;
    render::LayoutOptions options;
    options.max_width = 200;
    options.max_height = 100;
    const render::Layout layout = render::lay_out_sheet(view, looks.function(), workbook::FontLook(), measure, options);
    EXPECT_EQ(layout.rows.size(), 5u);  // 20 px rows until 100 px are filled
    EXPECT_EQ(layout.columns.size(), 4u);
    EXPECT_EQ(layout.cell_rect(1, 1).x, options.margin);
    EXPECT_EQ(layout.page_breaks, (std::vector<double>{40, 100}));
    ASSERT_EQ(layout.marks.size(), 5u);
    EXPECT_EQ(layout.marks[3].role, RowRole::header);
    EXPECT_EQ(layout.marks[3].block, 2);
    EXPECT_EQ(layout.marks[2].role, RowRole::gap);
    EXPECT_TRUE(layout.cut_lines.empty());  // only when asked for

    // A cut line across the middle of each run of blank rows: one blank row (row 3), then two
    // (rows 6 and 7, the second hidden, and rows 9 and 10).
    view.rows.clear();
    const RowRole roles[] = {RowRole::header, RowRole::data, RowRole::gap, RowRole::header, RowRole::data,
                             RowRole::gap, RowRole::gap, RowRole::data, RowRole::gap, RowRole::gap};
    for (std::int64_t r = 1; r <= 10; ++r)
        view.rows.push_back(row(r, {}, roles[r - 1], 1));
    view.rows[6].hidden = true;
    view.breaks_after.clear();
    options.cut_lines = true;
    options.max_height = 1000;
    const render::Layout cut = render::lay_out_sheet(view, looks.function(), workbook::FontLook(), measure, options);
    EXPECT_EQ(cut.cut_lines, (std::vector<double>{50, 110, 160}));
}

}  // namespace
