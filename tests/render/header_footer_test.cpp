// Excel's header and footer codes turned into the three sections' texts.
#include "render/header_footer.h"

#include <gtest/gtest.h>

namespace {

TEST(HeaderFooter, CodesBecomeTheTextsOfTheirSections)
{
    render::PageFields fields;
    fields.page = 3;
    fields.pages = 12;
    fields.date = "2026/12/19";
    fields.time = "16:48";
    fields.file = "工资表.xlsx修改后.xlsx";
    fields.sheet = "添加表头";
    struct Case {
        const char* name;
        const char* codes;
        const char *left, *centre, *right;
    };
    const Case cases[] = {
        {"TextBeforeAnySectionIsCentred", "工资条", "", "工资条", ""},
        {"ThreeSections", "&L&A&C第 &P 页，共 &N 页&R&F", "添加表头", "第 3 页，共 12 页", "工资表.xlsx修改后.xlsx"},
        {"DateAndTime", "&R&D &T", "", "", "2026/12/19 16:48"},
        {"PageOffsets", "&P+10|&P-2|&P+", "", "13|1|3+", ""},
        {"AmpersandDoubled", "A&&B", "", "A&B", ""},
        {"FontSizeColourAndStyleCodesShowNothing", "&\"宋体,加粗\"&14&B&K00FF00绿&K01+000色&U&I", "", "绿色", ""},
        {"ASectionRepeatedGoesOn", "&La&Cb&Lc", "ac", "b", ""},
        {"LineBreaksStay", "&C一\n二", "", "一\n二", ""},
        {"TrailingAmpersandIsText", "50&", "", "50&", ""},
        {"PicturesAndPathsShowNothing", "&G&Z", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const render::HeaderFooterText text = render::expand_header_footer(c.codes, fields);
        EXPECT_EQ(text.left, c.left);
        EXPECT_EQ(text.centre, c.centre);
        EXPECT_EQ(text.right, c.right);
    }
    EXPECT_TRUE(render::shows_page_count("&C共 &N 页"));
    EXPECT_FALSE(render::shows_page_count("&&N &P"));
}

}  // namespace
