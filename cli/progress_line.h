// progress_line.h: how far a batch run has come, as one line on the terminal rewritten in place,
// and the user's Ctrl-C handed to the run.
#pragma once

#include "header_repeat/progress.h"
#include "header_repeat/whole_number.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>

namespace cli {

// What the line calls the blocks of a run, and their unit: {"正在生成每人一份", "人"}.
struct BlockWords {
    const char* phase;
    const char* unit;
};

using header_repeat::grouped;

// "，还需约 8 秒", "，还需约 3 分钟"; empty when `seconds` is negative (no estimate yet).
std::string time_left_text(double seconds);

// The line while the source sheet is read: "正在读取：第 12,000 行，共 20,000 行". `total` is 0 when
// the sheet does not say how many rows it has; a `done` past it shows without one.
std::string rows_text(std::int64_t done, std::int64_t total, double seconds_left);

// The line while blocks are finished: "正在生成每人一份：1,234 / 20,000 人，还需约 8 秒".
std::string blocks_text(const BlockWords& words, std::int64_t done, std::int64_t total, double seconds_left);

// How many columns a terminal gives `text` (UTF-8): one for ASCII, two for anything else, which in
// our own texts is always Chinese or full-width punctuation.
std::size_t columns(const std::string& text);

// The run's Progress: stops the run once `stop` answers true, and when given a stream to draw on,
// keeps one line there telling the phase, the counts and the time left, at most ten times a second.
class ProgressLine : public header_repeat::Progress {
public:
    using Clock = std::chrono::steady_clock;
    // `line` is where the line is drawn (nullptr: nowhere); `log` is the stream whose pending text
    // goes out before each drawing, so that on one terminal the two never mix. `stop` must be safe
    // to call from any thread. `blocks_first` says the run begins by finishing blocks (the split;
    // the new sheet's PDF, drawn before its workbook is written), whose rows are no phase of their own.
    ProgressLine(std::ostream* line, std::ostream& log, BlockWords words, bool blocks_first, bool (*stop)());
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void rows_read(std::int64_t done, std::int64_t total) override;
    void blocks_done(std::int64_t done, std::int64_t total) override;
    // A PDF drawn in more than one pass says which one, "正在生成 PDF（第 2/3 遍）：300 / 2,500 块", and
    // its time left counts the passes still to come.
    void step_started(header_repeat::Step step, int pass, int passes) override;
    bool cancelled() override { return stop_(); }

    // Wipes the line, leaving the cursor where it began. Nothing when no line shows.
    void clear();

private:
    // Where a phase began, to tell its pace, and how far it has come.
    struct Pace {
        bool started = false;
        Clock::time_point since;
        std::int64_t done_since = 0;
        std::int64_t done = 0;
        bool end_shown = false;
    };

    // Seconds until the phase reaches `total` at its pace so far, and goes through `later` more;
    // -1 until a second has passed, and once it is there.
    static double seconds_left(const Pace& pace, Clock::time_point now, std::int64_t total, std::int64_t later = 0);
    // Notes the report in `pace` and says whether to draw it.
    bool due(Pace& pace, Clock::time_point now, std::int64_t done, std::int64_t total);
    void draw(const std::string& text, Clock::time_point now);
    void wipe();

    std::ostream* line_;
    std::ostream& log_;
    BlockWords words_;
    bool (*stop_)();
    std::mutex mutex_;
    Clock::time_point last_drawn_;
    std::size_t shown_columns_ = 0;
    bool blocks_under_way_;
    Pace rows_pace_;
    Pace blocks_pace_;
    std::string pass_text_;   // "（第 2/3 遍）" while a PDF is drawn in passes
    int passes_after_ = 0;    // the passes still to come after this one
};

// A stream buffer that hands everything to `target` and wipes `line` first: put under std::cout,
// the diagnostic lines never land on top of the progress line.
class LineClearingBuffer : public std::streambuf {
public:
    LineClearingBuffer(std::streambuf& target, ProgressLine& line) : target_(target), line_(line) {}

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize size) override;
    int sync() override;

private:
    std::streambuf& target_;
    ProgressLine& line_;
};

}  // namespace cli
