// sheet_pdf.cpp: the new sheet block by block onto pages: each block laid out as the preview lays
// it out, placed under the previous one or on a new page, and a page drawn once it is full.
#include "slips/sheet_pdf.h"

#include "render/header_footer.h"
#include "render/page_output.h"
#include "render/sheet_draw.h"
#include "slips/blocks.h"
#include "workbook/error.h"
#include "workbook/package.h"
#include "workbook/utf8_path.h"
#include "workbook/xml_util.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace slips {
namespace {

using workbook::Error;

constexpr double points_per_pixel = 0.75;  // 96 layout pixels to the inch

// A true/false attribute, `absent` when the element or the attribute is missing.
bool flag(const workbook::Attributes* attributes, std::string_view name, bool absent = false)
{
    const std::string* value = attributes ? workbook::find_attribute(*attributes, name) : nullptr;
    return value ? workbook::is_true(value->c_str()) : absent;
}

bool flag(const std::optional<workbook::Attributes>& attributes, std::string_view name)
{
    return flag(attributes ? &*attributes : nullptr, name);
}

// How the new sheet prints, from what it carries of the source's page setup.
struct PrintSetup {
    render::Paper paper;
    std::optional<int> scale;  // percent, fixed; none: fit to `fit_width` pages across
    int fit_width = 1;         // 0: as wide as it is
    bool over_then_down = false;
    bool gridlines = false, centred = false;
    std::optional<workbook::HeaderFooter> header_footer;
};

PrintSetup print_setup(const workbook::SheetParts& parts)
{
    PrintSetup setup;
    setup.paper = render::paper_of(parts.page_setup, parts.page_margins);
    if (parts.fit_to_page)
        setup.fit_width = static_cast<int>(render::number_attribute(parts.page_setup, "fitToWidth").value_or(1));
    else
        setup.scale = static_cast<int>(std::clamp(render::number_attribute(parts.page_setup, "scale").value_or(100), 10.0, 400.0));
    if (parts.page_setup)
        if (const std::string* order = workbook::find_attribute(*parts.page_setup, "pageOrder"))
            setup.over_then_down = *order == "overThenDown";
    setup.gridlines = flag(parts.print_options, "gridLines");
    setup.centred = flag(parts.print_options, "horizontalCentered");
    setup.header_footer = parts.header_footer;
    return setup;
}

std::string now_text(const char* format)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char text[64];
    return std::string(text, std::strftime(text, sizeof text, format, &local));
}

// The codes of the header (or footer) on page `page`, by the header's own rules for the first page
// and for even pages.
std::string header_codes(const workbook::HeaderFooter& hf, bool footer, std::int64_t page)
{
    using Text = workbook::HeaderFooter::Text;
    const workbook::Attributes* attributes = &hf.attributes;
    Text which = footer ? Text::odd_footer : Text::odd_header;
    if (page == 1 && flag(attributes, "differentFirst"))
        which = footer ? Text::first_footer : Text::first_header;
    else if (page % 2 == 0 && flag(attributes, "differentOddEven"))
        which = footer ? Text::even_footer : Text::even_header;
    return hf.texts[which].value_or("");
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return lines;
}

// Laid-out blocks handed from the thread that reads them to the one that draws them; a few at a
// time, so that memory does not grow with the sheet.
class Handover {
public:
    using Item = std::pair<std::shared_ptr<const render::Layout>, std::int64_t>;  // a laid-out block and its number

    // False once the drawing side has stopped: the reading side then stops too.
    bool put(Item item)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stopped_ || items_.size() < 16; });
        if (stopped_)
            return false;
        items_.push_back(std::move(item));
        changed_.notify_all();
        return true;
    }
    // The reading side is done, with `failure` when it failed.
    void close(std::exception_ptr failure)
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        failure_ = failure;
        changed_.notify_all();
    }
    // The next block; none once the reading side is done and everything is taken, or it failed.
    std::optional<Item> take()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !items_.empty() || closed_; });
        if (items_.empty() || failure_)
            return std::nullopt;
        Item item = std::move(items_.front());
        items_.pop_front();
        changed_.notify_all();
        return item;
    }
    void stop()
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }
    void rethrow()
    {
        if (failure_ && !stopped_)
            std::rethrow_exception(failure_);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Item> items_;
    bool closed_ = false, stopped_ = false;
    std::exception_ptr failure_;
};

