// fuzz_sheet.cpp: any bytes taken for the active worksheet's XML of an otherwise sound workbook.
// The scanner and expat must accept the same texts and read the same cells from them, except where
// the scanner leaves a text to expat by design; and the whole generation must end in a sound output
// or a clear refusal.
#include "generate_in_memory.h"
#include "stored_zip.h"
#include "support/checks.h"
#include "support/memory_file_system.h"
#include "workbook/error.h"
#include "workbook/fast_xml.h"
#include "workbook/package.h"
#include "workbook/shared_strings.h"
#include "workbook/sheet_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>

namespace {

// Serves twice: as the namespace bound to the r prefix in the workbook part, and as the stem of
// relationship types, so "/worksheet" appended to rel_ns gives the type of the sheet's
// relationship.
const char* const main_ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char* const rel_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Builds each part of the package except the worksheet, although the content types and the
// workbook's relationships already name xl/worksheets/sheet1.xml. The caller must add that entry
// under exactly this path, or both references dangle.
std::map<std::string, std::string> frame()
{
    // Namespace of the Relationships element itself, distinct from rel_ns, which goes into the
    // Type attributes.
    const std::string pkg_rel = "http://schemas.openxmlformats.org/package/2006/relationships";
    std::map<std::string, std::string> e;
    e["[Content_Types].xml"] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
        "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
        "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
        "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
        "</Types>";
    // Relationship ids are scoped to their own .rels part, so this rId1 does not clash with the
    // rId1 that the workbook part uses for its sheet.
    e["_rels/.rels"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"" + pkg_rel +
                       "\"><Relationship Id=\"rId1\" Type=\"" + rel_ns +
                       "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
    // The r:id must match an Id in xl/_rels/workbook.xml.rels. With a single sheet, the fuzzed
    // part is also the active one.
    e["xl/workbook.xml"] = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"") + main_ns +
                           "\" xmlns:r=\"" + rel_ns + "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    // Targets resolve against xl/, the folder of the workbook part, so worksheets/sheet1.xml means
    // xl/worksheets/sheet1.xml.
    e["xl/_rels/workbook.xml.rels"] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"" + pkg_rel + "\">"
        "<Relationship Id=\"rId1\" Type=\"" + std::string(rel_ns) + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
        "<Relationship Id=\"rId2\" Type=\"" + rel_ns + "/sharedStrings\" Target=\"sharedStrings.xml\"/>"
        "<Relationship Id=\"rId3\" Type=\"" + rel_ns + "/styles\" Target=\"styles.xml\"/></Relationships>";
    // Three entries make 0 to 2 the valid shared string indices; a fuzzed cell with t="s" and
    // value 3 points past the end. The entries differ on purpose of coverage: plain ASCII,
    // non-ASCII text and a rich text run.
    e["xl/sharedStrings.xml"] = std::string("<sst xmlns=\"") + main_ns +
                                "\" count=\"3\" uniqueCount=\"3\"><si><t>a</t></si><si><t>姓名</t></si>"
                                "<si><r><t>x</t></r></si></sst>";
    // Three cell formats make 0 to 2 the valid values of a cell's s attribute: general, the custom
    // 0.000 declared as 164, and the built-in date format 14.
    e["xl/styles.xml"] = std::string("<styleSheet xmlns=\"") + main_ns +
                         "\"><numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"0.000\"/></numFmts>"
                         "<fonts count=\"1\"><font/></fonts><fills count=\"1\"><fill/></fills><borders count=\"1\"><border/></borders>"
                         "<cellStyleXfs count=\"1\"><xf/></cellStyleXfs><cellXfs count=\"3\"><xf numFmtId=\"0\"/>"
                         "<xf numFmtId=\"164\" applyNumberFormat=\"1\"/><xf numFmtId=\"14\" applyNumberFormat=\"1\"/></cellXfs></styleSheet>";
    return e;
}


// The sheet as `parser` reads it; nullopt when refused.
std::optional<workbook::SheetData> read_with(const workbook::Package& package, workbook::SheetParser parser)
{
    // Built anew for each call, so neither parser starts from string lookups left behind by the
    // other. It stands outside the try because its part is fixed: a failure here is not a verdict
    // on the fuzzed sheet.
    workbook::SharedStringIndex strings(package, "xl/sharedStrings.xml");
    try {
        // With formatting, which reads everything the plain reading does and more.
        return workbook::read_sheet(package, "xl/worksheets/sheet1.xml", strings, {parser, true});
    } catch (const workbook::Error&) {
        // The message is dropped, so the comparison covers whether a parser refuses, not why.
        return std::nullopt;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto entries = frame();
    // The explicit length keeps NUL bytes inside the text, and an input of size 0 becomes an empty
    // part.
    entries["xl/worksheets/sheet1.xml"] = std::string(reinterpret_cast<const char*>(data), size);
    test_support::MemoryFileSystem files;
    const std::filesystem::path input = "/in/book.xlsx";
    files.files[input] = fuzz_support::stored_zip({entries.begin(), entries.end()});

    {
        // The inner scope ends the package's life before the generation opens the same path.
        workbook::Package package(input, files);
        // Read first and outside the try, as the reference against which the scanner is judged.
        const auto expat = read_with(package, workbook::SheetParser::expat);
        try {
            const auto fast = read_with(package, workbook::SheetParser::fast_only);
            // Two refusals count as agreement; only a split verdict aborts, which is how the
            // fuzzer learns of a finding.
            if (fast.has_value() != expat.has_value()) {
                std::fprintf(stderr, "only %s accepts the sheet\n", fast ? "the scanner" : "expat");
                std::abort();
            }
            // The check above makes expat hold a value whenever fast does, so both can be
            // dereferenced.
            if (fast && !test_support::same_sheet(*fast, *expat)) {
                std::fprintf(stderr, "the scanner and expat read different cells\n");
                std::abort();
            }
        } catch (const workbook::FastXmlUnsupported&) {
            // Left to expat by design: another encoding, a DOCTYPE, a name outside ASCII.
        }
    }

    // Runs for each input that gets this far, including sheets both parsers refused or the scanner
    // left to expat.
    generate_in_memory(files, input, size);
    return 0;
}
