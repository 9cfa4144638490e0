// cairo_owner.h: cairo contexts and surfaces that are destroyed on every way out of a scope, and
// the turn every thread takes to use cairo.
#pragma once

#include <cairo.h>

#include <memory>
#include <mutex>

namespace render {

struct CairoDestroy {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using CairoContext = std::unique_ptr<cairo_t, CairoDestroy>;
using CairoSurface = std::unique_ptr<cairo_surface_t, CairoDestroy>;

// cairo 1.16 keeps caches of scaled fonts shared by every thread that are not safe to use from two
// threads at once (an assertion in cairo_scaled_font_destroy ends the program). Whatever measures
// or draws text, or finishes a page, holds this for the time it does; a thread may take it again.
std::unique_lock<std::recursive_mutex> cairo_turn();

// Throws workbook::Error "<what>：内存不足。" or "<what>：程序内部出错（代码 N）。" unless `status` is
// success: cairo's own status text is English and speaks of its internals.
void check_cairo(cairo_status_t status, const char* what);

}  // namespace render
