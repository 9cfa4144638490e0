// address.cpp: whether a text can be a mailbox address, checked before a message is written.
#include "mail/message.h"

namespace mail {
namespace {

bool is_alnum(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A dot-atom's characters; quoted local parts are left out, as no clerk's list holds one and they
// would need quoting in the header.
bool is_local_char(char c)
{
    return is_alnum(c) || std::string_view("!#$%&'*+-/=?^_`{|}~.").find(c) != std::string_view::npos;
}

bool plausible_label(std::string_view label)
{
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label)
        if (!is_alnum(c) && c != '-') return false;
    return true;
}

}  // namespace

bool plausible_address(std::string_view address)
{
    std::size_t at = address.find('@');
    if (address.size() > 254 || at == std::string_view::npos || address.find('@', at + 1) != std::string_view::npos)
        return false;
    std::string_view local = address.substr(0, at);
    std::string_view domain = address.substr(at + 1);
    if (local.empty() || local.size() > 64 || local.front() == '.' || local.back() == '.' ||
        local.find("..") != std::string_view::npos)
        return false;
    for (char c : local)
        if (!is_local_char(c)) return false;
    if (domain.find('.') == std::string_view::npos) return false;
    for (std::size_t start = 0;;) {
        std::size_t dot = domain.find('.', start);
        if (!plausible_label(domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start)))
            return false;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return true;
}

}  // namespace mail
