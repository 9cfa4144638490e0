// progress_line.cpp: the batch run's progress line and its Ctrl-C.
#include "cli/progress_line.h"

#include <algorithm>
#include <cmath>

namespace cli {

namespace {

// A terminal redrawn more often only flickers, and the numbers could not be read anyway.
constexpr auto redraw_interval = std::chrono::milliseconds(100);
// Before this, the pace is mostly the time the run took to start.
constexpr auto pace_settles = std::chrono::seconds(1);

}  // namespace

std::string time_left_text(double seconds)
{
    if (seconds < 0)
        return {};
    // Rounded up, so that the last seconds never read as "0 秒".
    const auto whole = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(seconds)));
    if (whole < 60)
        return "，还需约 " + std::to_string(whole) + " 秒";
    return "，还需约 " + grouped((whole + 59) / 60) + " 分钟";
}

std::string rows_text(std::int64_t done, std::int64_t total, double seconds_left)
{
    std::string text = "正在读取：第 " + grouped(done) + " 行";
    if (total > 0 && done <= total)
        text += "，共 " + grouped(total) + " 行" + time_left_text(seconds_left);
    return text;
}

std::string blocks_text(const BlockWords& words, std::int64_t done, std::int64_t total, double seconds_left)
{
    std::string text = std::string(words.phase) + "：" + grouped(done);
    if (total > 0)
        text += " / " + grouped(total);
    return text + " " + words.unit + time_left_text(seconds_left);
}

std::size_t columns(const std::string& text)
{
    std::size_t count = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80)
            ++count;
        else if ((byte & 0xC0) != 0x80)  // the lead byte of a character: continuations add nothing
            count += 2;
    }
    return count;
}

ProgressLine::ProgressLine(std::ostream* line, std::ostream& log, BlockWords words, bool blocks_first, bool (*stop)())
    : line_(line), log_(log), words_(words), stop_(stop), last_drawn_(Clock::now()), blocks_under_way_(blocks_first)
{
}

void ProgressLine::rows_read(std::int64_t done, std::int64_t total)
{
    if (!line_)
        return;
    const std::lock_guard lock(mutex_);
    // While blocks are finished their rows are reported alongside, each just before its block;
    // the blocks say more.
    if (blocks_under_way_)
        return;
    const Clock::time_point now = Clock::now();
    if (due(rows_pace_, now, done, total))
        draw(rows_text(done, total, seconds_left(rows_pace_, now, total)), now);
}

void ProgressLine::blocks_done(std::int64_t done, std::int64_t total)
{
    if (!line_)
        return;
    const std::lock_guard lock(mutex_);
    blocks_under_way_ = total <= 0 || done < total;
    // A read after the blocks (the workbook written after its PDF) is a pass of its own, with
    // its own pace.
    rows_pace_ = Pace();
    const Clock::time_point now = Clock::now();
    if (due(blocks_pace_, now, done, total)) {
        const std::string phase = words_.phase + pass_text_;
        draw(blocks_text({phase.c_str(), words_.unit}, done, total,
                         seconds_left(blocks_pace_, now, total, std::int64_t{passes_after_} * total)),
             now);
    }
}

void ProgressLine::step_started(header_repeat::Step step, int pass, int passes)
{
    if (!line_ || step != header_repeat::Step::pdf)
        return;
    const std::lock_guard lock(mutex_);
    pass_text_ = passes > 1 ? "（第 " + std::to_string(pass) + "/" + std::to_string(passes) + " 遍）" : std::string();
    passes_after_ = std::max(0, passes - pass);
    // Each pass counts its blocks from the first again, at a pace of its own.
    blocks_pace_ = Pace();
    blocks_under_way_ = true;
}

void ProgressLine::clear()
{
    const std::lock_guard lock(mutex_);
    wipe();
}

double ProgressLine::seconds_left(const Pace& pace, Clock::time_point now, std::int64_t total, std::int64_t later)
{
    const auto elapsed = now - pace.since;
    if (elapsed < pace_settles || pace.done <= pace.done_since || total <= 0 || pace.done >= total)
        return -1;
    const double seconds = std::chrono::duration<double>(elapsed).count();
    return seconds * static_cast<double>(total - pace.done + later) / static_cast<double>(pace.done - pace.done_since);
}

bool ProgressLine::due(Pace& pace, Clock::time_point now, std::int64_t done, std::int64_t total)
{
    if (!pace.started) {
        pace.started = true;
        pace.since = now;
        pace.done_since = done;
    }
    pace.done = done;
    // The last count of a phase shows even if it comes soon after the one before: what follows
    // (writing the files) may report nothing for a while, and an earlier count would stand there.
    if (total > 0 && done == total && !pace.end_shown) {
        pace.end_shown = true;
        return true;
    }
    return now - last_drawn_ >= redraw_interval;
}

void ProgressLine::draw(const std::string& text, Clock::time_point now)
{
    log_.flush();
    const std::size_t width = columns(text);
    // A shorter text leaves the end of the longer one behind unless it is painted over.
    const std::size_t padding = shown_columns_ > width ? shown_columns_ - width : 0;
    *line_ << ('\r' + text + std::string(padding, ' ')) << std::flush;
    shown_columns_ = width;
    last_drawn_ = now;
}

void ProgressLine::wipe()
{
    if (shown_columns_ == 0)
        return;
    *line_ << ('\r' + std::string(shown_columns_, ' ') + '\r') << std::flush;
    shown_columns_ = 0;
}

LineClearingBuffer::int_type LineClearingBuffer::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    line_.clear();
    return target_.sputc(traits_type::to_char_type(c));
}

std::streamsize LineClearingBuffer::xsputn(const char* data, std::streamsize size)
{
    line_.clear();
    return target_.sputn(data, size);
}

int LineClearingBuffer::sync()
{
    return target_.pubsync();
}

}  // namespace cli
