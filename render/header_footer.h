// header_footer.h: the text of a printed page's header or footer, from the codes Excel stores:
// &L, &C and &R start the left, centre and right sections; &P the page number (&P+n, &P-n),
// &N the page count, &D the date, &T the time, &F the file's name, &A the sheet's, && an
// ampersand. Font, size, colour and picture codes are dropped: the text is drawn in the sheet's
// default font.
#pragma once

#include <string>
#include <string_view>

namespace render {

struct PageFields {
    long long page = 1, pages = 1;
    std::string date, time;  // as shown: "2026/12/19", "16:48"
    std::string file, sheet;
};

struct HeaderFooterText {
    std::string left, centre, right;  // each may hold line breaks
    bool empty() const { return left.empty() && centre.empty() && right.empty(); }
};

// The local time now in strftime's `format` ("%Y/%m/%d").
std::string now_text(const char* format);

// What the codes show on page 1 of 1 printed now: today's date and time, the file `file` (&F) and
// the sheet `sheet` (&A).
PageFields page_fields(const std::string& file, const std::string& sheet);

// Text before any section code goes to the centre, as Excel shows it.
HeaderFooterText expand_header_footer(std::string_view codes, const PageFields& fields);

// Whether `codes` show the page count, which is known only once every page is laid out.
bool shows_page_count(std::string_view codes);

}  // namespace render