// Thrown on the reading side once the drawing side has given up; never leaves the reading thread.
struct Stopped {};

class Printer {
public:
    Printer(SheetBlocks& sheet, int header_rows, int rows_per_block, const header_repeat::Options& options,
            render::PageFields fields)
        : sheet_(sheet), header_rows_(header_rows), rows_per_block_(rows_per_block), options_(options),
          setup_(print_setup(options.keep_format ? sheet.parts() : workbook::SheetParts())), fields_(std::move(fields))
    {
        // The scale and the columns of each page come from the columns alone, the same in every
        // block: a block of header rows tells them before the sheet is read.
        Block header;
        header.number = 1;
        header.rows = sheet.header();
        start(*lay_out(header, block_view(header), fonts_, {}));
    }

    // Whether the header or footer shows the page count, for which the pages are counted first.
    bool needs_page_count() const
    {
        if (!setup_.header_footer)
            return false;
        return std::any_of(setup_.header_footer->texts.begin(), setup_.header_footer->texts.end(),
                           [](const auto& text) { return text && render::shows_page_count(*text); });
    }

    // One read of the blocks: lays each out and places it. With `pdf`, draws the pages of `band`
    // (all bands across each page, when the pages go over, then down). Returns how many pages
    // down the sheet takes.
    std::int64_t run(render::PdfDocument* pdf, std::optional<std::size_t> band)
    {
        pdf_ = pdf;
        band_ = band;
        // Down the sheet for one run of columns, only what shows in them is laid out.
        Window window;
        if (band && bands() > 1)
            window = {static_cast<std::uint32_t>(bands_[*band].first + 1), static_cast<std::uint32_t>(bands_[*band].second)};
        paginator_.emplace(room_height_);
        page_.clear();
        vertical_page_ = 0;
        // Blocks are read and laid out on a thread of their own while this one draws the pages; the
        // two take turns only where cairo measures or draws.
        Handover handover;
        std::thread reader([&] {
            try {
                render::FontLibrary measure;
                sheet_.read_blocks([&](const Block& block) {
                    if (!handover.put({lay_out(block, block_view(block), measure, window), block.number}))
                        throw Stopped();
                });
                handover.close(nullptr);
            } catch (...) {
                handover.close(std::current_exception());
            }
        });
        try {
            while (auto laid_out = handover.take())
                place(std::move(laid_out->first), laid_out->second);
        } catch (...) {
            handover.stop();
            reader.join();
            throw;
        }
        reader.join();
        handover.rethrow();
        if (sheet_.blocks() <= 0)  // an empty sheet prints one empty page, with its header and footer
            page_.push_back({nullptr, {true, 0, 0, 0}});
        draw_page();
        return std::max<std::int64_t>(1, paginator_->pages());
    }

    std::size_t bands() const { return std::max<std::size_t>(1, bands_.size()); }
    bool over_then_down() const { return setup_.over_then_down; }
    void set_page_count(std::int64_t pages) { fields_.pages = pages; }

private:
    struct Placed {
        std::shared_ptr<const render::Layout> layout;
        Paginator::Piece piece;
    };

    render::SheetView block_view(const Block& block) const
    {
        header_repeat::Options shown = options_;
        shown.gap = 0;
        shown.page_break = false;
        const std::int64_t rows = block.rows.data.last_row;
        render::SheetView view = preview::result_view(block.rows, header_rows_, rows_per_block_, shown, rows,
                                                      &block.merges, header_rows_ + rows_per_block_);
        // The last block's padding rows hold neither a value nor a format: Excel prints up to the last
        // row that holds one, and so no page of nothing but padding.
        if (block.number == sheet_.blocks() && view.rows.size() > static_cast<std::size_t>(rows))
            view.rows.resize(static_cast<std::size_t>(rows));
        if (block.number < sheet_.blocks())
            for (int gap = 0; gap < options_.gap; ++gap) {
                render::ViewRow blank;
                blank.row = static_cast<std::int64_t>(view.rows.size()) + 1;
                blank.role = render::RowRole::blank;
                blank.block = 1;
                view.rows.push_back(std::move(blank));
            }
        return view;
    }

    // Columns first..last (1 = A) of a page across; 0 for all of them.
    struct Window {
        std::uint32_t first = 0, last = 0;
    };

