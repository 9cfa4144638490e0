// generate_in_memory.h: the generation as both fuzz targets run it.
#pragma once

#include "check_output.h"
#include "header_repeat/generate.h"
#include "sheet_rows/sheet_rows.h"
#include "render/sheet_layout.h"
#include "render/sheet_pages.h"
#include "header_repeat/suggest.h"
#include "printing/sheet_pdf.h"
#include "per_person/name_list.h"
#include "per_person/split.h"
#include "support/memory_file_system.h"
#include "workbook/error.h"
#include "workbook/utf8_path.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace fuzz_support {

// Fonts of fixed pitch: the layout's arithmetic without the cost of real fonts.
class FixedPitch : public render::TextMeasure {
public:
    double width(const workbook::FontLook&, std::string_view text, double pixels) override
    {
        return static_cast<double>(text.size()) * pixels / 2;
    }
    double ascent(const workbook::FontLook&) override { return 0.8; }
    double descent(const workbook::FontLook&) override { return 0.2; }
    double line_height(const workbook::FontLook&) override { return 1.2; }
};

[[noreturn]] inline void broken_layout(const char* what)
{
    std::fprintf(stderr, "preview layout: %s\n", what);
    std::abort();
}

// The drawn rows put on pages as the new sheet's PDF puts a block: the pieces follow one another
// down the rows without a gap, each fits on its page, and a page is begun only when one is full
// or the block would not fit below what the page already holds (for a block taller than a page,
// its first row).
inline void check_pages(const std::vector<double>& row_y)
{
    if (row_y.size() < 2)
        return;
    const double room = 300;
    render::Paginator pages(room);
    const std::vector<render::Paginator::Piece> first = pages.place({0, 120}, 120, false);
    const double content = row_y[(row_y.size() - 1) / 2 + 1];
    const std::vector<render::Paginator::Piece> pieces = pages.place(row_y, content, false);
    double top = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const render::Paginator::Piece& piece = pieces[i];
        if (piece.top != top || !(piece.bottom >= piece.top) || piece.at + piece.bottom - piece.top > room + 1e-6)
            broken_layout("a page piece out of order or larger than its page");
        if (i > 0 && !piece.new_page)
            broken_layout("a block went on without a new page");
        top = piece.bottom;
    }
    // A block taller than a page goes on below the last one when its first row fits there.
    const bool stays = content > room ? row_y[1] <= room - 120 : 120 + content <= room;
    if ((first.size() != 1 || !first[0].new_page) || (!pieces.empty() && pieces[0].new_page == stays && content > 0))
        broken_layout("a block that fits was moved, or one that does not fit was not");
    if (content > 0 && top < content - 1e-6)
        broken_layout("rows of a block left off its pages");
}

// The window's preview of what the generation would make, laid out: its edges ascend, and every
// box and line lies inside the drawing and is a number.
inline void check_preview(test_support::MemoryFileSystem& files, const std::filesystem::path& input, int header_rows,
                          int rows_per_block, const header_repeat::Options& options)
{
    std::optional<sheet_rows::SourceTop> top;
    try {
        top = sheet_rows::read_top(input.string(), std::nullopt, 200, files);
    } catch (const workbook::Error&) {
        return;
    }
    render::SheetView view;
    try {
        view = sheet_rows::result_view(*top, header_rows, rows_per_block, options, std::nullopt, nullptr, 200);
    } catch (const workbook::Error&) {
        return;  // ranges the generation refuses too: the window shows its message instead
    }
    FixedPitch measure;
    render::LayoutOptions sizes;
    sizes.max_width = 600;
    sizes.max_height = 400;
    const render::Layout layout = render::lay_out_sheet(view, sheet_rows::looks_of(*top), top->default_font, measure, sizes);
    const auto ascending = [](const std::vector<double>& edges) {
        for (std::size_t i = 1; i < edges.size(); ++i)
            if (!(edges[i] >= edges[i - 1]))
                return false;
        return true;
    };
    if (!ascending(layout.column_x) || !ascending(layout.row_y))
        broken_layout("edges do not ascend");
    const auto inside = [&](const render::Rect& r) {
        return std::isfinite(r.x) && std::isfinite(r.y) && r.width >= 0 && r.height >= 0 && r.x >= 0 && r.y >= 0 &&
               r.right() <= layout.width + 1e-6 && r.bottom() <= layout.height + 1e-6;
    };
    for (const render::FillBox& fill : layout.fills)
        if (!inside(fill.rect))
            broken_layout("a fill outside the drawing");
    for (const render::TextBox& box : layout.texts) {
        if (!inside(box.cell) || !inside(box.clip) || !std::isfinite(box.pixels) || box.pixels < 0)
            broken_layout("a text box outside the drawing");
        for (const render::TextLine& line : box.lines)
            if (!std::isfinite(line.x) || !std::isfinite(line.baseline) || !std::isfinite(line.width))
                broken_layout("a text line that is no number");
    }
    for (const render::BorderSegment& border : layout.borders)
        if (!inside({std::min(border.x1, border.x2), std::min(border.y1, border.y2), std::abs(border.x2 - border.x1),
                     std::abs(border.y2 - border.y1)}))
            broken_layout("a border outside the drawing");
    check_pages(layout.row_y);
}

