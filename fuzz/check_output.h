// check_output.h: what the fuzz targets demand of every output the generation writes. It reads the
// output with libzip and expat, never with the workbook layer's readers or writer (it borrows only
// the lookups of names and attributes in what expat hands it), and aborts on the first fault, naming it.
#pragma once

#include "workbook/xml_util.h"

#include <expat.h>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz_support {

[[noreturn]] inline void output_fault(const std::string& what)
{
    std::fprintf(stderr, "broken output: %s\n", what.c_str());
    std::abort();
}

inline constexpr std::string_view unreadable("\0entry does not inflate", 23);

// Every entry of a zip held in memory, inflated and checked against its CRC by libzip (`unreadable`
// for one that fails); empty when the bytes are no zip, or with `strict` when its directory does not
// agree with its entries.
inline std::map<std::string, std::string> entries_of(const std::string& bytes, bool strict)
{
    std::map<std::string, std::string> out;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY | (strict ? ZIP_CHECKCONS : 0), &error) : nullptr;
    zip_error_fini(&error);
    if (!archive) {
        if (source)
            zip_source_free(source);
        return out;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        if (!name)
            output_fault("an entry has no name");
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        if (!file) {
            // A compression method or encryption libzip does not read: copied as it is, like a damaged entry.
            out[name] = std::string(unreadable);
            continue;
        }
        std::string data;
        char buffer[16384];
        zip_int64_t got;
        while ((got = zip_fread(file, buffer, sizeof buffer)) > 0)
            data.append(buffer, static_cast<std::size_t>(got));
        zip_fclose(file);
        // An entry damaged in the input is copied as it is; only one that was sound must stay so.
        out[name] = got < 0 ? std::string(unreadable) : std::move(data);
    }
    zip_discard(archive);
    return out;
}

// Parses `xml` with expat, handing each start tag to `on_start(local name, attributes, depth)`, each
// end tag to `on_end(local name, depth)` and text to `on_text(text)`; false when it is not well-formed.
template <class Start, class End, class Text>
bool parse_xml(const std::string& xml, Start on_start, End on_end, Text on_text)
{
    struct State {
        Start* start;
        End* end;
        Text* text;
        int depth = 0;
    } state{&on_start, &on_end, &on_text};
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(
        parser,
        [](void* data, const XML_Char* name, const XML_Char** atts) {
            auto* s = static_cast<State*>(data);
            (*s->start)(workbook::local_name(name), atts, ++s->depth);
        },
        [](void* data, const XML_Char* name) {
            auto* s = static_cast<State*>(data);
            (*s->end)(workbook::local_name(name), s->depth--);
        });
    XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* text, int len) {
        (*static_cast<State*>(data)->text)(std::string_view(text, static_cast<std::size_t>(len)));
    });
    const bool ok = XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return ok;
}

inline bool well_formed(const std::string& xml)
{
    return parse_xml(xml, [](auto, auto, auto) {}, [](auto, auto) {}, [](auto) {});
}

// "AB12" -> {row 12, column 28}; {0, 0} when it is not a plain cell reference.
inline std::pair<long long, long long> cell_of(std::string_view ref)
{
    std::size_t i = 0;
    long long col = 0, row = 0;
    while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z' && col < 100000)
        col = col * 26 + (ref[i++] - 'A' + 1);
    const std::size_t digits = i;
    while (i < ref.size() && ref[i] >= '0' && ref[i] <= '9' && row < 100000000)
        row = row * 10 + (ref[i++] - '0');
    if (i != ref.size() || digits == 0 || digits == i)
        return {0, 0};
    return {row, col};
}

// How many elements `item` a table part holds directly under `table` (or inside its
// mc:AlternateContent's fallback, which is how the reader counts them).
inline long long table_size(const std::string& xml, std::string_view table, std::string_view item)
{
    long long count = 0;
    int table_depth = 0, fallback_depth = 0;
    parse_xml(
        xml,
        [&](std::string_view name, const char**, int depth) {
            if (name == table && table_depth == 0)
                table_depth = depth;
            else if (table_depth && name == "Fallback" && depth == table_depth + 2)
                fallback_depth = depth;
            else if (table_depth && name == item && (depth == table_depth + 1 || (fallback_depth && depth == fallback_depth + 1)))
                ++count;
        },
        [&](std::string_view name, int depth) {
            if (depth == fallback_depth && name == "Fallback")
                fallback_depth = 0;
            if (depth == table_depth && name == table)
                table_depth = 0;
        },
        [](auto) {});
    return count;
}

