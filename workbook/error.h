// error.h: the one exception type whose message a user may see.
#pragma once

#include <stdexcept>

namespace workbook {

// what() is a complete sentence in Simplified Chinese, UTF-8, naming the file where there is one.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace workbook