    std::shared_ptr<const render::Layout> lay_out(const Block& block, const render::SheetView& view,
                                                  render::FontLibrary& measure, Window window) const
    {
        render::LayoutOptions layout_options;
        layout_options.margin = 0;
        layout_options.gridlines = setup_.gridlines;
        layout_options.grid_colour = 0xFF000000;  // the new sheet names no gridline colour of its own
        layout_options.max_height = 1e12;
        layout_options.last_column = std::max<std::uint32_t>(1, sheet_.last_column());
        layout_options.cut_lines = true;
        layout_options.window_first = window.first;
        layout_options.window_last = window.last;
        return std::make_shared<const render::Layout>(
            render::lay_out_sheet(view, preview::looks_of(block.rows), block.rows.default_font, measure, layout_options));
    }

    void place(std::shared_ptr<const render::Layout> layout, std::int64_t number)
    {
        const std::size_t content_rows = std::min<std::size_t>(layout->row_y.size() - 1,
                                                               static_cast<std::size_t>(header_rows_ + rows_per_block_));
        const bool break_before = options_.page_break && number > 1;
        for (const Paginator::Piece& piece : paginator_->place(layout->row_y, layout->row_y[content_rows], break_before)) {
            if (piece.new_page)
                draw_page();
            page_.push_back({layout, piece});
        }
    }

    void start(const render::Layout& first)
    {
        const render::Paper& paper = setup_.paper;
        const double room_width = std::max(1.0, paper.width - paper.left - paper.right);
        const double room_height = std::max(1.0, paper.height - paper.top - paper.bottom);
        percent_ = setup_.scale.value_or(100);
        if (!setup_.scale && setup_.fit_width > 0) {
            // Excel shrinks to whole percents, never below 10 and never above the natural size.
            const double needed = first.width * points_per_pixel;
            percent_ = needed <= 0 ? 100
                                   : std::clamp(static_cast<int>(std::floor(100 * setup_.fit_width * room_width / needed)), 10, 100);
        }
        const double pixel = points_per_pixel * percent_ / 100;
        room_width_ = room_width / pixel;
        room_height_ = room_height / pixel;
        bands_ = column_bands(first.column_x, room_width_);
    }

    void draw_page()
    {
        if (page_.empty())
            return;
        ++vertical_page_;
        if (pdf_) {
            const std::size_t first = band_.value_or(0), last = band_ ? *band_ + 1 : bands();
            for (std::size_t band = first; band < last; ++band) {
                const std::int64_t number = setup_.over_then_down
                                                ? (vertical_page_ - 1) * static_cast<std::int64_t>(bands()) +
                                                      static_cast<std::int64_t>(band) + 1
                                                : static_cast<std::int64_t>(band) * fields_.pages / static_cast<std::int64_t>(bands()) +
                                                      vertical_page_;
                draw_band(band, number);
            }
        }
        page_.clear();
    }

    void draw_band(std::size_t band, std::int64_t number)
    {
        const render::Paper& paper = setup_.paper;
        cairo_t* cr = pdf_->begin_page(paper.width, paper.height);
        const double pixel = points_per_pixel * percent_ / 100;
        // The texts of the whole page shown together: a font's glyphs in one operation.
        render::TextBatch texts;
        for (const Placed& placed : page_) {
            if (!placed.layout)
                continue;
            const render::Layout& layout = *placed.layout;
            const auto [from, to] = bands_.empty() ? std::pair<std::size_t, std::size_t>(0, 0) : bands_[band];
            const double left = layout.column_x[from], right = layout.column_x[to];
            const double shift = setup_.centred ? std::max(0.0, (room_width_ - (right - left)) / 2) : 0;
            cairo_save(cr);
            cairo_translate(cr, paper.left, paper.top);
            cairo_scale(cr, pixel, pixel);
            cairo_translate(cr, shift - left, placed.piece.at - placed.piece.top);
            texts.set_offset(shift - left, placed.piece.at - placed.piece.top);
            render::draw_layout(cr, layout, fonts_,
                                render::Rect{left, placed.piece.top, right - left, placed.piece.bottom - placed.piece.top},
                                &texts);
            cairo_restore(cr);
        }
        cairo_save(cr);
        cairo_translate(cr, paper.left, paper.top);
        cairo_scale(cr, pixel, pixel);
        {
            // As draw_layout measures and draws: advances as the font designs them.
            cairo_font_options_t* unhinted = cairo_font_options_create();
            cairo_font_options_set_hint_metrics(unhinted, CAIRO_HINT_METRICS_OFF);
            cairo_set_font_options(cr, unhinted);
            cairo_font_options_destroy(unhinted);
        }
        texts.show(cr);
        cairo_restore(cr);
        draw_header_footer(cr, number);
        pdf_->end_page();
    }