// The workbook the generation accepted, split into one xlsx a block: as many blocks as the
// generation counts, each file a zip whose entries all inflate and whose XML is well-formed.
inline void check_split(test_support::MemoryFileSystem& files, const std::filesystem::path& input, int header_rows,
                        int rows_per_block)
{
    // A split leaves the trailing totals out, as the preview counts it.
    const header_repeat::SheetSurvey survey = header_repeat::survey_sheet(input.string(), std::nullopt, files);
    const auto left_out = header_repeat::totals_to_leave_out(survey.totals, header_rows);
    const std::int64_t last_row = left_out ? left_out->kept_last_row : survey.last_row;
    const auto counted = header_repeat::summarize(header_rows, rows_per_block, {}, last_row);
    per_person::SplitOptions options;
    options.formats = {per_person::Format::xlsx};
    per_person::SplitResult result;
    try {
        result = per_person::split(input.string(), header_rows, rows_per_block, options, files);
    } catch (const workbook::Error&) {
        // Refused only for what a split cannot do: no data row at all.
        if (counted && counted->blocks > 0)
            throw;
        return;
    }
    if (!counted || result.blocks != counted->blocks || result.files != result.blocks)
        broken_layout("the split counts other blocks than the generation");
    std::int64_t written = 0;
    for (const auto& [path, bytes] : files.files) {
        if (path.parent_path() != result.folder)
            continue;
        if (path.filename() == workbook::path_from_utf8(std::string(per_person::list_file_name)))
            continue;  // the 名单 beside the people's workbooks
        ++written;
        for (const auto& [name, xml] : entries_of(bytes, true))
            if (xml == unreadable || (name.ends_with(".xml") && !well_formed(xml)))
                broken_layout("a person's workbook with a broken entry");
    }
    if (written != result.files)
        broken_layout("the split's folder does not hold its files");
}

}  // namespace fuzz_support

// Runs the generation on `input`, held in `files`. A clear refusal (workbook::Error) is a fine end;
// anything else escapes and counts as a bug, and so does an output that fails check_output(). The layout comes from the input's length so that its
// bytes stay what the mutator made them, and still inputs are tried with different header and
// block sizes and options.
inline void generate_in_memory(test_support::MemoryFileSystem& files, const std::filesystem::path& input,
                               std::size_t size)
{
    const int header_rows = static_cast<int>(size % 3);
    const int rows_per_block = 1 + static_cast<int>(size / 3 % 4);
    header_repeat::Options options;
    options.keep_format = size / 12 % 2 == 1;
    options.gap = static_cast<int>(size / 24 % 3);
    options.page_break = size / 72 % 2 == 1;
    fuzz_support::check_preview(files, input, header_rows, rows_per_block, options);
    std::ostringstream log;
    std::filesystem::path output;
    try {
        output = header_repeat::exe(input.string(), header_rows, rows_per_block, log, options, 1, files);
    } catch (const workbook::Error&) {
        return;
    }
    fuzz_support::check_output(files.files.at(input), files.files.at(output));
    fuzz_support::check_split(files, input, header_rows, rows_per_block);
}
