// random_windows.cpp: qpdf's salts, keys and IVs from BCryptGenRandom on Windows.
// qpdf's own Windows source opens a CryptoAPI context for every request, and a slip asks for
// random bytes once per stream: locking a one-page slip took 89 ms under wine, 15 ms with this one.
#include "xlsx_lock/random.h"

#include <qpdf/QUtil.hh>
#include <qpdf/RandomDataProvider.hh>

namespace {

class SystemRandom : public RandomDataProvider {
public:
    // Throws workbook::Error, which lock_pdf passes on as it is.
    void provideRandomData(unsigned char* data, size_t len) override { xlsx_lock::random_bytes(data, len); }
};

SystemRandom system_random;

bool install()
{
    QUtil::setRandomDataProvider(&system_random);
    return true;
}

}  // namespace

// Set before main(), so before any thread locks a PDF. Nothing calls into this file: pdf_lock's
// link options name this symbol, or the linker would leave the file out of the static library's
// programs and qpdf keep its own source.
extern "C" const bool xhr_pdf_lock_system_random;
extern "C" const bool xhr_pdf_lock_system_random = install();
