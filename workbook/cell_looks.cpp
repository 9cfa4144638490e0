// cell_looks.cpp: reads the fonts, fills, borders, alignments and number formats the cell formats
// point at, and resolves every palette, theme and tinted colour to plain ARGB.
#include "cell_looks.h"

#include "error.h"
#include "package.h"
#include "xml_util.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

namespace workbook {

namespace {

constexpr Argb black = 0xFF000000;
constexpr Argb white = 0xFFFFFFFF;

// The colours behind indexed="0".."63" when the workbook does not bring its own palette.
constexpr std::array<Argb, 64> default_palette = {
    0xFF000000, 0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFFFF00FF, 0xFF00FFFF,
    0xFF000000, 0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFFFF00FF, 0xFF00FFFF,
    0xFF800000, 0xFF008000, 0xFF000080, 0xFF808000, 0xFF800080, 0xFF008080, 0xFFC0C0C0, 0xFF808080,
    0xFF9999FF, 0xFF993366, 0xFFFFFFCC, 0xFFCCFFFF, 0xFF660066, 0xFFFF8080, 0xFF0066CC, 0xFFCCCCFF,
    0xFF000080, 0xFFFF00FF, 0xFFFFFF00, 0xFF00FFFF, 0xFF800080, 0xFF800000, 0xFF008080, 0xFF0000FF,
    0xFF00CCFF, 0xFFCCFFFF, 0xFFCCFFCC, 0xFFFFFF99, 0xFF99CCFF, 0xFFFF99CC, 0xFFCC99FF, 0xFFFFCC99,
    0xFF3366FF, 0xFF33CCCC, 0xFF99CC00, 0xFFFFCC00, 0xFFFF9900, 0xFFFF6600, 0xFF666699, 0xFF969696,
    0xFF003366, 0xFF339966, 0xFF003300, 0xFF333300, 0xFF993300, 0xFF993366, 0xFF333399, 0xFF333333,
};
// Past the palette, two more indices name the system's window text and window colours.
constexpr unsigned system_foreground = 64;
constexpr unsigned system_background = 65;

// theme="n" counts the scheme's colours in this order. The theme part lists dk1 before lt1 and
// dk2 before lt2, but Excel numbers each light colour before its dark one.
constexpr std::array<std::string_view, 12> theme_slots = {
    "lt1", "dk1", "lt2", "dk2", "accent1", "accent2", "accent3", "accent4", "accent5", "accent6", "hlink", "folHlink",
};
// Office's scheme since 2013, for a workbook without a theme part.
constexpr std::array<Argb, 12> default_theme = {
    0xFFFFFFFF, 0xFF000000, 0xFFE7E6E6, 0xFF44546A, 0xFF4472C4, 0xFFED7D31,
    0xFFA5A5A5, 0xFFFFC000, 0xFF5B9BD5, 0xFF70AD47, 0xFF0563C1, 0xFF954F72,
};

// The whole text as a number, or nothing: a value with trailing junk is as odd as no value.
// from_chars, unlike strtod, does not follow the C locale, which a Qt program sets from the user's.
template <typename T>
std::optional<T> number(std::string_view text)
{
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::size_t index_attribute(const pugi::xml_node& node, const char* name)
{
    return number<std::size_t>(node.attribute(name).value()).value_or(0);
}

// "FF4472C4" or "4472C4". Excel draws cell colours opaque whatever the alpha byte says, and some
// writers (openpyxl among them) put 00 there, so the alpha is always made opaque.
std::optional<Argb> hex_colour(std::string_view text)
{
    if (text.size() != 6 && text.size() != 8)
        return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value | black;
}

double hue_to_channel(double m1, double m2, double hue)
{
    hue -= std::floor(hue);
    if (hue < 1.0 / 6)
        return m1 + (m2 - m1) * hue * 6;
    if (hue < 0.5)
        return m2;
    if (hue < 2.0 / 3)
        return m1 + (m2 - m1) * (2.0 / 3 - hue) * 6;
    return m1;
}

// Excel lightens or darkens a colour by its tint in HLS space, keeping hue and saturation:
// a negative tint scales the lightness towards 0, a positive one moves it towards 1 by that share.
// Excel works in whole HLS steps, so its result may differ from this one by 1 in a channel.
Argb apply_tint(Argb colour, double tint)
{
    const double r = ((colour >> 16) & 0xFF) / 255.0, g = ((colour >> 8) & 0xFF) / 255.0, b = (colour & 0xFF) / 255.0;
    const double high = std::max({r, g, b}), low = std::min({r, g, b});
    double lightness = (high + low) / 2;
    double hue = 0, saturation = 0;
    if (high > low) {
        const double range = high - low;
        saturation = lightness <= 0.5 ? range / (high + low) : range / (2 - high - low);
        if (high == r)
            hue = (g - b) / range;
        else if (high == g)
            hue = 2 + (b - r) / range;
        else
            hue = 4 + (r - g) / range;
        hue /= 6;
    }
    lightness = tint < 0 ? lightness * (1 + tint) : lightness * (1 - tint) + tint;
    const double m2 = lightness <= 0.5 ? lightness * (1 + saturation) : lightness + saturation - lightness * saturation;
    const double m1 = 2 * lightness - m2;
    auto channel = [](double v) { return static_cast<Argb>(std::clamp(std::lround(v * 255), 0L, 255L)); };
    const double channels[3] = {hue_to_channel(m1, m2, hue + 1.0 / 3), hue_to_channel(m1, m2, hue),
                                hue_to_channel(m1, m2, hue - 1.0 / 3)};
    return black | channel(channels[0]) << 16 | channel(channels[1]) << 8 | channel(channels[2]);
}

// The theme's colours in Excel's numbering; the default scheme where the part is missing or unreadable,
// since it only changes colours and the cells are readable without it.
std::array<Argb, 12> theme_colours(const Package& package, const std::string& theme_part)
{
    std::array<Argb, 12> colours = default_theme;
    if (theme_part.empty() || !package.has_part(theme_part))
        return colours;
    pugi::xml_document doc;
    try {
        const std::string bytes = package.read_part(theme_part);
        if (!doc.load_buffer(bytes.data(), bytes.size()))
            return colours;
    } catch (const Error&) {
        return colours;
    }
    const auto scheme = child_named(child_named(doc.document_element(), "themeElements"), "clrScheme");
    for (std::size_t i = 0; i < theme_slots.size(); ++i) {
        const auto slot = child_named(scheme, theme_slots[i]);
        // A system colour carries the value it had when saved; that is what other machines show.
        const auto given = child_named(slot, "srgbClr") ? child_named(slot, "srgbClr").attribute("val")
                                                        : child_named(slot, "sysClr").attribute("lastClr");
        if (const auto colour = hex_colour(given.value()))
            colours[i] = *colour;
    }
    return colours;
}

// The indexed colours of a style sheet over the default palette, and the theme's colours.
Palette read_palette(const pugi::xml_node& style_sheet, const std::array<Argb, 12>& theme)
{
    // A workbook's own palette replaces the default entry by entry, from index 0.
    std::array<Argb, 64> indexed = default_palette;
    const auto list = child_named(child_named(style_sheet, "colors"), "indexedColors");
    std::size_t i = 0;
    for (auto entry : element_children(list)) {
        if (!is_named(entry, "rgbColor") || i >= indexed.size())
            continue;
        if (const auto colour = hex_colour(entry.attribute("rgb").value()))
            indexed[i] = *colour;
        ++i;
    }
    return Palette(indexed, theme);
}

// The colour `node` names, as Palette::resolve says; black text and lines, a white pattern
// background for a colour that is absent.
class ColourReader {
public:
    explicit ColourReader(Palette palette) : palette_(palette) {}
    Argb resolve(const pugi::xml_node& node, Argb automatic) const
    {
        if (!node)
            return automatic;
        return palette_.resolve(colour_name(node.attribute("auto").value(), node.attribute("rgb").value(),
                                            node.attribute("theme").value(), node.attribute("indexed").value(),
                                            node.attribute("tint").value()),
                                automatic);
    }

private:
    Palette palette_;
};

template <typename E, std::size_t N>
E named(std::string_view text, const std::array<std::pair<std::string_view, E>, N>& names, E fallback)
{
    for (const auto& [name, value] : names)
        if (name == text)
            return value;
    return fallback;
}

// <b/>, <i/>, <strike/>: on unless val says "0" or "false".
bool switched_on(const pugi::xml_node& node)
{
    const std::string_view val = node.attribute("val").value();
    return val != "0" && val != "false";
}

constexpr std::array<std::pair<std::string_view, Underline>, 5> underline_names = {{
    {"single", Underline::single}, {"double", Underline::double_line},
    {"singleAccounting", Underline::single_accounting}, {"doubleAccounting", Underline::double_accounting},
    {"none", Underline::none},
}};

FontLook read_font(const pugi::xml_node& font, const ColourReader& palette)
{
    FontLook look;
    for (auto child : font.children()) {
        if (child.type() != pugi::node_element)
            continue;
        const std::string_view name = local_name(child.name());
        if (name == "name") {
            if (const std::string_view face = child.attribute("val").value(); !face.empty())
                look.name = face;
        } else if (name == "sz") {
            const auto size = number<double>(child.attribute("val").value());
            if (size && std::isfinite(*size) && *size > 0)
                look.size = *size;
        } else if (name == "b") {
            look.bold = switched_on(child);
        } else if (name == "i") {
            look.italic = switched_on(child);
        } else if (name == "strike") {
            look.strike = switched_on(child);
        } else if (name == "u") {
            look.underline = named(child.attribute("val").value(), underline_names, Underline::single);
        } else if (name == "color") {
            look.colour = palette.resolve(child, black);
        }
    }
    return look;
}

FillLook read_fill(const pugi::xml_node& fill, const ColourReader& palette)
{
    FillLook look;
    if (const auto pattern = child_named(fill, "patternFill")) {
        const std::string_view type = pattern.attribute("patternType").value();
        if (type != "none")
            look.pattern = type;
        look.foreground = palette.resolve(child_named(pattern, "fgColor"), black);
        look.background = palette.resolve(child_named(pattern, "bgColor"), white);
    } else if (const auto gradient = child_named(fill, "gradientFill")) {
        // A gradient is drawn flat in its first stop's colour: closer to what Excel shows than no fill.
        look.pattern = "solid";
        look.foreground = palette.resolve(child_named(child_named(gradient, "stop"), "color"), black);
    }
    return look;
}

constexpr std::array<std::pair<std::string_view, BorderStyle>, 13> border_style_names = {{
    {"thin", BorderStyle::thin}, {"medium", BorderStyle::medium}, {"dashed", BorderStyle::dashed},
    {"dotted", BorderStyle::dotted}, {"thick", BorderStyle::thick}, {"double", BorderStyle::double_line},
    {"hair", BorderStyle::hair}, {"mediumDashed", BorderStyle::medium_dashed}, {"dashDot", BorderStyle::dash_dot},
    {"mediumDashDot", BorderStyle::medium_dash_dot}, {"dashDotDot", BorderStyle::dash_dot_dot},
    {"mediumDashDotDot", BorderStyle::medium_dash_dot_dot}, {"slantDashDot", BorderStyle::slant_dash_dot},
}};

BorderLine read_line(const pugi::xml_node& line, const ColourReader& palette)
{
    BorderLine look;
    look.style = named(line.attribute("style").value(), border_style_names, BorderStyle::none);
    look.colour = palette.resolve(child_named(line, "color"), black);
    return look;
}

struct Borders {
    BorderLine left, right, top, bottom;
};

Borders read_borders(const pugi::xml_node& border, const ColourReader& palette)
{
    // Newer writers name the sides by reading direction; in a left-to-right sheet start is left.
    auto side = [&](std::string_view name, std::string_view alias = {}) {
        const auto node = child_named(border, name);
        return read_line(node || alias.empty() ? node : child_named(border, alias), palette);
    };
    return {side("left", "start"), side("right", "end"), side("top"), side("bottom")};
}

constexpr std::array<std::pair<std::string_view, HorizontalAlign>, 8> horizontal_names = {{
    {"general", HorizontalAlign::general}, {"left", HorizontalAlign::left}, {"center", HorizontalAlign::centre},
    {"right", HorizontalAlign::right}, {"fill", HorizontalAlign::fill}, {"justify", HorizontalAlign::justify},
    {"centerContinuous", HorizontalAlign::centre_across}, {"distributed", HorizontalAlign::distributed},
}};
constexpr std::array<std::pair<std::string_view, VerticalAlign>, 5> vertical_names = {{
    {"bottom", VerticalAlign::bottom}, {"top", VerticalAlign::top}, {"center", VerticalAlign::centre},
    {"justify", VerticalAlign::justify}, {"distributed", VerticalAlign::distributed},
}};

AlignmentLook read_alignment(const pugi::xml_node& alignment)
{
    AlignmentLook look;
    if (!alignment)
        return look;
    look.horizontal = named(alignment.attribute("horizontal").value(), horizontal_names, HorizontalAlign::general);
    look.vertical = named(alignment.attribute("vertical").value(), vertical_names, VerticalAlign::bottom);
    look.wrap = is_true(alignment.attribute("wrapText").value());
    look.shrink = is_true(alignment.attribute("shrinkToFit").value());
    // Excel allows indents up to 250 and angles up to 180, with 255 for stacked letters; anything
    // else is not something it would draw.
    const int indent = number<int>(alignment.attribute("indent").value()).value_or(0);
    look.indent = indent >= 0 && indent <= 250 ? indent : 0;
    const int rotation = number<int>(alignment.attribute("textRotation").value()).value_or(0);
    look.rotation = (rotation >= 0 && rotation <= 180) || rotation == 255 ? rotation : 0;
    return look;
}

template <typename T>
std::vector<T> read_list(const pugi::xml_node& list, std::string_view item, auto read)
{
    std::vector<T> out;
    for (auto node : element_children(list))
        if (is_named(node, item))
            out.push_back(read(node));
    return out;
}

// Entry `index`, or the first one when the index points past the list, or the defaults when it is empty.
template <typename T>
T entry_or_first(const std::vector<T>& list, std::size_t index)
{
    if (list.empty())
        return T{};
    return index < list.size() ? list[index] : list.front();
}

}  // namespace

CellLooks::CellLooks(const Package& package, const std::string& styles_part, const std::string& theme_part,
                     std::function<std::string(int)> builtin_code)
{
    pugi::xml_document doc;
    if (!styles_part.empty() && package.has_part(styles_part))
        doc = parse_part(package.read_part(styles_part), styles_part, package.display_name());
    const auto root = doc.document_element();
    palette_ = read_palette(root, theme_colours(package, theme_part));
    const ColourReader palette(palette_);

    std::map<int, std::string> custom_codes;
    for (auto node : element_children(child_named(root, "numFmts")))
        if (is_named(node, "numFmt"))
            if (const auto id = number<int>(node.attribute("numFmtId").value()))
                custom_codes[*id] = node.attribute("formatCode").value();
    const auto fonts = read_list<FontLook>(child_named(root, "fonts"), "font",
                                           [&](const pugi::xml_node& n) { return read_font(n, palette); });
    const auto fills = read_list<FillLook>(child_named(root, "fills"), "fill",
                                           [&](const pugi::xml_node& n) { return read_fill(n, palette); });
    const auto borders = read_list<Borders>(child_named(root, "borders"), "border",
                                            [&](const pugi::xml_node& n) { return read_borders(n, palette); });

    const auto normal = read_list<std::size_t>(child_named(root, "cellStyleXfs"), "xf",
                                               [](const pugi::xml_node& n) { return index_attribute(n, "fontId"); });
    default_font_ = entry_or_first(fonts, normal.empty() ? 0 : normal.front());

    looks_ = read_list<CellLook>(child_named(root, "cellXfs"), "xf", [&](const pugi::xml_node& xf) {
        CellLook look;
        look.number_format_id = number<int>(xf.attribute("numFmtId").value()).value_or(0);
        const auto custom = custom_codes.find(look.number_format_id);
        std::string code = custom != custom_codes.end() ? custom->second
                           : builtin_code             ? builtin_code(look.number_format_id)
                                                      : std::string();
        if (!code.empty())
            look.number_format = std::move(code);
        look.font = entry_or_first(fonts, index_attribute(xf, "fontId"));
        look.fill = entry_or_first(fills, index_attribute(xf, "fillId"));
        const Borders border = entry_or_first(borders, index_attribute(xf, "borderId"));
        look.left = border.left;
        look.right = border.right;
        look.top = border.top;
        look.bottom = border.bottom;
        look.alignment = read_alignment(child_named(xf, "alignment"));
        return look;
    });
    if (looks_.empty()) {
        CellLook plain;
        plain.font = default_font_;
        looks_.push_back(std::move(plain));
    }
}

ColourName colour_name(std::string_view automatic, std::string_view rgb, std::string_view theme,
                       std::string_view indexed, std::string_view tint)
{
    if (automatic == "1" || automatic == "true")
        return {};
    ColourName name;
    if (const auto colour = hex_colour(rgb))
        name = {ColourName::Kind::rgb, *colour, 0};
    else if (const auto number_in_scheme = number<unsigned>(theme))
        name = {ColourName::Kind::theme, *number_in_scheme, 0};
    else if (const auto index = number<unsigned>(indexed))
        name = {ColourName::Kind::indexed, *index, 0};
    name.tint = number<double>(tint).value_or(0.0);
    return name;
}

Palette::Palette() : indexed_(default_palette), theme_(default_theme) {}

Argb Palette::resolve(const ColourName& name, Argb automatic) const
{
    Argb colour = automatic;
    switch (name.kind) {
    case ColourName::Kind::rgb: colour = name.value; break;
    case ColourName::Kind::theme: colour = name.value < theme_.size() ? theme_[name.value] : automatic; break;
    case ColourName::Kind::indexed:
        colour = name.value < indexed_.size()          ? indexed_[name.value]
                 : name.value == system_foreground ? black
                 : name.value == system_background ? white
                                                   : automatic;
        break;
    case ColourName::Kind::automatic: break;
    }
    const double tint = name.tint;
    return tint == 0 || !std::isfinite(tint) ? colour : apply_tint(colour, std::clamp(tint, -1.0, 1.0));
}

const CellLook& CellLooks::look(std::uint32_t index) const
{
    return index < looks_.size() ? looks_[index] : looks_.front();
}

}  // namespace workbook