    void draw_header_footer(cairo_t* cr, std::int64_t number)
    {
        if (!setup_.header_footer)
            return;
        render::PageFields fields = fields_;
        fields.page = number;
        const workbook::FontLook& font = sheet_.header().default_font;
        const bool scales = flag(&setup_.header_footer->attributes, "scaleWithDoc", true);
        const double size = font.size * (scales ? percent_ / 100.0 : 1.0);
        const render::FontFaces& faces = fonts_.faces(font);
        const render::Paper& paper = setup_.paper;
        for (const bool footer : {false, true}) {
            const render::HeaderFooterText text =
                render::expand_header_footer(header_codes(*setup_.header_footer, footer, number), fields);
            const std::pair<const std::string*, int> sections[] = {{&text.left, -1}, {&text.centre, 0}, {&text.right, 1}};
            for (const auto& [section, side] : sections) {
                const std::vector<std::string> lines = lines_of(*section);
                const double step = faces.line_height() * size;
                double baseline = footer ? paper.height - paper.footer - faces.descent() * size -
                                               step * static_cast<double>(lines.size() - 1)
                                         : paper.header + faces.ascent() * size;
                for (const std::string& line : lines) {
                    const double width = fonts_.width(font, line, size);
                    const double x = side < 0 ? paper.left : side == 0 ? (paper.width - width) / 2 : paper.width - paper.right - width;
                    cairo_set_source_rgb(cr, 0, 0, 0);
                    render::draw_text(cr, faces, line, x, baseline, size);
                    baseline += step;
                }
            }
        }
    }

    SheetBlocks& sheet_;
    int header_rows_, rows_per_block_;
    header_repeat::Options options_;
    PrintSetup setup_;
    render::PageFields fields_;
    render::FontLibrary fonts_;
    render::PdfDocument* pdf_ = nullptr;
    std::optional<std::size_t> band_;
    std::optional<Paginator> paginator_;
    std::vector<Placed> page_;
    std::vector<std::pair<std::size_t, std::size_t>> bands_;
    std::int64_t vertical_page_ = 0;
    int percent_ = 100;
    double room_width_ = 1, room_height_ = 1;
};

}  // namespace

std::filesystem::path sheet_pdf_path(const std::filesystem::path& workbook)
{
    return workbook.parent_path() / (workbook.filename().native() + workbook::path_from_utf8("修改后.pdf").native());
}

std::vector<Paginator::Piece> Paginator::place(const std::vector<double>& row_y, double content, bool break_before)
{
    std::vector<Piece> pieces;
    if (row_y.size() < 2)
        return pieces;
    const double eps = 1e-6;
    bool new_page = pages_ == 0 || (break_before && used_ > 0) || (used_ > 0 && used_ + content > room_ + eps);
    double top = 0;
    std::size_t row = 0;
    while (top < content - eps) {
        if (new_page) {
            ++pages_;
            used_ = 0;
        }
        // The rows that fit below what the page holds, at least one.
        std::size_t end = row + 1;
        while (end + 1 < row_y.size() && row_y[end + 1] <= content + eps && row_y[end + 1] - top <= room_ - used_ + eps)
            ++end;
        double bottom = std::min(row_y[end], top + room_ - used_);
        if (bottom <= top + eps)
            bottom = std::min(row_y[end], top + room_);
        pieces.push_back({new_page, used_, top, bottom});
        used_ += bottom - top;
        top = bottom;
        row = bottom >= row_y[end] - eps ? end : row;
        new_page = top < content - eps;
    }
    // The blank rows after the block, as far as the page reaches.
    const double blank = std::min(row_y.back() - content, std::max(0.0, room_ - used_));
    if (blank > eps) {
        if (pieces.empty()) {
            const bool starts = pages_ == 0;
            if (starts)
                ++pages_;
            pieces.push_back({starts, used_, content, content + blank});
        } else {
            pieces.back().bottom += blank;
        }
        used_ += blank;
    }
    return pieces;
}

