// run_bar_test.cpp: the one progress bar over a whole run: each phase's share, the text with its
// counts, and a bar that never moves back across the reports of real runs.
#include "app/job.h"
#include "support/xlsx_builder.h"
#include "workbook/utf8_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using app::Phase;

app::Request sheet_request(int rows_per_block = 1)
{
    app::Request request;
    request.header_rows = 1;
    request.rows_per_block = rows_per_block;
    return request;
}

app::Request pdf_request(int rows_per_block = 1)
{
    app::Request request = sheet_request(rows_per_block);
    request.pdf = true;
    return request;
}

app::Request split_request(std::vector<per_person::Format> formats, int rows_per_block = 1)
{
    app::Request request = sheet_request(rows_per_block);
    request.split = per_person::SplitOptions{};
    request.split->formats = std::move(formats);
    return request;
}

constexpr Phase all_phases[] = {Phase::reading, Phase::pdf, Phase::workbook, Phase::saving, Phase::persons};

// The phases a run of `request` takes, in its order.
std::vector<Phase> phases_of(const app::Request& request)
{
    if (request.split)
        return {Phase::reading, Phase::persons};
    if (request.pdf)
        return {Phase::reading, Phase::pdf, Phase::workbook, Phase::saving};
    return {Phase::reading, Phase::saving};
}

TEST(RunBar, PhasesShareTheWholeBarInTheirOrder)
{
    const app::Request requests[] = {sheet_request(), pdf_request(), split_request({per_person::Format::xlsx}),
                                     split_request({per_person::Format::xlsx, per_person::Format::png})};
    for (const app::Request& request : requests) {
        const std::vector<Phase> taken = phases_of(request);
        SCOPED_TRACE(request.split ? "split" : request.pdf ? "pdf" : "sheet");
        int end = 0;
        for (const Phase phase : taken) {
            const app::Share share = app::phase_share(request, phase);
            EXPECT_EQ(share.from, end);
            EXPECT_LT(share.from, share.to);
            end = share.to;
        }
        EXPECT_EQ(end, 1000);
        for (const Phase phase : all_phases)
            if (std::find(taken.begin(), taken.end(), phase) == taken.end()) {
                const app::Share share = app::phase_share(request, phase);
                EXPECT_EQ(share.from, share.to);
            }
    }
}

TEST(RunBar, PositionWithinAPhaseAndItsPasses)
{
    struct Case {
        const char* name;
        app::Share share;
        int pass, passes, per_mille, position;
    } cases[] = {
        {"PhaseStart", {100, 850}, 1, 1, 0, 100},
        {"PhaseHalfway", {0, 900}, 1, 1, 500, 450},
        {"PhaseEnd", {100, 850}, 1, 1, 1000, 850},
        {"SecondOfThreePassesStarts", {100, 850}, 2, 3, 0, 350},
        {"SecondOfThreePassesHalfway", {100, 850}, 2, 3, 500, 475},
        {"LastPassEnds", {100, 850}, 3, 3, 1000, 850},
        {"EmptyShareStaysPut", {300, 300}, 1, 1, 700, 300},
        {"PassBeyondTheCountIsTheLast", {0, 1000}, 5, 2, 0, 500},
        {"NoPassesIsOne", {0, 1000}, 0, 0, 250, 250},
        {"CountPastItsEndIsTheEnd", {20, 1000}, 1, 1, 1500, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app::bar_position(c.share, c.pass, c.passes, c.per_mille), c.position);
    }
}

// One report to a RunBar, as a run makes it.
struct Report {
    enum Kind { rows, blocks, step } kind;
    std::int64_t done = 0, total = 0;
    header_repeat::Step step_taken = header_repeat::Step::pdf;
    int pass = 1, passes = 1;
};
Report rows(std::int64_t done, std::int64_t total) { return {Report::rows, done, total}; }
Report blocks(std::int64_t done, std::int64_t total) { return {Report::blocks, done, total}; }
Report step(header_repeat::Step s, int pass = 1, int passes = 1) { return {Report::step, 0, 0, s, pass, passes}; }

void tell(app::RunBar& bar, const Report& report)
{
    switch (report.kind) {
    case Report::rows:
        bar.rows_read(report.done, report.total);
        break;
    case Report::blocks:
        bar.blocks_done(report.done, report.total);
        break;
    case Report::step:
        bar.step_started(report.step_taken, report.pass, report.passes);
        break;
    }
}

