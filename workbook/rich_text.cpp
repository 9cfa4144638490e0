// rich_text.cpp: reading a rich string's runs from parser events, and their packed form.
#include "workbook/rich_text.h"

#include "workbook/xml_util.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace workbook {

namespace {

// Turns the parser's start, text and end events for a rich string into one compact byte record per
// run, and later unpacks those records into fonts, once there is a palette to resolve colours
// with. A run's state is reset at its opening r, filled by the events inside it and appended to
// packed_ at its closing r. The property bits record which settings the run gave, so one left out
// stays distinct from one switched off. They also decide which optional fields follow, so writer
// and reader must agree on bits, field order and widths.
enum Property : std::uint8_t {
    name_set = 1, size_set = 2, bold_set = 4, italic_set = 8, strike_set = 16, underline_set = 32, colour_set = 64,
};
// Means something only beside the matching Property bit: a run with b val="0" and a plain i has 12
// (4 + 8) in set_ and 2 in on_, so bold is explicitly off and italic on.
enum Switch : std::uint8_t { bold_on = 1, italic_on = 2, strike_on = 4 };

// Copies the value's raw bytes, in the machine's own order and without padding between fields, so
// T must be trivially copyable.
template <typename T>
void put(std::string& out, T value)
{
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    out.append(bytes, sizeof value);
}

void put_text(std::string& out, std::string_view text)
{
    put(out, static_cast<std::uint32_t>(text.size()));
    out.append(text);
}

// Reads what put() wrote; false when the bytes end first.
template <typename T>
bool get(std::string_view& in, T& value)
{
    if (in.size() < sizeof value)
        return false;
    // Copied rather than cast, since a field after a text can start at any alignment.
    std::memcpy(&value, in.data(), sizeof value);
    in.remove_prefix(sizeof value);
    return true;
}

// On failure the length may already be consumed, so the caller has to give up on the rest of the
// bytes.
bool get_text(std::string_view& in, std::string& text)
{
    std::uint32_t size = 0;
    if (!get(in, size) || in.size() < size)
        return false;
    text.assign(in.substr(0, size));
    in.remove_prefix(size);
    return true;
}

std::string_view value_of(const char** attributes, std::string_view name)
{
    const char* value = find_attribute(attributes, name);
    return value ? std::string_view(value) : std::string_view();
}

// <b/>, <i/>, <strike/>: on unless val says "0" or "false".
bool switched_on(const char** attributes)
{
    const std::string_view val = value_of(attributes, "val");
    return val != "0" && val != "false";
}

Underline underline_of(std::string_view val)
{
    // An absent val or an unknown word falls through to a single underline.
    return val == "double"             ? Underline::double_line
           : val == "singleAccounting" ? Underline::single_accounting
           : val == "doubleAccounting" ? Underline::double_accounting
           : val == "none"             ? Underline::none
                                       : Underline::single;
}

}  // namespace

void RunCollector::clear()
{
    packed_.clear();
    in_run_ = in_properties_ = in_text_ = false;
}

void RunCollector::start(std::string_view local, const char** attributes)
{
    if (local == "r") {
        in_run_ = true;
        text_.clear();
        name_.clear();
        // size_ may keep the last run's value, because end() writes it only under size_set.
        set_ = on_ = underline_ = 0;
        colour_ = {};
    } else if (in_run_ && local == "rPr") {
        in_properties_ = true;
    } else if (in_properties_) {
        start_property(local, attributes);
    } else if (in_run_ && local == "t") {
        in_text_ = true;
    }
}

