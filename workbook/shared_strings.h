// shared_strings.h: finds plain text in the shared-string table, so copied text can reuse an entry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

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

private:
    void load();

    const Package& package_;
    std::string part_;
    bool loaded_ = false;
    std::uint64_t size_ = 0;
    std::unordered_map<std::string, std::uint32_t> index_;
};

}  // namespace workbook
