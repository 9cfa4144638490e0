// fuzz_workbook.cpp: any bytes taken for an .xlsx file and put through the whole generation, in
// memory. A clear refusal (workbook::Error) is fine; a crash, a hang, a leak or any other exception
// is a bug.
#include "header_repeat/generate.h"
#include "support/memory_file_system.h"
#include "workbook/error.h"

#include <cstddef>
#include <cstdint>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    test_support::MemoryFileSystem files;
    const std::filesystem::path input = "/in/book.xlsx";
    files.files[input] = std::string(reinterpret_cast<const char*>(data), size);
    // The layout comes from the length so that the input's bytes stay a plain zip for the
    // mutator, and still every input is tried with a different header and block size.
    const int header_rows = static_cast<int>(size % 3);
    const int rows_per_block = 1 + static_cast<int>(size / 3 % 4);
    std::ostringstream log;
    try {
        header_repeat::exe(input.string(), header_rows, rows_per_block, log, 1, files);
    } catch (const workbook::Error&) {
    }
    return 0;
}
