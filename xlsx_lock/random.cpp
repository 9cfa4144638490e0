// random.cpp: the system's random source behind random_bytes().
#include "xlsx_lock/random.h"

#include "workbook/error.h"

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#else
#include <cerrno>
#include <sys/random.h>
#endif

#include <algorithm>
#include <limits>

namespace xlsx_lock {

namespace {

workbook::Error no_random()
{
    return workbook::Error("无法加密：系统没有提供随机数，请稍后重试。");
}

}  // namespace

#ifdef _WIN32

void random_bytes(unsigned char* out, std::size_t size)
{
    while (size > 0) {
        const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(size, std::numeric_limits<ULONG>::max()));
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
            throw no_random();
        out += chunk;
        size -= chunk;
    }
}

#else

void random_bytes(unsigned char* out, std::size_t size)
{
    while (size > 0) {
        // getrandom returns at most 32 MiB a call and may be cut short by a signal.
        const std::size_t chunk = std::min<std::size_t>(size, 1u << 20);
        const ssize_t got = getrandom(out, chunk, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw no_random();
        }
        out += got;
        size -= static_cast<std::size_t>(got);
    }
}

#endif

}  // namespace xlsx_lock
