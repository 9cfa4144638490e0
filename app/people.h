// people.h: the names list of 每人一份 beside the preview: a line for each block, the search over
// them, and the texts above the drawing.
#pragma once

#include "per_person/split.h"
#include "preview_texts.h"

#include <cstddef>
#include <string>
#include <vector>

namespace app {

using Person = per_person::PlannedPerson;

// "3  张三", with "（重名）" for a name another block has and "（空名）" for a block without one.
std::string person_line(const Person& person, bool named);

// The people whose line holds `query` (blanks around it ignored, ASCII letters in any case alike),
// or whose 序号 it is; all of them for an empty query. Indices into `people`, in order.
std::vector<std::size_t> find_people(const std::vector<Person>& people, const std::string& query);

// What the new sheet's drawing shows: "表头：第 1–2 行（浅蓝底）；左边蓝条是表头，灰色是块间空行，数字是块号".
std::string sheet_legend(const Preview& preview);

// Whose page is shown: "第 3 人：张三（3_张三.pdf，共 40 人）".
std::string person_legend(const Person& person, std::size_t people);

}  // namespace app