void RunCollector::start_property(std::string_view local, const char** attributes)
{
    auto turn = [&](std::uint8_t property, std::uint8_t bit) {
        set_ |= property;
        // Clearing the bit matters when a property is repeated: the last one wins.
        on_ = switched_on(attributes) ? (on_ | bit) : (on_ & ~bit);
    };
    if (local == "rFont") {
        if (const std::string_view face = value_of(attributes, "val"); !face.empty()) {
            name_ = face;
            set_ |= name_set;
        }
    } else if (local == "sz") {
        const std::string_view text = value_of(attributes, "val");
        double points = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), points);
        // The whole text must be a number, so "11pt" leaves the size unset; from_chars also
        // accepts "inf" and "nan", hence isfinite.
        if (error == std::errc() && end == text.data() + text.size() && std::isfinite(points) && points > 0) {
            size_ = points;
            set_ |= size_set;
        }
    } else if (local == "b") {
        turn(bold_set, bold_on);
    } else if (local == "i") {
        turn(italic_set, italic_on);
    } else if (local == "strike") {
        turn(strike_set, strike_on);
    } else if (local == "u") {
        set_ |= underline_set;
        underline_ = static_cast<std::uint8_t>(underline_of(value_of(attributes, "val")));
    } else if (local == "color") {
        set_ |= colour_set;
        colour_ = colour_name(value_of(attributes, "auto"), value_of(attributes, "rgb"), value_of(attributes, "theme"),
                              value_of(attributes, "indexed"), value_of(attributes, "tint"));
    }
}

void RunCollector::end(std::string_view local)
{
    if (local == "rPr") {
        in_properties_ = false;
    } else if (local == "t") {
        in_text_ = false;
    } else if (local == "r" && in_run_) {
        in_run_ = false;
        // "Hi" in bold alone packs to 8 bytes: 4 of length, 2 of text, then set_ and on_. Bold,
        // italic and strike need no field of their own.
        put_text(packed_, text_);
        put(packed_, set_);
        put(packed_, on_);
        if (set_ & name_set)
            put_text(packed_, name_);
        if (set_ & size_set)
            put(packed_, size_);
        if (set_ & underline_set)
            put(packed_, underline_);
        if (set_ & colour_set) {
            put(packed_, static_cast<std::uint8_t>(colour_.kind));
            put(packed_, colour_.value);
            put(packed_, colour_.tint);
        }
    }
}

void RunCollector::text(const char* data, std::size_t length)
{
    // Appends because a parser may deliver one text in several calls; whitespace between elements
    // is dropped.
    if (in_text_)
        text_.append(data, length);
}

std::vector<RichRun> unpack_runs(std::string_view packed, const Palette& palette)
{
    std::vector<RichRun> runs;
    while (!packed.empty()) {
        RichRun run;
        std::uint8_t set = 0, on = 0;
        if (!get_text(packed, run.text) || !get(packed, set) || !get(packed, on))
            break;
        std::string name;
        double size = 0;
        std::uint8_t underline = 0, kind = 0;
        ColourName colour;
        // Reads in the order end() writes, skipping fields whose bit is clear. Bytes that end
        // early drop this run and keep those before it.
        if (((set & name_set) && !get_text(packed, name)) || ((set & size_set) && !get(packed, size)) ||
            ((set & underline_set) && !get(packed, underline)) ||
            ((set & colour_set) && !(get(packed, kind) && get(packed, colour.value) && get(packed, colour.tint))))
            break;
        // Settings the run did not give are left as RichRun initialises them.
        if (set & name_set)
            run.font.name = std::move(name);
        if (set & size_set)
            run.font.size = size;
        if (set & bold_set)
            run.font.bold = (on & bold_on) != 0;
        if (set & italic_set)
            run.font.italic = (on & italic_on) != 0;
        if (set & strike_set)
            run.font.strike = (on & strike_on) != 0;
        if (set & underline_set)
            run.font.underline = static_cast<Underline>(underline);
        if (set & colour_set) {
            colour.kind = static_cast<ColourName::Kind>(kind);
            // Text in an automatic colour is black, the window text colour.
            run.font.colour = palette.resolve(colour, 0xFF000000);
        }
        runs.push_back(std::move(run));
    }
    return runs;
}

}  // namespace workbook
