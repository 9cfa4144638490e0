// memory_store.h: a SettingsStore in memory, for the tests of what the windows remember.
#pragma once

#include "app/fields.h"

#include <map>
#include <optional>
#include <string>

namespace test_support {

class MemoryStore : public app::SettingsStore {
public:
    std::map<std::string, std::string> values;
    std::optional<std::string> read(const std::string& name) override
    {
        const auto found = values.find(name);
        return found == values.end() ? std::nullopt : std::optional(found->second);
    }
    void write(const std::string& name, const std::string& value) override { values[name] = value; }
};

}  // namespace test_support
