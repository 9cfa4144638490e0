// shared_strings.h: finds plain text in the shared-string table, so copied text can reuse an entry.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace workbook {

class Package;

class SharedStringIndex {
public:
    // `part` empty when the workbook has no shared-string table. Nothing is read until the first find().
    SharedStringIndex(const Package& package, std::string part) : package_(package), part_(std::move(part)) {}

    // The index of the first entry that is exactly `text` without rich formatting.
    std::optional<std::uint32_t> find(std::string_view text);
    // How many entries the table has, rich ones included.
    std::uint64_t size();
    // The text of each entry in `indices`, rich runs joined and phonetic guides left out; an index
    // past the table's end is left out. Reads the table again, keeping only what was asked for.
    // With `runs`, also the runs of each of those entries that has runs, packed (see rich_text.h).
    std::map<std::uint64_t, std::string> texts(const std::vector<std::uint64_t>& indices,
                                               std::map<std::uint64_t, std::string>* runs = nullptr) const;

private:
    void load();

    const Package& package_;
    std::string part_;
    bool loaded_ = false;
    std::uint64_t size_ = 0;
    std::unordered_map<std::string, std::uint32_t> index_;
};

}  // namespace workbook
