// agile.h: locks an .xlsx with a password the way Excel's "Encrypt with Password" does.
#pragma once

#include <string>
#include <string_view>

namespace xlsx_lock {

// The compound file that Excel, WPS and LibreOffice open only with `password`: the whole package
// (the .xlsx bytes, a zip) under agile encryption with AES-256-CBC, SHA-512, 100,000 spins and an
// HMAC over the encrypted bytes, with fresh random salts and key on every call. A small workbook
// takes 20 to 30 ms, nearly all of it the spins.
// Throws workbook::Error, in Chinese and never naming the password, when the password is not 1 to
// 255 printable ASCII characters, when the package is not a zip, when it is 4 GB or more, and
// when the system gives no random bytes. Key material is wiped before it returns or throws.
std::string lock_xlsx(std::string_view package, std::string_view password);

}  // namespace xlsx_lock
