// cell_looks.h: how each cell format of a workbook looks (font, fill, borders, alignment, number
// format), with every colour resolved to ARGB, for drawing cells as Excel shows them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace workbook {

class Package;

// 0xAARRGGBB, alpha FF = opaque.
using Argb = std::uint32_t;

enum class BorderStyle : std::uint8_t {
    none, thin, medium, dashed, dotted, thick, double_line, hair, medium_dashed, dash_dot, medium_dash_dot,
    dash_dot_dot, medium_dash_dot_dot, slant_dash_dot
};

struct BorderLine {
    BorderStyle style = BorderStyle::none;
    Argb colour = 0xFF000000;
    bool operator==(const BorderLine&) const = default;
};

enum class Underline : std::uint8_t { none, single, double_line, single_accounting, double_accounting };

struct FontLook {
    std::string name = "Calibri";
    double size = 11;  // points
    bool bold = false, italic = false, strike = false;
    Underline underline = Underline::none;
    Argb colour = 0xFF000000;
    bool operator==(const FontLook&) const = default;
};

// patternFill: `pattern` is the patternType text ("solid", "gray125", "darkGrid", ...), empty for none.
// foreground = fgColor, background = bgColor, resolved; a solid fill shows its foreground.
struct FillLook {
    std::string pattern;
    Argb foreground = 0xFF000000;
    Argb background = 0xFFFFFFFF;
    bool operator==(const FillLook&) const = default;
};

enum class HorizontalAlign : std::uint8_t { general, left, centre, right, fill, justify, centre_across, distributed };
enum class VerticalAlign : std::uint8_t { bottom, top, centre, justify, distributed };

struct AlignmentLook {
    HorizontalAlign horizontal = HorizontalAlign::general;
    VerticalAlign vertical = VerticalAlign::bottom;
    bool wrap = false, shrink = false;
    int indent = 0;    // levels, as Excel's indent buttons count them
    int rotation = 0;  // 0-90 degrees upwards, 91-180 downwards (90 less), 255 letters stacked vertically
    bool operator==(const AlignmentLook&) const = default;
};

// A colour as a file names it (<color rgb, theme, indexed, tint>), before the workbook's palette and
// theme say which it is.
struct ColourName {
    enum class Kind : std::uint8_t { automatic, rgb, theme, indexed };
    Kind kind = Kind::automatic;
    std::uint32_t value = 0;  // ARGB for rgb, else the number
    double tint = 0;
    bool operator==(const ColourName&) const = default;
};

// A colour element's attributes as they are written, empty when absent: auto, rgb, theme,
// indexed, tint. An rgb value that is no colour names none.
ColourName colour_name(std::string_view automatic, std::string_view rgb, std::string_view theme,
                       std::string_view indexed, std::string_view tint);

// The colours a workbook names by number: its indexed palette and its theme's scheme.
class Palette {
public:
    // Excel's default palette and Office's default scheme.
    Palette();
    Palette(const std::array<Argb, 64>& indexed, const std::array<Argb, 12>& theme) : indexed_(indexed), theme_(theme) {}
    // The colour `name` stands for; `automatic` is what the context shows for an automatic colour
    // and for one past the palette or the scheme.
    Argb resolve(const ColourName& name, Argb automatic) const;

private:
    std::array<Argb, 64> indexed_;
    std::array<Argb, 12> theme_;
};

struct CellLook {
    std::string number_format = "General";  // the format code; built-in ids resolved through a callback
    int number_format_id = 0;
    FontLook font;
    FillLook fill;
    BorderLine left, right, top, bottom;
    AlignmentLook alignment;
    bool operator==(const CellLook&) const = default;
};

class CellLooks {
public:
    // `styles_part` / `theme_part` empty when the workbook has none: then every index looks like
    // Excel's default (Calibri 11, no fill, no borders, General), and themed colours come from
    // Office's default scheme. `builtin_code` maps a numFmtId that has no <numFmt> element to its
    // code ("" = General). Throws Error when the styles part is present but not XML; odd values
    // inside it, and a theme part that cannot be read, give defaults instead.
    CellLooks(const Package& package, const std::string& styles_part, const std::string& theme_part,
              std::function<std::string(int)> builtin_code);

    // The look of cell format `index`; an index past the end gives the look of index 0.
    const CellLook& look(std::uint32_t index) const;
    // The workbook's default font: the font of the "Normal" cell style (cellStyleXfs[0]'s font),
    // else fonts[0]; column widths are counted in its digits.
    const FontLook& default_font() const { return default_font_; }
    // How many looks there are: the cell formats the file defines, and at least the default one.
    std::size_t size() const { return looks_.size(); }
    // The workbook's palette and theme, for colours named outside the style sheet (rich text).
    const Palette& palette() const { return palette_; }

private:
    std::vector<CellLook> looks_;
    FontLook default_font_;
    Palette palette_;
};

}  // namespace workbook
