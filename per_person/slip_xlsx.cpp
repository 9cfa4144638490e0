// slip_xlsx.cpp: the smallest package Excel, LibreOffice and openpyxl open without repair.
#include "per_person/slip_xlsx.h"

#include "workbook/package.h"
#include "workbook/workbook.h"
#include "workbook/xml_util.h"

#include <algorithm>

namespace per_person {
namespace {

constexpr char main_ns[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr char rel_ns[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr char package_rel_ns[] = "http://schemas.openxmlformats.org/package/2006/relationships";

// A pay slip's own parts at libdeflate's level 6: on a W1 slip's sheet (3 KB) it writes the same
// 861 bytes as zlib's 6 in under a third of the time (30 against 98 us); level 1 would take half as
// long again but write 5% more, into every one of thousands of files.
constexpr int own_part_level = 6;
// The style sheet and theme are compressed once for all slips: the slowest, smallest level costs a
// fraction of a millisecond per run and saves its bytes in every file.
constexpr int shared_part_level = 12;

}  // namespace

SlipPackage::SlipPackage(const workbook::Workbook& book, const workbook::Sheet& sheet)
    : styles_(book.original_styles()), theme_(book.original_theme()), title_(sheet.name), date1904_(book.date1904()),
      formats_(book.cell_format_count())
{
    if (!styles_.empty())
        styles_deflated_ = workbook::deflate_whole(styles_, shared_part_level);
    if (!theme_.empty())
        theme_deflated_ = workbook::deflate_whole(theme_, shared_part_level);
}

void SlipPackage::write(workbook::FileSystem& files, const std::filesystem::path& target,
                        const workbook::SheetData& rows, const std::vector<workbook::CellRange>& merges,
                        const workbook::SheetParts& parts) const
{
    const std::size_t formats = styles_.empty() ? 0 : formats_;
    workbook::WorksheetWriter writer(
        [formats](std::uint32_t style) { return style < formats ? std::optional(style) : std::nullopt; },
        own_part_level);
    std::int64_t last_row = 0, last_col = 0;
    for (std::size_t i = 0; i < rows.rows.size(); ++i) {
        const workbook::RowSpan& span = rows.rows[i];
        writer.append_row(span.row, &rows, i, span.format.any() ? &span.format : nullptr);
        last_row = std::max<std::int64_t>(last_row, span.row);
        workbook::CellCursor cursor(rows, span);
        for (workbook::PackedCell cell; cursor.next(cell);)
            last_col = std::max<std::int64_t>(last_col, cell.col);
    }
    for (const workbook::CellRange& range : merges)
        last_row = std::max<std::int64_t>(last_row, range.last_row), last_col = std::max<std::int64_t>(last_col, range.last_col);
    workbook::MergeList list;
    list.others = merges;
    workbook::SheetParts own = parts;
    own.main_namespace.clear();
    own.row_breaks.clear();
    workbook::DeflatedEntry sheet = writer.finish(last_row, last_col, list, own);

    std::string content_types = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n") +
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
        "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    std::string relationships = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n") +
                                "<Relationships xmlns=\"" + package_rel_ns + "\">"
                                "<Relationship Id=\"rId1\" Type=\"" + rel_ns + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>";
    std::vector<std::pair<std::string, std::string>> entries;
    if (!styles_.empty()) {
        content_types += "<Override PartName=\"/xl/styles.xml\" "
                         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
        relationships += std::string("<Relationship Id=\"rId2\" Type=\"") + rel_ns + "/styles\" Target=\"styles.xml\"/>";
    }
    if (!theme_.empty()) {
        content_types += "<Override PartName=\"/xl/theme/theme1.xml\" "
                         "ContentType=\"application/vnd.openxmlformats-officedocument.theme+xml\"/>";
        relationships += std::string("<Relationship Id=\"rId3\" Type=\"") + rel_ns + "/theme\" Target=\"theme/theme1.xml\"/>";
    }
    content_types += "</Types>";
    relationships += "</Relationships>";
    std::string title;
    workbook::append_escaped_attribute(title, title_);
    entries.emplace_back("[Content_Types].xml", std::move(content_types));
    entries.emplace_back("_rels/.rels",
                         std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n") +
                             "<Relationships xmlns=\"" + package_rel_ns + "\"><Relationship Id=\"rId1\" Type=\"" + rel_ns +
                             "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
    entries.emplace_back("xl/workbook.xml", std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n") +
                                                "<workbook xmlns=\"" + main_ns + "\" xmlns:r=\"" + rel_ns + "\">" +
                                                (date1904_ ? "<workbookPr date1904=\"1\"/>" : "") +
                                                "<sheets><sheet name=\"" + title + "\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
                                                "</workbook>");
    entries.emplace_back("xl/_rels/workbook.xml.rels", std::move(relationships));
    // The shared parts are read, never moved from: other threads may be writing slips with them.
    std::vector<std::pair<std::string, const workbook::DeflatedEntry*>> added{{"xl/worksheets/sheet1.xml", &sheet}};
    if (!styles_.empty())
        added.emplace_back("xl/styles.xml", &styles_deflated_);
    if (!theme_.empty())
        added.emplace_back("xl/theme/theme1.xml", &theme_deflated_);
    workbook::write_package(files, target, entries, added, own_part_level);
}

}  // namespace per_person
