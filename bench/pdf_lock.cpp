// pdf_lock.cpp: `xhr-pdf-lock SLIP.pdf [RUNS]` times locking one person's PDF (a slip the split
// wrote) with a password, RUNS times (default 200) after one warm-up lock. Prints key=value words:
// the median and the mean milliseconds of one lock, and the sizes before and after.
#include "pdf_lock/lock.h"
#include "workbook/error.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <numeric>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: xhr-pdf-lock SLIP.pdf [RUNS]\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string pdf((std::istreambuf_iterator<char>(in)), {});
    const int runs = argc == 3 ? std::max(1, std::atoi(argv[2])) : 200;
    try {
        std::size_t locked_size = pdf_lock::lock_pdf(pdf, "bench-password-1").size();
        std::vector<double> times;
        for (int i = 0; i < runs; ++i) {
            const auto start = std::chrono::steady_clock::now();
            locked_size = pdf_lock::lock_pdf(pdf, "bench-password-" + std::to_string(i)).size();
            times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        const double mean = std::accumulate(times.begin(), times.end(), 0.0) / runs;
        std::sort(times.begin(), times.end());
        std::cout << "lock_ms_median=" << times[times.size() / 2] << " lock_ms_mean=" << mean << " runs=" << runs
                  << " bytes_in=" << pdf.size() << " bytes_out=" << locked_size << "\n";
    } catch (const workbook::Error& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}
