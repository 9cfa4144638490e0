// random.h: bytes from the operating system's cryptographic random source, for salts and keys.
#pragma once

#include <cstddef>

namespace xlsx_lock {

// Fills out[0..size) with bytes from the system's CSPRNG (getrandom on Linux, BCryptGenRandom on
// Windows). Throws workbook::Error when the system gives none; never returns fewer bytes.
void random_bytes(unsigned char* out, std::size_t size);

}  // namespace xlsx_lock
