// Where the blocks of a printed sheet go on its pages, and its columns across them. The pages
// themselves are read back with poppler in tests/check/sheet_pdf_test.py.
#include "render/sheet_pages.h"

#include <gtest/gtest.h>

namespace {

using Piece = render::Paginator::Piece;

// Rows of `height` pixels each, `rows` of them, as edges from 0.
std::vector<double> edges(int rows, double height)
{
    // The leading 0 gives one more edge than there are rows, so row i lies between y[i] and y[i +
    // 1]: edges(3, 10) is 0, 10, 20, 30.
    std::vector<double> y{0};
    for (int i = 0; i < rows; ++i)
        y.push_back(y.back() + height);
    return y;
}

TEST(Paginator, BlocksStayWholeOnAPageWheneverTheyFitAndTallerOnesFlowOn)
{
    struct Step {
        int rows;
        // Whether a block fits is judged by this, not by its last edge: nine rows with content 70,
        // placed at 20, reach 90 of 100 and stay, and their blank rows are cut at 80 of the
        // block's 90 px.
        double content;  // bottom of the rows before the blank ones
        bool break_before;
        // A piece holds whether it opens a page, its offset on that page, then its start and end
        // within the block: {false, 20, 80, 160} puts the block's pixels 80 to 160 at 20 on the
        // current page.
        std::vector<Piece> pieces;
        // Two header rows leave 80 of 100 px for the rows below them on a further page; ten would
        // leave none, so they are not repeated. With 10 px left on a page, header and first row
        // need 30, so the block starts a new one.
        std::size_t header = 0;  // rows repeated on each page a tall block goes on to
    };
    struct Case {
        const char* name;
        double room;
        std::vector<Step> steps;
        // Equals the number of pieces in the case that open a page; a repeated header is such a
        // piece, the rows under it are not.
        std::int64_t pages;
    };
    const Case cases[] = {
        {"ThreeBlocksOnOnePage", 100, {{3, 30, false, {{true, 0, 0, 30}}}, {3, 30, false, {{false, 30, 0, 30}}},
                                       {3, 30, false, {{false, 60, 0, 30}}}}, 1},
        {"ABlockThatDoesNotFitStartsAPage", 100, {{4, 40, false, {{true, 0, 0, 40}}}, {4, 40, false, {{false, 40, 0, 40}}},
                                                  {4, 40, false, {{true, 0, 0, 40}}}}, 2},
        {"BlankRowsAfterABlockAreCutAtThePageEnd", 100, {{5, 40, false, {{true, 0, 0, 50}}}, {5, 40, false, {{false, 50, 0, 50}}},
                                                         {5, 40, false, {{true, 0, 0, 50}}}}, 2},
        {"BlankRowsThatReachPastThePageAreLeftOut", 100, {{2, 20, false, {{true, 0, 0, 20}}}, {9, 70, false, {{false, 20, 0, 80}}}}, 1},
        {"AManualBreakEndsThePage", 100, {{2, 20, false, {{true, 0, 0, 20}}}, {2, 20, true, {{true, 0, 0, 20}}}}, 2},
        {"ABreakBeforeTheFirstBlockMakesNoEmptyPage", 100, {{2, 20, true, {{true, 0, 0, 20}}}}, 1},
        {"ATallBlockGoesOnBelowThePreviousOneCutBetweenRows", 100,
         {{2, 20, false, {{true, 0, 0, 20}}}, {25, 250, false, {{false, 20, 0, 80}, {true, 0, 80, 180}, {true, 0, 180, 250}}}}, 3},
        {"ATallBlockRepeatsItsHeaderOnEachPageItGoesOnTo", 100,
         {{2, 20, false, {{true, 0, 0, 20}}},
          {25, 250, false, {{false, 20, 0, 80}, {true, 0, 0, 20}, {false, 20, 80, 160}, {true, 0, 0, 20}, {false, 20, 160, 240},
                            {true, 0, 0, 20}, {false, 20, 240, 250}}, 2},
          {2, 20, false, {{false, 30, 0, 20}}}}, 4},
        {"ATallBlockWhoseHeaderAndFirstRowDoNotFitStartsAPage", 100,
         {{9, 90, false, {{true, 0, 0, 90}}},
          {25, 250, false, {{true, 0, 0, 100}, {true, 0, 0, 20}, {false, 20, 100, 180}, {true, 0, 0, 20}, {false, 20, 180, 250}}, 2}}, 4},
        {"AManualBreakStartsATallBlockOnANewPage", 100,
         {{2, 20, false, {{true, 0, 0, 20}}},
          {25, 250, true, {{true, 0, 0, 100}, {true, 0, 0, 20}, {false, 20, 100, 180}, {true, 0, 0, 20}, {false, 20, 180, 250}}, 2}}, 4},
        {"AHeaderThatLeavesNoRoomForARowIsNotRepeated", 100,
         {{25, 250, false, {{true, 0, 0, 100}, {true, 0, 100, 200}, {true, 0, 200, 250}}, 10}}, 3},
        {"BlankRowsAfterATallBlockFollowItsLastRows", 100,
         {{26, 250, false, {{true, 0, 0, 100}, {true, 0, 0, 20}, {false, 20, 100, 180}, {true, 0, 0, 20}, {false, 20, 180, 260}}, 2}}, 3},
        {"ARowTallerThanAPageIsCutAtThePageEnd", 100, {{1, 250, false, {{true, 0, 0, 100}, {true, 0, 100, 200}, {true, 0, 200, 250}}}}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One paginator serves all steps of a case, because each block is placed where the
        // previous one ended; a new one per case starts again on an empty page.
        render::Paginator paginator(c.room);
        for (const Step& step : c.steps) {
            // A single row takes the whole content as its height, which makes the 250 px row;
            // otherwise rows are 10 px and those past the content are blank.
            std::vector<double> y = edges(step.rows, step.rows == 1 ? step.content : 10);
            EXPECT_EQ(paginator.place(y, step.content, step.break_before, step.header), step.pieces);
        }
        EXPECT_EQ(paginator.pages(), c.pages);
    }
}

TEST(Paginator, ColumnsAcrossPages)
{
    EXPECT_EQ(render::column_bands({0, 50, 100, 150}, 200), (std::vector<std::pair<std::size_t, std::size_t>>{{0, 3}}));
    // Bands are half-open column indexes: five columns of 50 px at 100 px a page give 0 to 2, 2 to
    // 4, and the last alone.
    EXPECT_EQ(render::column_bands({0, 50, 100, 150, 200, 250}, 100),
              (std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}, {2, 4}, {4, 5}}));
    // A column wider than the page has a page of its own; hidden columns go with their neighbours.
    EXPECT_EQ(render::column_bands({0, 30, 330, 330, 360}, 100),
              (std::vector<std::pair<std::size_t, std::size_t>>{{0, 1}, {1, 2}, {2, 4}}));
    // A lone edge means no columns, hence no band.
    EXPECT_TRUE(render::column_bands({0}, 100).empty());
}

}  // namespace
