// pay_list.h: a small pay list for the sending tests: an optional title merged over the table, one
// header row (工号, 姓名, the e-mail column, 实发 as money), then one person a row.
#pragma once

#include "support/xlsx_builder.h"
#include "workbook/utf8_path.h"

#include <filesystem>
#include <string>
#include <vector>

namespace sending_test {

struct Person {
    std::string name, address;  // an empty one leaves its cell out
};

struct PayList {
    std::vector<Person> people;
    bool title = true;
    std::string email_heading = "邮箱";
    bool totals = false;  // a 合计 row at the bottom
};

inline std::string text_cell(const std::string& ref, const std::string& text, const std::string& style = "")
{
    if (text.empty())
        return {};
    return "<c r=\"" + ref + "\" t=\"inlineStr\"" + style + "><is><t>" + text + "</t></is></c>";
}

inline std::string escaped(std::string text)
{
    std::string out;
    for (const char c : text)
        out += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : std::string(1, c);
    return out;
}

// Writes the list as 工资表.xlsx in `folder`; data rows start at row 3 with a title, at 2 without.
inline std::filesystem::path write_pay_list(const std::filesystem::path& folder, const PayList& list)
{
    const int first = list.title ? 2 : 1;
    const std::string h = std::to_string(first);
    std::string rows;
    if (list.title)
        rows += "<row r=\"1\">" + text_cell("A1", "2026年12月工资表") + "</row>";
    rows += "<row r=\"" + h + "\">" + text_cell("A" + h, "工号") + text_cell("B" + h, "姓名") +
            text_cell("C" + h, list.email_heading) + text_cell("D" + h, "实发") + "</row>";
    int r = first;
    for (std::size_t i = 0; i < list.people.size(); ++i) {
        const std::string n = std::to_string(++r);
        rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + std::to_string(1001 + i) + "</v></c>" +
                text_cell("B" + n, escaped(list.people[i].name)) + text_cell("C" + n, escaped(list.people[i].address)) +
                "<c r=\"D" + n + "\" s=\"1\"><v>" + std::to_string(5000 + 250 * i) + "</v></c></row>";
    }
    if (list.totals) {
        const std::string n = std::to_string(++r);
        rows += "<row r=\"" + n + "\">" + text_cell("A" + n, "合计") + "<c r=\"D" + n + "\" s=\"1\"><v>99999</v></c></row>";
    }
    const std::string styles =
        "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"#,##0.00\"/></numFmts>"
        "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
        "<fills count=\"1\"><fill><patternFill patternType=\"none\"/></fill></fills>"
        "<borders count=\"1\"><border/></borders>"
        "<cellStyleXfs count=\"1\"><xf/></cellStyleXfs>"
        "<cellXfs count=\"2\"><xf/><xf numFmtId=\"164\" applyNumberFormat=\"1\"/></cellXfs>"
        "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>";
    const std::filesystem::path path = folder / u8"工资表.xlsx";
    test_support::write_zip(
        path, test_support::workbook_entries(
                  {{"工资", rows, list.title ? "<mergeCells count=\"1\"><mergeCell ref=\"A1:D1\"/></mergeCells>" : ""}},
                  0, {}, styles));
    return path;
}

inline int header_rows(const PayList& list)
{
    return list.title ? 2 : 1;
}

}  // namespace sending_test
