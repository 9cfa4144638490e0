// slip_page.cpp: a block laid out as a person's slip, on the paper and with the header and footer of
// the sheet's page setup.
#include "per_person/slip_page.h"

#include "per_person/block_names.h"
#include "sheet_rows/sheet_rows.h"

#include <algorithm>

namespace per_person {

render::SheetView slip_view(const sheet_rows::SheetBlocks& sheet, const sheet_rows::Block& block)
{
    return sheet_rows::result_view(block.rows, sheet.block_sheet(block), true, block.rows.data.last_row);
}

SlipPage slip_page(const sheet_rows::SheetBlocks& sheet, const sheet_rows::Block& block, const std::string& file_name,
                   render::FontLibrary& fonts, const render::PageFields* fields)
{
    return slip_page(sheet, block, slip_view(sheet, block), file_name, fonts, fields);
}

SlipPage slip_page(const sheet_rows::SheetBlocks& sheet, const sheet_rows::Block& block, const render::SheetView& view,
                   const std::string& file_name, render::FontLibrary& fonts, const render::PageFields* fields)
{
    const sheet_rows::SourceTop& rows = block.rows;
    // The slip alone, as tall as it is: no margin marks or gridlines, and no row left out.
    render::LayoutOptions options;
    options.margin = 0;
    options.gridlines = false;
    options.max_height = 1e9;
    options.last_column = std::max<std::uint32_t>(1, render::used_columns(view));
    SlipPage page;
    page.layout = std::make_shared<const render::Layout>(
        render::lay_out_sheet(view, sheet_rows::looks_of(rows), rows.default_font, fonts, options));
    const header_repeat::PrintSettings& print = sheet.setup().print;
    page.paper = render::paper_of(print);
    // The sheet's header and footer, as the person's own workbook prints them.
    if (std::optional<render::PageTexts> texts = render::page_texts(print)) {
        page.header_footer = render::PageHeaderFooter{
            std::move(*texts), fields ? *fields : render::page_fields({}, sheet.sheet().name), rows.default_font};
        page.header_footer->fields.file = file_name;
    }
    return page;
}

std::string slip_stem(const sheet_rows::SheetBlocks& sheet, const sheet_rows::Block& block, const SplitOptions& options)
{
    const BlockNamer namer(sheet.header(), sheet.header_rows(), sheet.blocks(), options);
    return namer.stem(block, slip_view(sheet, block));
}

std::vector<std::string> file_stems(sheet_rows::SheetBlocks& sheet, const SplitOptions& options)
{
    BlockNamer namer(sheet.header(), sheet.header_rows(), sheet.blocks(), options);
    std::vector<std::string> stems, notes;
    sheet.read_blocks([&](const sheet_rows::Block& block) { stems.push_back(namer.name(block, slip_view(sheet, block), notes)); });
    return stems;
}

}  // namespace per_person
