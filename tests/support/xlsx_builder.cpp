// xlsx_builder.cpp: tiny workbooks built in code, and a raw reader of the output.
#include "xlsx_builder.h"

#include "workbook/utf8_path.h"

#include <zip.h>

#include <random>
#include <stdexcept>

namespace test_support {

TempDir::TempDir()
{
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / ("xhr-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void write_zip(const std::filesystem::path& path, const std::map<std::string, std::string>& entries)
{
    int err = 0;
    zip_t* z = zip_open(workbook::utf8_from_path(path).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z)
        throw std::runtime_error("zip_open failed");
    // [Content_Types].xml first, as real writers do.
    std::vector<std::pair<std::string, const std::string*>> ordered;
    for (const auto& [name, data] : entries)
        if (name == "[Content_Types].xml")
            ordered.emplace_back(name, &data);
    for (const auto& [name, data] : entries)
        if (name != "[Content_Types].xml")
            ordered.emplace_back(name, &data);
    for (const auto& [name, data] : ordered) {
        zip_source_t* src = zip_source_buffer(z, data->data(), data->size(), 0);
        if (zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0)
            throw std::runtime_error("zip_file_add failed");
    }
    if (zip_close(z) != 0)
        throw std::runtime_error("zip_close failed");
}

std::map<std::string, std::string> workbook_entries(const std::vector<SheetSpec>& sheets, int active_tab,
                                                    const std::string& shared_strings, const std::string& styles)
{
    const std::string main_ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string rel_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    std::map<std::string, std::string> e;
    std::string types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
    std::string wb = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"" + main_ns + "\" xmlns:r=\"" + rel_ns +
                     "\"><bookViews><workbookView activeTab=\"" + std::to_string(active_tab) + "\"/></bookViews><sheets>";
    std::string rels = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        types += "<Override PartName=\"/xl/worksheets/sheet" + n +
                 ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
        wb += "<sheet name=\"" + sheets[i].title + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + rel_ns + "/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
        e["xl/worksheets/sheet" + n + ".xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"" + main_ns +
                                                "\"><sheetData>" + sheets[i].sheet_data + "</sheetData>" +
                                                sheets[i].after_data + "</worksheet>";
    }
    if (!shared_strings.empty()) {
        types += "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>";
        rels += "<Relationship Id=\"rIdS\" Type=\"" + rel_ns + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
        e["xl/sharedStrings.xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst xmlns=\"" + main_ns + "\">" + shared_strings + "</sst>";
    }
    if (!styles.empty()) {
        types += "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
        rels += "<Relationship Id=\"rIdT\" Type=\"" + rel_ns + "/styles\" Target=\"styles.xml\"/>";
        e["xl/styles.xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><styleSheet xmlns=\"" + main_ns + "\">" + styles + "</styleSheet>";
    }
    e["[Content_Types].xml"] = types + "</Types>";
    e["xl/workbook.xml"] = wb + "</sheets></workbook>";
    e["xl/_rels/workbook.xml.rels"] = rels + "</Relationships>";
    e["_rels/.rels"] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"" + rel_ns + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
    return e;
}

std::string numbered_rows(int rows, int cols)
{
    std::string out;
    for (int r = 1; r <= rows; ++r) {
        out += "<row r=\"" + std::to_string(r) + "\">";
        for (int c = 1; c <= cols; ++c)
            out += "<c r=\"" + std::string(1, static_cast<char>('A' + c - 1)) + std::to_string(r) + "\"><v>" +
                   std::to_string(r * 100 + c) + "</v></c>";
        out += "</row>";
    }
    return out;
}

std::map<std::string, std::string> read_zip(const std::filesystem::path& path)
{
    int err = 0;
    zip_t* z = zip_open(workbook::utf8_from_path(path).c_str(), ZIP_RDONLY, &err);
    if (!z)
        throw std::runtime_error("cannot open output zip");
    std::map<std::string, std::string> out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
        std::string data(st.size, '\0');
        zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
        if (st.size > 0)
            zip_fread(f, data.data(), st.size);
        zip_fclose(f);
        out[st.name] = data;
    }
    zip_discard(z);
    return out;
}

namespace {

std::string local(const char* name)
{
    std::string s(name);
    const auto colon = s.rfind(':');
    return colon == std::string::npos ? s : s.substr(colon + 1);
}

pugi::xml_node child(pugi::xml_node n, const char* name)
{
    for (auto c : n.children())
        if (local(c.name()) == name)
            return c;
    return {};
}

std::pair<int, int> ref_of(const std::string& ref)
{
    std::size_t i = 0;
    int col = 0;
    while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z')
        col = col * 26 + (ref[i++] - 'A' + 1);
    return {std::stoi(ref.substr(i)), col};
}

}  // namespace

NewSheet read_new_sheet(const std::filesystem::path& xlsx, const std::string& title)
{
    const auto entries = read_zip(xlsx);
    pugi::xml_document wb, rels, sheet;
    wb.load_string(entries.at("xl/workbook.xml").c_str());
    rels.load_string(entries.at("xl/_rels/workbook.xml.rels").c_str());
    std::string rel_id;
    for (auto s : child(wb.document_element(), "sheets").children())
        if (s.attribute("name").value() == title)
            for (auto a : s.attributes())
                if (local(a.name()) == "id")
                    rel_id = a.value();
    std::string target;
    for (auto r : rels.document_element().children())
        if (rel_id == r.attribute("Id").value())
            target = r.attribute("Target").value();
    if (target.empty())
        throw std::runtime_error("new sheet not found: " + title);
    const std::string part = target[0] == '/' ? target.substr(1) : "xl/" + target;
    const std::string& xml = entries.at(part);
    if (!sheet.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata))
        throw std::runtime_error("new sheet is not XML");

    NewSheet out;
    out.title = title;
    const auto root = sheet.document_element();
    for (auto row : child(root, "sheetData").children()) {
        for (auto c : row.children()) {
            const auto [r, col] = ref_of(c.attribute("r").value());
            std::string value;
            if (auto f = child(c, "f"))
                value = std::string("=") + f.text().get();
            else if (auto v = child(c, "v"))
                value = v.text().get();
            else if (auto is = child(c, "is"))
                value = child(is, "t").text().get();
            const std::string t = c.attribute("t").value();
            if (t == "s")
                value = "#sst" + value;
            out.cells[r][col] = value;
            if (auto s = c.attribute("s"))
                out.styles[r][col] = s.value();
        }
    }
    if (auto mc = child(root, "mergeCells"))
        for (auto m : mc.children())
            out.merges.emplace_back(m.attribute("ref").value());
    return out;
}

}  // namespace test_support