std::vector<std::pair<std::size_t, std::size_t>> column_bands(const std::vector<double>& column_x, double width)
{
    std::vector<std::pair<std::size_t, std::size_t>> bands;
    const std::size_t columns = column_x.empty() ? 0 : column_x.size() - 1;
    for (std::size_t first = 0; first < columns;) {
        std::size_t last = first + 1;
        while (last < columns && column_x[last + 1] - column_x[first] <= width + 1e-6)
            ++last;
        bands.emplace_back(first, last);
        first = last;
    }
    return bands;
}

SheetPdf write_sheet_pdf(const std::string& wenjianming, int tableHead, int space, const header_repeat::Options& options,
                         workbook::OutputFile& out, const std::string& workbook_name, workbook::FileSystem& files,
                         header_repeat::Progress* progress)
{
    header_repeat::check_numbers(tableHead, space, options);
    SheetBlocks sheet(wenjianming, tableHead, space, options.sheet, files, progress);
    header_repeat::check_result(header_repeat::RowLayout{tableHead, space, sheet.last_row(), options.gap}, options);
    SheetPdf result;
    result.path = sheet_pdf_path(sheet.input());

    render::PageFields fields;
    fields.date = now_text("%Y/%m/%d");
    fields.time = now_text("%H:%M");
    fields.file = workbook_name;
    fields.sheet = sheet.book().unused_title("添加表头");
    Printer printer(sheet, tableHead, space, options, fields);

    std::uint64_t written = 0;
    render::PdfDocument pdf(
        [&out, &written](const char* data, std::size_t size) {
            out.write_at(written, data, size);
            written += size;
        },
        workbook::utf8_from_path(result.path.filename()));
    try {
        std::int64_t down = 0;
        if (printer.needs_page_count()) {
            down = printer.run(nullptr, std::nullopt);
            printer.set_page_count(down * static_cast<std::int64_t>(printer.bands()));
        }
        if (printer.over_then_down()) {
            down = printer.run(&pdf, std::nullopt);
        } else {
            // Down the sheet for each run of columns: the rows are read once and gone through once
            // per run.
            if (printer.bands() > 1)
                sheet.keep_rows();
            down = printer.run(&pdf, 0);
            printer.set_page_count(down * static_cast<std::int64_t>(printer.bands()));
            for (std::size_t band = 1; band < printer.bands(); ++band)
                printer.run(&pdf, band);
        }
        result.pages = down * static_cast<std::int64_t>(printer.bands());
        pdf.finish();
    } catch (const workbook::FileError& e) {
        throw Error("无法保存 " + workbook::display_path(result.path) + "：" + workbook::save_failure(e) + "。");
    }
    return result;
}

std::pair<std::filesystem::path, SheetPdf> exe_with_pdf(const std::string& wenjianming, int tableHead, int space,
                                                        std::ostream& log, const header_repeat::Options& options,
                                                        int deflate_level, workbook::FileSystem& files,
                                                        header_repeat::Progress* progress)
{
    header_repeat::check_numbers(tableHead, space, options);
    if (wenjianming.empty())
        throw Error("还没有选择文件，请先点击“选择”选一个 xlsx 工作簿。");
    std::filesystem::path input = workbook::path_from_utf8(wenjianming);
    std::error_code ignored;
    if (auto absolute = std::filesystem::absolute(input, ignored); !absolute.empty())
        input = std::move(absolute);
    const std::filesystem::path target = sheet_pdf_path(input);
    header_repeat::WatchedFiles watched(files, progress);
    std::unique_ptr<workbook::OutputFile> out;
    try {
        out = watched.create(target);
    } catch (const workbook::FileError& e) {
        throw Error("无法保存 " + workbook::display_path(target) + "：" + workbook::save_failure(e) + "。");
    }
    const std::string workbook_name = workbook::utf8_from_path(input.filename()) + "修改后.xlsx";
    SheetPdf pdf = write_sheet_pdf(wenjianming, tableHead, space, options, *out, workbook_name, files, progress);
    // The PDF is put in place only once the workbook is: a failed run leaves neither.
    std::filesystem::path workbook_path = header_repeat::exe(wenjianming, tableHead, space, log, options, deflate_level,
                                                             files, progress);
    try {
        out->commit();
    } catch (const workbook::FileError& e) {
        throw Error("无法保存 " + workbook::display_path(target) + "：" + workbook::save_failure(e) + "。");
    }
    return {std::move(workbook_path), std::move(pdf)};
}

}  // namespace slips
