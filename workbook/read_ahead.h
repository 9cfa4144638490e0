// read_ahead.h: one thread fills buffers while another uses them, so inflating a large part and
// parsing it overlap.
#pragma once

#include <cstddef>
#include <functional>

namespace workbook {

// Runs `produce` on a thread of its own, at most `slots` chunks of `chunk_bytes` ahead of `consume`,
// which runs on the calling thread and sees the chunks in the order produced. `produce` fills the
// buffer it is given and returns how many bytes it put there, 0 at the end. An exception from either
// side stops both and is thrown again here, once the other thread has finished.
void read_ahead(std::size_t chunk_bytes, std::size_t slots, const std::function<std::size_t(char*)>& produce,
                const std::function<void(const char*, std::size_t)>& consume);

}  // namespace workbook
