// lock.h: a person's PDF locked with that person's own password, so that only they can open it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pdf_lock {

// The longest password a PDF's AES-256 lock keeps whole: a longer one is cut to 127 bytes by every
// reader, which would then open the file with its first 127 characters as well.
constexpr std::size_t max_password_length = 127;

// Whether `password` can lock a PDF: 1 to max_password_length printable ASCII characters (space
// included). Readers turn other characters into bytes in different ways, so a password with them
// might open in one reader and not in another.
bool is_valid_password(std::string_view password);

// `pdf` (a whole PDF, as cairo writes it) locked with AES-256 (PDF 2.0's R6 encryption):
// `user_password` opens it; a random owner password of its own, never kept and never equal to
// `user_password`, holds the permissions. Whoever opens it may print it (high quality) and read it
// aloud (extraction for accessibility); copying its text, editing it, adding notes or filling forms
// and assembling pages are refused. Objects and streams stay as they were in `pdf`, only
// encrypted; no linearization. Each call gives different bytes (random salts).
// Throws workbook::Error, in Chinese and without the password, for a password that
// is_valid_password() refuses, and for a `pdf` that cannot be read whole (damaged, truncated, not a
// PDF). Writes nothing to stdout or stderr. Safe to call from several threads at once.
std::string lock_pdf(std::string_view pdf, std::string_view user_password);

}  // namespace pdf_lock
