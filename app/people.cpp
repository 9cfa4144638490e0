// people.cpp: the lines and search of the names list.
#include "people.h"

#include "header_repeat/whole_number.h"
#include "workbook/xml_util.h"

namespace app {

std::string person_line(const Person& person, bool named)
{
    std::string line = std::to_string(person.block) + "  " + person.name;
    if (person.repeated)
        line += "（重名）";
    else if (named && person.name.empty())
        line += "（空名）";
    return line;
}

std::vector<std::size_t> find_people(const std::vector<Person>& people, const std::string& query)
{
    const std::string wanted = workbook::ascii_lower(header_repeat::trimmed(query));
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < people.size(); ++i)
        if (wanted.empty() || std::to_string(people[i].block) == wanted ||
            workbook::ascii_lower(people[i].name).find(wanted) != std::string::npos ||
            workbook::ascii_lower(people[i].stem).find(wanted) != std::string::npos)
            found.push_back(i);
    return found;
}

std::string sheet_legend(const Preview& preview)
{
    const std::string marks = "左边蓝条是表头，灰色是块间空行，数字是块号";
    return preview.header_label.empty() ? marks : preview.header_label + "（浅蓝底）；" + marks;
}

std::string person_legend(const Person& person, std::size_t people)
{
    return "第 " + std::to_string(person.block) + " 人：" + (person.name.empty() ? "（无姓名）" : person.name) + "（" +
           person.stem + "，共 " + std::to_string(people) + " 人）";
}

}  // namespace app
