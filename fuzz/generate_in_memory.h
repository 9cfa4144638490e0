// generate_in_memory.h: the generation as both fuzz targets run it.
#pragma once

#include "check_output.h"
#include "header_repeat/generate.h"
#include "support/memory_file_system.h"
#include "workbook/error.h"

#include <cstddef>
#include <sstream>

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
    std::ostringstream log;
    std::filesystem::path output;
    try {
        output = header_repeat::exe(input.string(), header_rows, rows_per_block, log, options, 1, files);
    } catch (const workbook::Error&) {
        return;
    }
    fuzz_support::check_output(files.files.at(input), files.files.at(output));
}
