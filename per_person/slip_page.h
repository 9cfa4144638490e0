// slip_page.h: a person's PDF page as the split writes it (the slip laid out, its paper, its header
// and footer), made in one place for the split and for a window that shows one person's slip first.
#pragma once

#include "per_person/split.h"
#include "render/page_output.h"
#include "render/sheet_layout.h"
#include "render/sheet_view.h"
#include "sheet_rows/blocks.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace per_person {

struct SlipPage {
    std::shared_ptr<const render::Layout> layout;  // laid out as the person's PDF and PNG are
    render::Paper paper;
    std::optional<render::PageHeaderFooter> header_footer;  // with the file name filled in
};

// The block as a person's file shows it: the header and the block's rows, formatted, and no
// padding rows after the last person.
render::SheetView slip_view(const sheet_rows::SheetBlocks& sheet, const sheet_rows::Block& block);

// The page of `block`'s PDF, named `file_name` (e.g. "3_张三.pdf"), as the split writes it: drawn
// with render::draw_slip_page (render::pdf_page for the file, render::draw_page_image for a
// picture) it is that PDF's page. The header and footer show `file_name` for &F and, from
// `fields`, the date and time (&D, &T) and the sheet's name (&A): split() passes the ones it took
// once for its whole run, so that every person's page shows the same moment; without `fields`,
// those of now. Throws workbook::Error when a font cannot be opened.
SlipPage slip_page(const sheet_rows::SheetBlocks& sheet, const sheet_rows::Block& block, const std::string& file_name,
                   render::FontLibrary& fonts, const render::PageFields* fields = nullptr);
// The same for `view`, the block's slip_view() already made.
SlipPage slip_page(const sheet_rows::SheetBlocks& sheet, const sheet_rows::Block& block, const render::SheetView& view,
                   const std::string& file_name, render::FontLibrary& fonts, const render::PageFields* fields = nullptr);

// The stem of `block`'s files ("03_张三", without the extension) as split() with `options` names
// it, found from this block alone. It differs from the split's only when an earlier block's files
// already have this stem (a repeated name): the split then puts the block's number in front, which
// only naming the blocks in order finds (file_stems()). Throws workbook::Error as split() does for
// a name column or pattern the header lacks.
std::string slip_stem(const sheet_rows::SheetBlocks& sheet, const sheet_rows::Block& block, const SplitOptions& options);

// Every block's stem, in order, exactly as split() with `options` names them. Reads the blocks
// through once (read_blocks()); throws as slip_stem() does, and as read_blocks() does.
std::vector<std::string> file_stems(sheet_rows::SheetBlocks& sheet, const SplitOptions& options);

}  // namespace per_person
