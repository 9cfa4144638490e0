// fuzz_workbook.cpp: any bytes taken for an .xlsx file and put through the whole generation, in
// memory. A clear refusal (workbook::Error) is fine; a crash, a hang, a leak or any other exception
// is a bug.
#include "generate_in_memory.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    test_support::MemoryFileSystem files;
    const std::filesystem::path input = "/in/book.xlsx";
    files.files[input] = std::string(reinterpret_cast<const char*>(data), size);
    generate_in_memory(files, input, size);
    return 0;
}
