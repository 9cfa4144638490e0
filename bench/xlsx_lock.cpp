// xlsx_lock.cpp: `xhr-xlsx-lock INPUT.xlsx [RUNS]` times locking one person's workbook with a
// password, read once into memory: prints key=value words with the median and the fastest
// milliseconds of RUNS runs (default 20) and the locked size.
#include "xlsx_lock/agile.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: xhr-xlsx-lock INPUT.xlsx [RUNS]\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string package((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    std::vector<double> times;
    std::size_t locked_size = 0;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        locked_size = xlsx_lock::lock_xlsx(package, "Zhang Wei 7001!").size();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    std::cout << "input_bytes=" << package.size() << " locked_bytes=" << locked_size << " runs=" << runs
              << " median_ms=" << times[times.size() / 2] << " fastest_ms=" << times.front() << '\n';
    return 0;
}
