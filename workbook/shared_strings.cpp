// shared_strings.cpp: reading the shared-string table into a text -> index map.
#include "shared_strings.h"

#include "expat_parser.h"
#include "package.h"
#include "rich_text.h"

namespace workbook {

namespace {

struct TableHandler {
    std::unordered_map<std::string, std::uint32_t>* index = nullptr;
    // When set, only these entries are kept, by number, rich ones included.
    std::map<std::uint64_t, std::string>* wanted = nullptr;
    // When set (with `wanted`), the packed runs of the wanted entries that have runs.
    std::map<std::uint64_t, std::string>* runs = nullptr;
    RunCollector collector;
    std::uint64_t count = 0;
    // The table's entries are the <si> children of its root; an <si> deeper down (inside another's
    // text) is no entry, as Excel counts them, or a cell could name an entry the table lacks.
    int depth = 0;
    int phonetic_depth = 0;
    bool in_text = false;
    bool rich = false;
    std::string current;

    void start(const char* name, const char** atts)
    {
        const auto local = local_name(name);
        if (++depth == 2 && local == "si") {
            current.clear();
            rich = false;
            collector.clear();
            return;
        }
        if (local == "r") {
            rich = true;
        } else if (local == "rPh") {
            ++phonetic_depth;
        } else if (local == "t" && phonetic_depth == 0) {
            in_text = true;
        }
        if (runs && phonetic_depth == 0)
            collector.start(local, atts);
    }
    void end(const char* name)
    {
        const auto local = local_name(name);
        if (depth-- == 2 && local == "si") {
            if (wanted) {
                if (const auto it = wanted->find(count); it != wanted->end()) {
                    it->second = current;
                    if (runs && !collector.packed().empty())
                        (*runs)[count] = collector.packed();
                }
            } else if (!rich && count <= UINT32_MAX) {
                index->emplace(current, static_cast<std::uint32_t>(count));
            }
            ++count;
        } else if (local == "rPh") {
            --phonetic_depth;
        } else if (local == "t") {
            in_text = false;
        }
        if (runs && phonetic_depth == 0)
            collector.end(local);
    }
    void text(const char* data, std::size_t len)
    {
        if (in_text) {
            current.append(data, len);
            if (runs)
                collector.text(data, len);
        }
    }
};

}  // namespace

void SharedStringIndex::load()
{
    // Set even when there is no table, so its absence is looked up once.
    loaded_ = true;
    if (part_.empty() || !package_.has_part(part_))
        return;
    TableHandler handler;
    handler.index = &index_;
    parse_stream(package_, part_, max_small_part_bytes, handler);
    size_ = handler.count;
}

std::uint64_t SharedStringIndex::size()
{
    if (!loaded_)
        load();
    return size_;
}

std::map<std::uint64_t, std::string> SharedStringIndex::texts(const std::vector<std::uint64_t>& indices,
                                                               std::map<std::uint64_t, std::string>* runs) const
{
    std::map<std::uint64_t, std::string> found;
    if (part_.empty() || !package_.has_part(part_) || indices.empty())
        return found;
    for (const std::uint64_t i : indices)
        found.emplace(i, std::string());
    TableHandler handler;
    handler.wanted = &found;
    handler.runs = runs;
    parse_stream(package_, part_, max_small_part_bytes, handler);
    std::erase_if(found, [&](const auto& entry) { return entry.first >= handler.count; });
    return found;
}

std::optional<std::uint32_t> SharedStringIndex::find(std::string_view text)
{
    if (!loaded_)
        load();
    const auto it = index_.find(std::string(text));
    if (it == index_.end())
        return std::nullopt;
    return it->second;
}

}  // namespace workbook
