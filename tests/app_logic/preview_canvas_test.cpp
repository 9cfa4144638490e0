// The preview's scrolling, zooming and reading on, and the names list beside it.
#include "app/people.h"
#include "app/preview_canvas.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <tuple>

namespace {

// A plain size: what is drawn does not matter to where the pane is.
class Sheet : public app::CanvasContent {
public:
    Sheet(double width, double height) : width_(width), height_(height) {}
    double width() const override { return width_; }
    double height() const override { return height_; }
    render::Image draw(render::FontLibrary&, double x, double y, double scale, int width, int height) const override
    {
        drawn_at = {x, y, scale};
        render::Image image;
        image.width = width;
        image.height = height;
        return image;
    }
    mutable std::tuple<double, double, double> drawn_at;

private:
    double width_, height_;
};

using Key = app::PreviewCanvas::Key;

TEST(PreviewCanvas, KeysAndWheelMoveWithinTheSheet)
{
    app::PreviewCanvas canvas;
    canvas.resize(400, 300);
    canvas.show(std::make_shared<Sheet>(1000, 5000));
    struct Step {
        const char* name;
        std::function<bool(app::PreviewCanvas&)> act;
        int x, y;
    };
    const Step steps[] = {
        {"UpAtTheTopStays", [](auto& c) { return c.key(Key::up); }, 0, 0},
        {"Down", [](auto& c) { return c.key(Key::down); }, 0, 40},
        {"PageDown", [](auto& c) { return c.key(Key::page_down); }, 0, 300},
        {"WheelDownANotch", [](auto& c) { return c.wheel(-120, false, false); }, 0, 360},
        {"ShiftWheelGoesAcross", [](auto& c) { return c.wheel(-120, true, false); }, 60, 360},
        {"Right", [](auto& c) { return c.key(Key::right); }, 100, 360},
        {"EndGoesToTheLastRow", [](auto& c) { return c.key(Key::end); }, 100, 4700},
        {"PageDownAtTheEndStays", [](auto& c) { return c.key(Key::page_down); }, 100, 4700},
        {"ScrollBarPastTheEdgesIsHeldIn", [](auto& c) { return c.scroll_to(5000, -20); }, 600, 0},
        {"Home", [](auto& c) { return c.key(Key::home); }, 0, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const app::PreviewCanvas::ScrollBar before = canvas.vertical();
        const int before_x = canvas.horizontal().position;
        const bool changed = step.act(canvas);
        EXPECT_EQ(canvas.horizontal().position, step.x);
        EXPECT_EQ(canvas.vertical().position, step.y);
        EXPECT_EQ(changed, before.position != step.y || before_x != step.x);
    }
    EXPECT_EQ(canvas.vertical(), (app::PreviewCanvas::ScrollBar{5000, 300, 0}));
    EXPECT_TRUE(canvas.vertical().needed());
}

TEST(PreviewCanvas, ZoomKeepsTheMiddleAndFitsTheWidth)
{
    app::PreviewCanvas canvas;
    canvas.resize(400, 300, 2);
    auto sheet = std::make_shared<Sheet>(800, 2000);
    canvas.show(sheet);
    EXPECT_EQ(canvas.zoom_percent(), 100);
    canvas.scroll_to(200, 850);  // the middle at (400, 1000)
    EXPECT_TRUE(canvas.zoom_in());
    EXPECT_EQ(canvas.zoom_percent(), 110);
    EXPECT_EQ(canvas.horizontal().position, 240);  // 400 × 1.1 − 200
    EXPECT_EQ(canvas.vertical().position, 950);    // 1000 × 1.1 − 150
    EXPECT_TRUE(canvas.wheel(-120, false, true));  // Ctrl+wheel down
    EXPECT_EQ(canvas.zoom_percent(), 100);
    for (int i = 0; i < 20; ++i)
        canvas.zoom_out();
    EXPECT_EQ(canvas.zoom_percent(), app::PreviewCanvas::zoom_steps().front());
    EXPECT_FALSE(canvas.zoom_out());

    EXPECT_TRUE(canvas.fit_width());
    EXPECT_EQ(canvas.zoom_percent(), 50);
    EXPECT_FALSE(canvas.horizontal().needed());
    // The fit follows the pane's width until the zoom is changed by hand.
    canvas.resize(800, 300, 2);
    EXPECT_EQ(canvas.zoom_percent(), 100);
    EXPECT_TRUE(canvas.fitting_width());
    canvas.zoom_in();
    EXPECT_FALSE(canvas.fitting_width());

    // The picture is the pane's size in device pixels, drawn from the sheet's point at the top left.
    canvas.scroll_to(0, 110);
    const auto picture = canvas.picture();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 1600);
    EXPECT_EQ(picture->height, 600);
    EXPECT_DOUBLE_EQ(std::get<0>(sheet->drawn_at), 0);
    EXPECT_NEAR(std::get<1>(sheet->drawn_at), 100, 1e-9);
    EXPECT_NEAR(std::get<2>(sheet->drawn_at), 2.2, 1e-9);
    EXPECT_EQ(canvas.picture(), picture);  // nothing changed: not drawn again
}

TEST(PreviewCanvas, MoreRowsAreReadAsTheEndNears)
{
    app::PreviewCanvas canvas;
    canvas.resize(400, 300);
    canvas.show(std::make_shared<Sheet>(400, 3000), true);
    EXPECT_EQ(canvas.rows_wanted(200), std::nullopt);
    canvas.scroll_to(0, 2500);
    EXPECT_EQ(canvas.rows_wanted(200), 400);
    // More rows drawn: the view stays where it was.
    canvas.show(std::make_shared<Sheet>(400, 6000), true);
    EXPECT_EQ(canvas.vertical().position, 2500);
    EXPECT_EQ(canvas.rows_wanted(400), std::nullopt);
    // End reads the rest, then goes to its end once it has come.
    canvas.key(Key::end);
    EXPECT_EQ(canvas.rows_wanted(400), std::numeric_limits<std::int64_t>::max());
    canvas.show(std::make_shared<Sheet>(400, 90000), false);
    EXPECT_EQ(canvas.vertical().position, 90000 - 300);
    EXPECT_EQ(canvas.rows_wanted(100000), std::nullopt);

    // A page is never read on, and starts fitted to the pane's width.
    canvas.show(std::make_shared<Sheet>(800, 1100), true, true);
    EXPECT_TRUE(canvas.showing_page());
    EXPECT_EQ(canvas.zoom_percent(), 50);
    EXPECT_EQ(canvas.vertical().position, 0);
    canvas.key(Key::end);
    EXPECT_EQ(canvas.rows_wanted(100), std::nullopt);
}

TEST(People, LinesAndSearch)
{
    const std::vector<app::Person> people{
        {1, "张三", "1_张三", true}, {2, "Li Si", "2_Li Si", false}, {3, "", "3", false}, {12, "张三", "12_张三", true}};
    EXPECT_EQ(app::person_line(people[0], true), "1  张三（重名）");
    EXPECT_EQ(app::person_line(people[1], true), "2  Li Si");
    EXPECT_EQ(app::person_line(people[2], true), "3  （空名）");
    // Without a name column no block lacks one.
    EXPECT_EQ(app::person_line(people[2], false), "3  ");
    struct Case {
        const char* query;
        std::vector<std::size_t> found;
    };
    const Case cases[] = {
        {"", {0, 1, 2, 3}}, {"  ", {0, 1, 2, 3}}, {"张", {0, 3}},  {"li si", {1}},
        {" 3 ", {2}},       {"12", {3}},          {"1_", {0}},     {"王", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(app::find_people(people, c.query), c.found);
    }
    EXPECT_EQ(app::person_legend(people[3], 40), "第 12 人：张三（12_张三，共 40 人）");
}

}  // namespace
