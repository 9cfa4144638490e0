// sheet_pdf.cpp: the new sheet block by block onto pages: each block read and laid out as the
// preview lays it out, on a thread of its own, and handed to the pages that print it.
#include "printing/sheet_pdf.h"

#include "header_repeat/page_layout.h"
#include "header_repeat/whole_number.h"
#include "render/sheet_pages.h"
#include "sheet_rows/blocks.h"
#include "workbook/error.h"
#include "workbook/package.h"
#include "workbook/utf8_path.h"
#include "workbook/xml_util.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace printing {

using sheet_rows::Block;
using sheet_rows::SheetBlocks;
namespace {

using workbook::Error;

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
          rows_{header_rows, rows_per_block, sheet.last_row(), options.gap},
          setup_(render::print_setup(header_repeat::sheet_setup(header_repeat::fitted_to_width(
                                         options.keep_format ? sheet.parts() : workbook::SheetParts(), options.fit_width))
                                         .print))
    {
        // The scale and the columns of each page come from the columns alone, the same in every
        // block: a block of header rows tells them before the sheet is read.
        Block header;
        header.number = 1;
        header.rows = sheet.header();
        render::FontLibrary measure;
        setup_.last_row = rows_.row_count();
        pages_.emplace(setup_, std::move(fields), sheet.header().default_font,
                       *lay_out(header, block_view(header), measure, {0, 0}));
    }

    render::SheetPages& pages() { return *pages_; }
    const render::Paper& paper() const { return setup_.paper; }

    // One read of the blocks: lays each out and places it. With `pdf`, draws the pages of `band`
    // (all bands across each page, when the pages go over, then down). Returns how many pages
    // down the sheet takes.
    std::int64_t run(render::PdfDocument* pdf, std::optional<std::size_t> band)
    {
        // Down the sheet for one run of columns, only what shows in them is laid out.
        const auto window = band ? pages_->window(*band) : std::pair<std::uint32_t, std::uint32_t>(0, 0);
        pages_->begin(pdf, band);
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
                pages_->place(std::move(laid_out->first), static_cast<std::size_t>(header_rows_ + rows_per_block_),
                              static_cast<std::size_t>(header_rows_), options_.page_break && laid_out->second > 1,
                              (laid_out->second - 1) * rows_.step() + 1);
        } catch (...) {
            handover.stop();
            reader.join();
            throw;
        }
        reader.join();
        handover.rethrow();
        return pages_->end();
    }

private:
    // The block's rows from its own sheet in the model, up to its last row that holds a value or a
    // format (Excel prints no further, and so no page of nothing but padding), then the gap rows
    // that follow every block but the last.
    render::SheetView block_view(const Block& block) const
    {
        render::SheetView view =
            sheet_rows::result_view(block.rows, sheet_.block_sheet(block), options_.keep_format, block.rows.data.last_row);
        if (block.number < sheet_.blocks())
            for (int gap = 0; gap < options_.gap; ++gap) {
                render::ViewRow row;
                row.row = static_cast<std::int64_t>(view.rows.size()) + 1;
                row.role = render::RowRole::gap;
                row.block = 1;
                view.rows.push_back(std::move(row));
            }
        return view;
    }

    std::shared_ptr<const render::Layout> lay_out(const Block& block, const render::SheetView& view,
                                                  render::FontLibrary& measure,
                                                  std::pair<std::uint32_t, std::uint32_t> window) const
    {
        return std::make_shared<const render::Layout>(
            render::lay_out_sheet(view, sheet_rows::looks_of(block.rows), block.rows.default_font, measure,
                                  render::printed_layout_options(setup_, sheet_.last_column(), window)));
    }

    SheetBlocks& sheet_;
    int header_rows_, rows_per_block_;
    header_repeat::Options options_;
    header_repeat::RowLayout rows_;
    render::PrintSetup setup_;
    std::optional<render::SheetPages> pages_;
};

}  // namespace

std::filesystem::path sheet_pdf_path(const std::filesystem::path& workbook)
{
    return workbook.parent_path() / (workbook.filename().native() + workbook::path_from_utf8("修改后.pdf").native());
}