TEST(RunBar, TextSaysThePhaseAndItsCounts)
{
    using header_repeat::Step;
    struct Case {
        const char* name;
        app::Request request;
        std::vector<Report> reports;
        std::string text;
        bool indeterminate;
        int per_mille;
    } cases[] = {
        {"NothingReadYet", sheet_request(), {}, "正在读取……", true, 0},
        {"RowsOfDeclaredSize", sheet_request(), {rows(12'000, 40'000)}, "正在读取：第 12,000/40,000 行", false, 270},
        {"RowsOfUndeclaredSize", sheet_request(), {rows(12'000, 0)}, "正在读取：第 12,000 行", true, 0},
        {"RowsPastAnUnderstatedSize", sheet_request(), {rows(300, 100)}, "正在读取：第 300 行", false, 900},
        {"AllReadThenSaved", sheet_request(), {rows(256, 0), rows(40'000, 40'000)}, "正在保存工作簿……", false, 900},
        {"SurveyBeforeThePdf", pdf_request(), {}, "正在读取……", true, 0},
        {"PdfBlocks", pdf_request(), {step(Step::pdf), rows(320, 2'500), blocks(320, 2'500)},
         "正在写 PDF：第 320/2,500 块", false, 196},
        {"PdfPassNotYetCounted", pdf_request(), {step(Step::pdf, 2, 3)}, "正在写 PDF（第 2/3 遍）……", false, 350},
        {"PdfSecondOfThreePasses", pdf_request(), {step(Step::pdf, 1, 3), blocks(2'500, 2'500), step(Step::pdf, 2, 3), blocks(1'250, 2'500)},
         "正在写 PDF（第 2/3 遍）：第 1,250/2,500 块", false, 475},
        {"WorkbookAfterItsPdf", pdf_request(), {step(Step::pdf), blocks(10, 10), step(Step::workbook), rows(12'000, 40'000)},
         "正在写工作簿：第 12,000/40,000 行", false, 889},
        {"WorkbookAfterItsPdfSaved", pdf_request(), {step(Step::workbook), rows(40'000, 40'000)}, "正在保存工作簿……", false, 980},
        // A survey that counted its rows would still be followed by the PDF, not the save.
        {"SurveyRowsAreNoSave", pdf_request(), {rows(40, 40)}, "正在读取：第 40/40 行", false, 100},
        {"Persons", split_request({per_person::Format::xlsx}), {step(Step::persons), rows(3'121, 20'001), blocks(3'120, 20'000)},
         "正在写每人的文件：第 3,120/20,000 人", false, 282},
        {"PersonsRowsToldAlongsideAreNoPhase", split_request({per_person::Format::pdf}),
         {step(Step::persons), blocks(3, 10), rows(8, 21)}, "正在写每人的文件：第 3/10 人", false, 314},
        {"BlocksOfSeveralRowsAreBlocks", split_request({per_person::Format::xlsx}, 5), {step(Step::persons), blocks(7, 40)},
         "正在写每人的文件：第 7/40 块", false, 298},
        {"BlocksWithoutTheirStepAreStillPersons", split_request({per_person::Format::xlsx}), {blocks(1, 4)},
         "正在写每人的文件：第 1/4 人", false, 362},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app::RunBar bar(c.request);
        for (const Report& report : c.reports)
            tell(bar, report);
        EXPECT_EQ(bar.bar().text, c.text);
        EXPECT_EQ(bar.bar().indeterminate, c.indeterminate);
        EXPECT_EQ(bar.bar().per_mille, c.per_mille);
    }
}

TEST(RunBar, NeverMovesBackWhenCountsStartAgain)
{
    using header_repeat::Step;
    app::RunBar bar(pdf_request());
    // The sheet read again after the rows were all read (a second read for formats found late),
    // and a PDF's second pass whose blocks count from 1 again.
    for (const Report& report : {step(Step::pdf, 1, 2), blocks(9, 10), step(Step::pdf, 2, 2), blocks(1, 10),
                                 step(Step::workbook), rows(900, 1'000), rows(256, 1'000)}) {
        const int before = bar.bar().per_mille;
        tell(bar, report);
        EXPECT_GE(bar.bar().per_mille, before);
    }
    EXPECT_EQ(bar.bar().text, "正在写工作簿：第 256/1,000 行");
}

// Every report of a real run, with the bar after it.
class Recorder : public header_repeat::Progress {
public:
    explicit Recorder(const app::Request& request) : bar_(request) {}
    void rows_read(std::int64_t done, std::int64_t total) override { note(rows(done, total)); }
    void blocks_done(std::int64_t done, std::int64_t total) override { note(blocks(done, total)); }
    void step_started(header_repeat::Step s, int pass, int passes) override { note(step(s, pass, passes)); }
    bool cancelled() override { return false; }

    struct Seen {
        Report report;
        app::Bar bar;
        Phase phase;
    };
    std::vector<Seen> seen;

private:
    void note(const Report& report)
    {
        // A PDF's blocks are read on a thread of their own.
        const std::lock_guard lock(mutex_);
        tell(bar_, report);
        seen.push_back({report, bar_.bar(), bar_.phase()});
    }

    std::mutex mutex_;
    app::RunBar bar_;
};

// A sheet of `rows` rows of `columns` numbers, its size declared or not.
std::filesystem::path numbered_workbook(const std::filesystem::path& folder, const char* name, int rows, int columns,
                                        bool declared)
{
    auto entries = test_support::workbook_entries({{"S", test_support::numbered_rows(rows, columns), ""}});
    if (declared) {
        std::string& sheet = entries["xl/worksheets/sheet1.xml"];
        sheet.insert(sheet.find("<sheetData>"), "<dimension ref=\"A1:Z" + std::to_string(rows) + "\"/>");
    }
    const std::filesystem::path path = folder / workbook::path_from_utf8(name);
    test_support::write_zip(path, entries);
    return path;
}

TEST(RunBar, RealRunsMoveOnlyForwardThroughTheirPhases)
{
    test_support::TempDir folder;
    const auto declared = numbered_workbook(folder.path(), "表.xlsx", 3'000, 4, true);
    const auto undeclared = numbered_workbook(folder.path(), "无尺寸.xlsx", 3'000, 4, false);
    // Wider than a page, so that its PDF is drawn a run of columns at a time, a pass each.
    const auto wide = numbered_workbook(folder.path(), "宽表.xlsx", 200, 24, true);

    struct Case {
        const char* name;
        std::filesystem::path input;
        app::Request request;
        std::vector<std::string> texts;  // beginnings of texts that must have shown, in this order
    } cases[] = {
        {"SheetOfDeclaredSize", declared, sheet_request(10), {"正在读取：第 256/3,000 行", "正在保存工作簿……"}},
        {"SheetOfUndeclaredSize", undeclared, sheet_request(10), {"正在读取：第 256 行", "正在保存工作簿……"}},
        {"SheetAndItsPdf", wide, pdf_request(10),
         {"正在写 PDF（第 1/", "正在写 PDF（第 2/", "正在写工作簿", "正在保存工作簿……"}},
        {"Persons", declared, split_request({per_person::Format::xlsx}, 1),
         {"正在写每人的文件：第 1/2,999 人", "正在写每人的文件：第 2,999/2,999 人"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder(c.request);
        std::ostringstream log;
        app::run_job(workbook::utf8_from_path(c.input), c.request, log, &recorder);
        ASSERT_FALSE(recorder.seen.empty());

        const std::vector<Phase> order = phases_of(c.request);
        const auto rank = [&](Phase phase) { return std::find(order.begin(), order.end(), phase) - order.begin(); };
        bool counts_went_back = false;
        std::int64_t last_done[2] = {0, 0};  // rows, blocks
        std::size_t next_text = 0;
        for (std::size_t i = 0; i < recorder.seen.size(); ++i) {
            const Recorder::Seen& now = recorder.seen[i];
            SCOPED_TRACE("report " + std::to_string(i) + ": " + now.bar.text);
            EXPECT_LT(rank(now.phase), static_cast<std::ptrdiff_t>(order.size()));
            EXPECT_FALSE(now.bar.text.empty());
            EXPECT_LE(now.bar.per_mille, 1000);
            if (next_text < c.texts.size() && now.bar.text.rfind(c.texts[next_text], 0) == 0)
                ++next_text;
            if (i == 0)
                continue;
            const Recorder::Seen& before = recorder.seen[i - 1];
            EXPECT_GE(now.bar.per_mille, before.bar.per_mille);
            EXPECT_GE(rank(now.phase), rank(before.phase));
            if (now.report.kind != Report::step) {
                std::int64_t& last = last_done[now.report.kind];
                counts_went_back = counts_went_back || now.report.done < last;
                last = now.report.done;
            }
        }
        EXPECT_EQ(next_text, c.texts.size()) << "the texts that showed did not include them all, in order";
        EXPECT_EQ(recorder.seen.back().phase, order.back());
        // The run's own counts start again on each pass, and the bar still goes on.
        if (c.request.pdf) {
            EXPECT_TRUE(counts_went_back);
        }
        // By its end the bar has come through every phase but the last.
        EXPECT_GE(recorder.seen.back().bar.per_mille, app::phase_share(c.request, order.back()).from);
    }
}

}  // namespace
