// header_footer.cpp: Excel's header and footer codes, read one ampersand at a time.
#include "render/header_footer.h"

#include <cctype>
#include <ctime>

namespace render {
namespace {

// The cast matters: a byte of UTF-8 Chinese text can be a negative char, which std::isdigit does
// not accept.
bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

std::string now_text(const char* format)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char text[64];
    // strftime returns the length written, which sizes the string; it returns 0 when the result
    // and its terminator exceed 64 bytes, giving an empty string.
    return std::string(text, std::strftime(text, sizeof text, format, &local));
}

PageFields page_fields(const std::string& file, const std::string& sheet)
{
    // page and pages keep their default of 1.
    PageFields fields;
    fields.date = now_text("%Y/%m/%d");
    fields.time = now_text("%H:%M");
    fields.file = file;
    fields.sheet = sheet;
    return fields;
}

HeaderFooterText expand_header_footer(std::string_view codes, const PageFields& fields)
{
    HeaderFooterText out;
    // Points into out, so a section code only redirects what follows; a repeated &L appends to the
    // left text already there.
    std::string* section = &out.centre;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        // An ampersand that ends the codes has nothing to introduce and is kept as text.
        if (codes[i] != '&' || i + 1 == codes.size()) {
            section->push_back(codes[i]);
            continue;
        }
        const char code = codes[++i];
        switch (code) {
        case '&': section->push_back('&'); break;
        case 'L': section = &out.left; break;
        case 'C': section = &out.centre; break;
        case 'R': section = &out.right; break;
        case 'P': {
            long long page = fields.page;
            // &P+3 and &P-1 count from another first page.
            if (i + 2 < codes.size() && (codes[i + 1] == '+' || codes[i + 1] == '-') && is_digit(codes[i + 2])) {
                const bool minus = codes[++i] == '-';
                long long offset = 0;
                // The bound is tested before each digit is added, so offset stays below
                // 10,000,000,000 and cannot overflow.
                while (i + 1 < codes.size() && is_digit(codes[i + 1]) && offset < 1'000'000'000)
                    offset = offset * 10 + (codes[++i] - '0');
                page += minus ? -offset : offset;
            }
            section->append(std::to_string(page));
            break;
        }
        case 'N': section->append(std::to_string(fields.pages)); break;
        case 'D': section->append(fields.date); break;
        case 'T': section->append(fields.time); break;
        case 'F': section->append(fields.file); break;
        case 'A': section->append(fields.sheet); break;
        case '"':  // &"font,style"
            while (i + 1 < codes.size() && codes[i + 1] != '"')
                ++i;
            // Steps onto the closing quote, which the outer loop then passes; without one, the
            // rest of the codes is swallowed.
            ++i;
            break;
        case 'K':  // &Krrggbb, or &KttSnnn for a theme colour
            // Takes at most six characters, so in "&KFF0000Total" the colour goes and "Total"
            // stays.
            for (int n = 0; n < 6 && i + 1 < codes.size() && (is_hex(codes[i + 1]) || codes[i + 1] == '+' || codes[i + 1] == '-'); ++n)
                ++i;
            break;
        default:
            if (is_digit(code)) {  // &12: a font size
                while (i + 1 < codes.size() && is_digit(codes[i + 1]))
                    ++i;
            }
            // &B, &I, &U, &E, &S, &X, &Y, &G, &Z and anything unknown: no text of their own.
            break;
        }
    }
    return out;
}

bool shows_page_count(std::string_view codes)
{
    for (std::size_t i = 0; i + 1 < codes.size(); ++i)
        if (codes[i] == '&') {
            if (codes[i + 1] == 'N')
                return true;
            // Skips the character after the ampersand, so "&&N", a literal "&N", is not taken for
            // the page count.
            ++i;
        }
    return false;
}

}  // namespace render
