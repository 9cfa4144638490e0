// fuzz_workbook.cpp: any bytes taken for an .xlsx file and put through the whole generation, in
// memory. A clear refusal (workbook::Error) is fine; a crash, a hang, a leak or any other exception
// is a bug.
#include "generate_in_memory.h"
#include "stored_zip.h"

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>

#ifdef XHR_LIBFUZZER
namespace {

// The entries of a zip held in memory, or nothing when it is not a readable zip.
std::vector<std::pair<std::string, std::string>> unzip(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::pair<std::string, std::string>> entries;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(data, size, 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    if (!archive) {
        if (source)
            zip_source_free(source);
        return entries;
    }
    const auto count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        zip_file_t* file = name ? zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0) : nullptr;
        if (!file) {
            entries.clear();
            break;
        }
        std::string bytes;
        char buffer[16384];
        zip_int64_t got;
        while ((got = zip_fread(file, buffer, sizeof buffer)) > 0 && bytes.size() < (4u << 20))
            bytes.append(buffer, static_cast<std::size_t>(got));
        zip_fclose(file);
        if (got < 0) {
            entries.clear();
            break;
        }
        entries.emplace_back(name, std::move(bytes));
    }
    zip_discard(archive);
    return entries;
}

}  // namespace

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

// Most mutations of a deflated zip only break its checksums. So, most of the time, one part is
// unpacked, mutated as text and packed again (stored), which reaches the parsers of every part;
// the rest of the time the zip's own bytes are mutated.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned int mutation_seed)
{
    std::minstd_rand random(mutation_seed);
    auto entries = random() % 4 == 0 ? decltype(unzip(data, size)){} : unzip(data, size);
    if (entries.empty())
        return LLVMFuzzerMutate(data, size, max_size);
    std::string& bytes = entries[random() % entries.size()].second;
    const std::size_t old_size = bytes.size();
    bytes.resize(old_size + 256);
    bytes.resize(LLVMFuzzerMutate(reinterpret_cast<std::uint8_t*>(bytes.data()), old_size, bytes.size()));
    const std::string packed = fuzz_support::stored_zip(entries);
    if (packed.size() > max_size)
        return LLVMFuzzerMutate(data, size, max_size);
    std::memcpy(data, packed.data(), packed.size());
    return packed.size();
}
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    test_support::MemoryFileSystem files;
    const std::filesystem::path input = "/in/book.xlsx";
    files.files[input] = std::string(reinterpret_cast<const char*>(data), size);
    generate_in_memory(files, input, size);
    return 0;
}
