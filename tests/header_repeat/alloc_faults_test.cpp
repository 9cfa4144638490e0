// alloc_faults_test.cpp: the generation with one allocation failing, for every allocation it makes in
// turn, on whichever thread. Each run must end in a complete output or in a refusal, never in a
// crash, a stray exception type, a partial file or a temporary left behind.
#include "header_repeat/generate.h"
#include "support/checks.h"
#include "support/memory_file_system.h"
#include "support/xlsx_builder.h"
#include "workbook/error.h"
#include "workbook/utf8_path.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>

namespace {

std::atomic<long> allocations_until_failure{-1};  // -1: never fail
std::atomic<long> allocations{0};

}  // namespace

// Replaced for this test program only.
void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (allocations_until_failure.load(std::memory_order_relaxed) >= 0 &&
        allocations_until_failure.fetch_sub(1, std::memory_order_relaxed) == 0)
        throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

std::string fixture_bytes()
{
    std::ifstream in(std::filesystem::path(XHR_TEST_DATA) / u8"工资表.xlsx", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(AllocationFaults, EveryFailedAllocationEndsCleanly)
{
    const std::string input_name = test_support::memory_path("d/工资表.xlsx");
    const auto input = workbook::path_from_utf8(input_name);
    const auto output = workbook::path_from_utf8(input_name + "修改后.xlsx");
    const std::string source = fixture_bytes();

    test_support::TempDir dir;
    // Every entry of an output held in memory, read back by libzip.
    auto entries_of = [&dir](const std::string& bytes) {
        const auto path = dir.path() / "out.xlsx";
        std::ofstream(path, std::ios::binary) << bytes;
        return test_support::read_zip(path);
    };

    // How many allocations one whole run makes, and what it writes.
    long total = 0;
    std::map<std::string, std::string> expected;
    {
        test_support::MemoryFileSystem files;
        files.files[input] = source;
        std::ostringstream log;
        allocations = 0;
        header_repeat::exe(input_name, 2, 1, log, {}, 1, files);
        total = allocations.load();
        expected = entries_of(files.files.at(output));
    }
    ASSERT_GT(total, 100);

    int refused = 0, out_of_memory = 0, completed = 0;
    for (long n = 0; n < total; ++n) {
        test_support::MemoryFileSystem files;
        files.files[input] = source;
        std::ostringstream log;
        std::string outcome;
        allocations_until_failure = n;
        try {
            header_repeat::exe(input_name, 2, 1, log, {}, 1, files);
            outcome = "ok";
        } catch (const workbook::Error& e) {
            outcome = std::string("error: ") + e.what();
        } catch (const std::bad_alloc&) {
            outcome = "bad_alloc";
        } catch (const std::exception& e) {
            outcome = std::string("other: ") + e.what();
        }
        allocations_until_failure = -1;
        SCOPED_TRACE("allocation " + std::to_string(n) + ": " + outcome);
        ASSERT_NE(outcome.substr(0, 6), "other:");
        EXPECT_EQ(files.open_temporaries, 0);
        EXPECT_EQ(files.files.at(input), source);
        if (outcome == "ok") {
            ++completed;
            ASSERT_EQ(files.files.count(output), 1u);
            EXPECT_EQ(entries_of(files.files.at(output)), expected);
        } else {
            outcome == "bad_alloc" ? ++out_of_memory : ++refused;
            EXPECT_EQ(files.files.count(output), 0u);
        }
    }
    // Nearly every allocation matters; the few that do not are retried or optional.
    EXPECT_GT(refused + out_of_memory, total / 2);
    std::cout << total << " allocations: " << out_of_memory << " out of memory, " << refused << " refused, "
              << completed << " completed\n";
}

}  // namespace
