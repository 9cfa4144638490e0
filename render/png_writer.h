// png_writer.h: cairo's pixels as a PNG file, written by us because libpng's filter search and its
// default compression cost thirty times the drawing of a slip.
#pragma once

#include "render/sheet_draw.h"

#include <string>

namespace render {

// The PNG of `image` (cairo's ARGB32: premultiplied, native byte order): 8-bit grey when every
// pixel has R = G = B, else 8-bit RGB, each with an alpha channel only when some pixel is not
// opaque; `pixels_per_inch` in its pHYs chunk (none when not positive). Rows are unfiltered and
// compressed fast, which suits the flat areas of a sheet. The same image gives the same bytes;
// the image is read in place, without a second copy. Throws workbook::Error when memory runs out.
std::string encode_png(const Image& image, double pixels_per_inch);

}  // namespace render