// Aborts unless `output` is a sound package made from `input`: every part we may have changed is
// well-formed, and the new sheet's rows and cells ascend, its indices stay inside their tables, and
// its merged ranges lie on the sheet without overlapping.
inline void check_output(const std::string& input, const std::string& output)
{
    // The input as the generation read it; the output as the strictest reader would.
    const auto before = entries_of(input, false);
    const auto after = entries_of(output, true);
    if (after.empty())
        output_fault("the output is not a zip");
    std::string sheet_name;
    for (const auto& [name, data] : after) {
        const auto old = before.find(name);
        if (old == before.end()) {
            if (!sheet_name.empty())
                output_fault("more than one new entry");
            sheet_name = name;
        } else if (old->second != data && !well_formed(data)) {
            output_fault("changed part " + name + " is not well-formed");
        }
    }
    for (const auto& [name, data] : before)
        if (!after.count(name))
            output_fault("entry " + name + " was lost");
    if (sheet_name.empty())
        output_fault("no new sheet");

    long long formats = -1, strings = -1;
    for (const auto& [name, data] : after) {
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (lower.ends_with("styles.xml"))
            formats = table_size(data, "cellXfs", "xf");
        else if (lower.ends_with("sharedstrings.xml"))
            strings = table_size(data, "sst", "si");
    }

    struct Range {
        long long r1, c1, r2, c2;
    };
    std::vector<Range> merges;
    long long last_row = 0, last_col = 0, row = 0;
    bool shared = false, number = false, in_value = false;
    // The worksheet's children in the schema's order, each at most once; the new sheet uses only these.
    static constexpr std::string_view order[] = {"sheetPr", "dimension", "sheetFormatPr", "cols", "sheetData",
                                                 "mergeCells", "printOptions", "pageMargins", "pageSetup",
                                                 "headerFooter", "rowBreaks"};
    std::size_t next_child = 0;
    std::string value;
    std::string fault;
    auto note = [&fault](std::string what) {
        if (fault.empty())
            fault = std::move(what);
    };
    const bool sheet_well_formed = parse_xml(
        after.at(sheet_name),
        [&](std::string_view name, const char** atts, int depth) {
            if (depth == 2) {
                std::size_t k = next_child;
                while (k < std::size(order) && order[k] != name)
                    ++k;
                if (k == std::size(order))
                    note("worksheet child <" + std::string(name) + "> out of the schema's order, or repeated");
                next_child = k + 1;
            }
            if (name == "row") {
                const char* r = workbook::find_attribute(atts, "r");
                row = r ? std::atoll(r) : 0;
                if (row <= last_row || row > 1048576)
                    note("row " + std::to_string(row) + " after row " + std::to_string(last_row));
                last_row = row;
                last_col = 0;
                if (const char* s = workbook::find_attribute(atts, "s"); s && std::atoll(s) >= std::max(formats, 1LL))
                    note(std::string("row ") + std::to_string(row) + " uses format " + s + " of " + std::to_string(formats));
            } else if (name == "c") {
                const char* r = workbook::find_attribute(atts, "r");
                const auto [cell_row, col] = cell_of(r ? r : "");
                if (cell_row != row || col <= last_col || col > 16384)
                    note(std::string("cell ") + (r ? r : "?") + " out of place in row " + std::to_string(row));
                last_col = col;
                if (const char* s = workbook::find_attribute(atts, "s"); s && std::atoll(s) >= std::max(formats, 1LL))
                    note(std::string("a cell uses format ") + s + " of " + std::to_string(formats));
                const char* t = workbook::find_attribute(atts, "t");
                shared = t && std::string_view(t) == "s";
                number = !t || std::string_view(t) == "n";
            } else if (name == "v") {
                in_value = true;
                value.clear();
            } else if (name == "mergeCell") {
                const char* ref = workbook::find_attribute(atts, "ref");
                const std::string_view text = ref ? ref : "";
                const auto colon = text.find(':');
                const auto a = cell_of(text.substr(0, colon));
                const auto b = cell_of(colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1));
                if (a.first < 1 || b.first < a.first || b.second < a.second || b.first > 1048576 || b.second > 16384 || a == b)
                    note("merge " + std::string(text) + " is not a range on the sheet");
                merges.push_back({a.first, a.second, b.first, b.second});
            }
        },
        [&](std::string_view name, int) {
            if (name == "v") {
                in_value = false;
                if (shared && (value.empty() || value.find_first_not_of("0123456789") != std::string::npos ||
                               value.size() > 12 || std::atoll(value.c_str()) >= strings))
                    note("shared string " + value + " of " + std::to_string(strings));
                char* end = nullptr;
                if (number && (value.empty() || value.find_first_not_of("0123456789+-.eE") != std::string::npos ||
                               (std::strtod(value.c_str(), &end), end != value.c_str() + value.size())))
                    note("number cell holding \"" + value + "\"");
            }
        },
        [&](std::string_view text) {
            if (in_value)
                value.append(text);
        });
    if (!sheet_well_formed)
        output_fault("the new sheet is not well-formed");
    if (!fault.empty())
        output_fault(fault);

    std::sort(merges.begin(), merges.end(), [](const Range& x, const Range& y) { return x.r1 < y.r1; });
    std::vector<Range> active;
    for (const Range& m : merges) {
        std::erase_if(active, [&](const Range& a) { return a.r2 < m.r1; });
        for (const Range& a : active)
            if (a.c1 <= m.c2 && m.c1 <= a.c2)
                output_fault("merged ranges overlap");
        active.push_back(m);
    }
}

}  // namespace fuzz_support
