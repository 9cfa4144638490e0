// preview.cpp: `xhr-preview INPUT.xlsx H S [RUNS [OUT.png]]` times what a window does for its preview:
// reading the top rows and drawing them (first preview), drawing again for another S from the kept
// rows (redraw), and the survey of the whole sheet that brings the summary. Prints key=value words
// with the median milliseconds of RUNS runs (default 5). With OUT.png it also writes the preview.
#include "app/window_logic.h"
#include "header_repeat/suggest.h"
#include "sheet_rows/sheet_rows.h"
#include "render/page_output.h"
#include "render/sheet_draw.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4 || argc > 6) {
        std::cerr << "usage: xhr-preview INPUT.xlsx H S [RUNS [OUT.png]]\n";
        return 2;
    }
    const std::string path = argv[1];
    const int runs = argc >= 5 ? std::max(1, std::atoi(argv[4])) : 5;
    app::Fields fields;
    fields.header_rows = argv[2];
    fields.rows_per_block = argv[3];
    fields.keep_format = true;
    try {
        // Opening the fonts happens once per window; it is timed on its own.
        const Clock::time_point fonts_start = Clock::now();
        render::FontLibrary fonts;
        fonts.faces(workbook::FontLook());
        const double fonts_ms = since(fonts_start);
        std::vector<double> first, redraw, survey;
        for (int run = 0; run < runs; ++run) {
            Clock::time_point start = Clock::now();
            const sheet_rows::SourceTop top = sheet_rows::read_top(path, std::nullopt, app::preview_source_rows);
            const app::PreviewResult drawn = app::draw_preview(top, fields, nullptr, fonts);
            // What a pane of 900 by 480 pixels shows first.
            if (drawn.layout)
                render::draw_part(*drawn.layout, fonts, 0, 0, 1, 900, 480);
            first.push_back(since(start));
            if (!drawn.layout) {
                std::cerr << "no preview: " << drawn.refusal << '\n';
                return 1;
            }
            if (argc == 6 && run == 0)
                render::write_png(*drawn.layout, fonts, argv[5]);
            app::Fields changed = fields;
            changed.rows_per_block = std::to_string(std::atoi(argv[3]) + 1);
            start = Clock::now();
            if (const app::PreviewResult again = app::draw_preview(top, changed, nullptr, fonts); again.layout)
                render::draw_part(*again.layout, fonts, 0, 0, 1, 900, 480);
            redraw.push_back(since(start));
            start = Clock::now();
            header_repeat::survey_sheet(path, std::nullopt);
            survey.push_back(since(start));
        }
        std::cout << "fonts_ms=" << fonts_ms << " first_ms=" << median(first) << " redraw_ms=" << median(redraw)
                  << " survey_ms=" << median(survey) << '\n';
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    return 0;
}
