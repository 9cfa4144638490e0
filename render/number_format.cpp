// number_format.cpp: picks the section of a format code that a value falls in, and the sign it gets.
#include "render/number_format.h"

#include "render/format_code.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace render {
namespace {

using detail::Condition;
using detail::Section;

// Excel fills a cell whose date it cannot show with '#'; the width of the cell is the caller's.
constexpr std::string_view unshowable = "########";

struct Choice {
    const Section* section = nullptr;  // nullptr: show General
    bool minus = false;
};

// The text section: the fourth, or a last section that holds '@' ("@" alone, or 0.00;@).
const Section* text_section(const std::vector<Section>& sections)
{
    if (sections.size() >= 4)
        return &sections[3];
    if (!sections.empty() && sections.back().has_text)
        return &sections.back();
    return nullptr;
}

Choice choose(const std::vector<Section>& sections, double value)
{
    std::vector<const Section*> numeric;
    for (std::size_t i = 0; i < sections.size() && i < 3; ++i)
        if (&sections[i] != text_section(sections))
            numeric.push_back(&sections[i]);
    if (numeric.empty())
        return {};
    const bool conditional = std::any_of(numeric.begin(), numeric.end(),
                                         [](const Section* s) { return s->condition.op != Condition::Op::none; });
    std::size_t index = 0;
    if (!conditional) {
        if (numeric.size() == 2)
            index = value < 0 ? 1 : 0;
        else if (numeric.size() >= 3)
            index = value > 0 ? 0 : value < 0 ? 1 : 2;
    } else {
        // A section without a condition takes whatever the sections before it left; when none fits, the last.
        index = numeric.size() - 1;
        for (std::size_t i = 0; i < numeric.size(); ++i) {
            if (numeric[i]->condition.matches(value)) {
                index = i;
                break;
            }
        }
    }
    // Only the first section adds a minus of its own, and not when its condition admits only
    // negative numbers ([<0]): such a section writes its own sign if it wants one.
    const Condition& condition = numeric[index]->condition;
    const bool for_negatives = (condition.op == Condition::Op::lt && condition.operand <= 0) ||
                               (condition.op == Condition::Op::le && condition.operand < 0);
    return {numeric[index], value < 0 && index == 0 && !for_negatives};
}

FormattedValue finish(detail::Rendered rendered, const Section& section, GeneralAlign align)
{
    FormattedValue out;
    out.text = std::move(rendered.text);
    out.colour = section.colour;
    out.align = align;
    if (rendered.fill_at && !section.fill.empty()) {
        out.fill = section.fill;
        out.fill_at = *rendered.fill_at;
    }
    return out;
}

// A sheet uses a handful of format codes for all its cells: each is parsed once. Shared by the
// threads that draw (not thread_local: mingw-w64 frees such storage before its destructors run at a
// thread's end).
std::shared_ptr<const std::vector<Section>> parsed(std::string_view code)
{
    static std::mutex guard;
    static std::unordered_map<std::string, std::shared_ptr<const std::vector<Section>>> known;
    std::string key(code);
    {
        std::lock_guard lock(guard);
        if (const auto found = known.find(key); found != known.end())
            return found->second;
    }
    auto sections = std::make_shared<const std::vector<Section>>(detail::parse_format_code(code));
    std::lock_guard lock(guard);
    if (known.size() >= 1000)
        known.clear();
    known.emplace(std::move(key), sections);
    return sections;
}

}  // namespace

FormattedValue format_number(double value, std::string_view format_code, const FormatContext& context)
{
    if (!std::isfinite(value))
        return format_error("#NUM!");
    const auto parsed_code = parsed(format_code);
    const std::vector<Section>& sections = *parsed_code;
    const Choice choice = choose(sections, value);
    if (!choice.section) {
        FormattedValue out;
        out.text = detail::general_text(std::fabs(value), value < 0);
        if (value < 0)
            out.text.insert(out.text.begin(), '-');
        return out;
    }
    const Section& section = *choice.section;
    if (section.is_date) {
        const double serial = choice.minus || value >= 0 ? value : -value;
        if (auto rendered = detail::render_date(section, serial, context.date1904))
            return finish(std::move(*rendered), section, GeneralAlign::right);
        FormattedValue out;
        out.text = unshowable;
        return out;
    }
    const bool minus = choice.minus && detail::shows_digits(section);
    auto rendered = detail::render_number(section, std::fabs(value), minus);
    if (minus) {
        // Excel puts the minus before everything, currency symbols and literals included: -¥1.00.
        rendered.text.insert(0, 1, '-');
        if (rendered.fill_at)
            ++*rendered.fill_at;
    }
    return finish(std::move(rendered), section, GeneralAlign::right);
}

FormattedValue format_text(std::string_view text, std::string_view format_code)
{
    const auto parsed_code = parsed(format_code);
    const std::vector<Section>& sections = *parsed_code;
    const Section* section = text_section(sections);
    if (!section) {
        FormattedValue out;
        out.text = text;
        out.align = GeneralAlign::left;
        return out;
    }
    detail::Rendered rendered;
    for (const auto& t : section->tokens) {
        if (t.kind == detail::TokenKind::at)
            rendered.text += text;
        else if (t.kind == detail::TokenKind::fill)
            rendered.fill_at = rendered.text.size();
        else if (t.kind == detail::TokenKind::point)
            rendered.text += '.';
        else if (t.kind != detail::TokenKind::grouping && t.kind != detail::TokenKind::general)
            rendered.text += t.text;
    }
    return finish(std::move(rendered), *section, GeneralAlign::left);
}

FormattedValue format_boolean(bool value)
{
    FormattedValue out;
    out.text = value ? "TRUE" : "FALSE";
    out.align = GeneralAlign::centre;
    return out;
}

FormattedValue format_error(std::string_view error_text)
{
    FormattedValue out;
    out.text = error_text;
    out.align = GeneralAlign::centre;
    return out;
}

}  // namespace render
