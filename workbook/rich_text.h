// rich_text.h: the runs of a rich string (<r><rPr>…</rPr><t>…</t></r>), as the shared-string table
// and an inline string hold them, packed into bytes that a cell record or a map carries as they are.
#pragma once

#include "workbook/cell_looks.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace workbook {

// What a run sets of its font; what it leaves unset is the cell's own font.
struct RunFont {
    std::optional<std::string> name;
    std::optional<double> size;  // points
    std::optional<bool> bold, italic, strike;
    std::optional<Underline> underline;
    std::optional<Argb> colour;
    bool operator==(const RunFont&) const = default;
};

struct RichRun {
    std::string text;
    RunFont font;
    bool operator==(const RichRun&) const = default;
};

// Gathers the runs of one <si> or <is> from a parser's events: the caller hands over every element
// inside it except phonetic guides (<rPh>), and every text, and clears it at the start of each.
class RunCollector {
public:
    void clear();
    void start(std::string_view local, const char** attributes);
    void end(std::string_view local);
    void text(const char* data, std::size_t length);
    // The runs packed for unpack_runs; empty for a string without runs.
    const std::string& packed() const { return packed_; }

private:
    void start_property(std::string_view local, const char** attributes);

    std::string packed_;
    std::string text_;
    bool in_run_ = false, in_properties_ = false, in_text_ = false;
    std::string name_;
    double size_ = 0;
    std::uint8_t set_ = 0;     // which properties the current run's rPr sets
    std::uint8_t on_ = 0;      // bold, italic, strike
    std::uint8_t underline_ = 0;
    ColourName colour_;
};

// The runs of what RunCollector packed, their colours resolved through `palette`; none for empty
// bytes. Never throws on bytes RunCollector wrote.
std::vector<RichRun> unpack_runs(std::string_view packed, const Palette& palette);

}  // namespace workbook