PagePlan plan_sheet_pdf(const std::string& wenjianming, int tableHead, int space, const header_repeat::Options& options,
                        workbook::FileSystem& files, header_repeat::Progress* progress)
{
    header_repeat::check_numbers(tableHead, space, options);
    header_repeat::WatchedFiles watched(files, progress);
    SheetBlocks sheet(wenjianming, tableHead, space, options.sheet, watched, progress, options.exclude_totals);
    header_repeat::check_result(header_repeat::RowLayout{tableHead, space, sheet.last_row(), options.gap}, options);
    // The fields fill in the header and footer only, which take no room from the rows.
    Printer printer(sheet, tableHead, space, options, render::page_fields("", sheet.book().unused_title("添加表头")));
    render::SheetPages& pages = printer.pages();
    if (progress)
        progress->step_started(header_repeat::Step::pdf, 1, 1);
    // Down the sheet as write_sheet_pdf's drawing pass goes, whose count it prints: all the columns
    // at once when the pages go over, then down, else the first run of them.
    PagePlan plan;
    plan.pages_down = printer.run(nullptr, pages.over_then_down() ? std::nullopt : std::optional<std::size_t>(0));
    plan.across = pages.bands();
    plan.pages = plan.pages_down * static_cast<std::int64_t>(plan.across);
    plan.page_first_rows = pages.page_first_rows();
    for (std::size_t band = 1; band < plan.across; ++band)
        plan.band_first_columns.push_back(pages.window(band).first);
    const render::Paper& paper = printer.paper();
    plan.paper = paper.name + (paper.landscape ? " 横向" : " 纵向");
    return plan;
}

std::string page_plan_text(const PagePlan& plan)
{
    std::string text = "打印 " + header_repeat::grouped(plan.pages) + " 页（" + plan.paper;
    if (plan.across > 1)
        text += "，表宽占 " + std::to_string(plan.across) + " 页";
    return text + "）";
}

SheetPdf write_sheet_pdf(const std::string& wenjianming, int tableHead, int space, const header_repeat::Options& options,
                         workbook::OutputFile& out, const std::string& workbook_name, workbook::FileSystem& files,
                         header_repeat::Progress* progress)
{
    header_repeat::check_numbers(tableHead, space, options);
    SheetBlocks sheet(wenjianming, tableHead, space, options.sheet, files, progress, options.exclude_totals);
    header_repeat::check_result(header_repeat::RowLayout{tableHead, space, sheet.last_row(), options.gap}, options);
    SheetPdf result;
    result.path = sheet_pdf_path(sheet.input());

    render::PageFields fields = render::page_fields(workbook_name, sheet.book().unused_title("添加表头"));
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
        render::SheetPages& pages = printer.pages();
        // Each pass goes through every block again, so a bar over the whole run gives each its share.
        const int passes = (pages.needs_page_count() ? 1 : 0) +
                           (pages.over_then_down() ? 1 : static_cast<int>(pages.bands()));
        int pass = 0;
        const auto next_pass = [&] {
            if (progress)
                progress->step_started(header_repeat::Step::pdf, ++pass, passes);
        };
        if (pages.needs_page_count()) {
            next_pass();
            down = printer.run(nullptr, std::nullopt);
            pages.set_page_count(down * static_cast<std::int64_t>(pages.bands()));
        }
        if (pages.over_then_down()) {
            next_pass();
            down = printer.run(&pdf, std::nullopt);
        } else {
            // Down the sheet for each run of columns: the rows are read once and gone through once
            // per run.
            if (pages.bands() > 1)
                sheet.keep_rows();
            next_pass();
            down = printer.run(&pdf, 0);
            pages.set_page_count(down * static_cast<std::int64_t>(pages.bands()));
            for (std::size_t band = 1; band < pages.bands(); ++band) {
                next_pass();
                printer.run(&pdf, band);
            }
        }
        result.pages = down * static_cast<std::int64_t>(pages.bands());
        result.across = pages.bands();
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
    if (progress)
        progress->step_started(header_repeat::Step::workbook, 1, 1);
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

}  // namespace printing
