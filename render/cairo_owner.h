// cairo_owner.h: cairo contexts and surfaces that are destroyed on every way out of a scope.
#pragma once

#include <cairo.h>

#include <memory>

namespace render {

struct CairoDestroy {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using CairoContext = std::unique_ptr<cairo_t, CairoDestroy>;
using CairoSurface = std::unique_ptr<cairo_surface_t, CairoDestroy>;

}  // namespace render
