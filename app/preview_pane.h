// preview_pane.h: the Qt window's preview: the new sheet or one person's page, scrolled and zoomed
// as the shared PreviewCanvas says, with the names of 每人一份 beside it.
#pragma once

#include "people.h"
#include "preview_canvas.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollBar;
class QToolButton;

namespace app {

// The drawing itself: paints the canvas's picture and hands it the wheel, the keys and its size.
class CanvasView : public QWidget {
public:
    CanvasView(QWidget* parent, PreviewCanvas& canvas);
    // Called after any change of what the canvas shows, from input here or from outside.
    std::function<void()> changed;
    void show_text(const QString& text);
    const QString& text() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    PreviewCanvas& canvas_;
    QString text_;
};

class PreviewPane : public QWidget {
public:
    explicit PreviewPane(QWidget* parent);

    // The new sheet's drawing; `more_rows`: the sheet goes on past it.
    void show_sheet(std::shared_ptr<const render::Layout> layout, bool more_rows, std::int64_t rows_read);
    // One person's page as its PDF will print it.
    void show_page(std::shared_ptr<const CanvasContent> page);
    // In place of the drawing, why there is none.
    void show_text(const QString& text);
    // The line above the drawing: what its marks mean, or whose page it is.
    void set_legend(const QString& text);
    // The people of 每人一份 in the list beside the drawing; an empty list hides it. `chosen` is
    // the block shown.
    void set_people(std::shared_ptr<const std::vector<Person>> people, std::int64_t chosen);

    // The source rows to read next (the pane nears the end of what was read), and the block whose
    // page to show.
    std::function<void(std::int64_t rows)> wants_rows;
    std::function<void(std::int64_t block)> wants_person;

    bool has_image() const { return !canvas_.empty(); }
    const QString& text() const;
    PreviewCanvas& canvas() { return canvas_; }
    // The new sheet's last row that the drawing shows, 0 without one: how far the pane has read.
    std::int64_t last_row_drawn() const { return last_row_drawn_; }
    // The block chosen in the list, 0 when none.
    std::int64_t chosen() const { return chosen_; }
    void choose_row(int row);

private:
    void follow_canvas();
    void fill_list();
    void step_person(int step);

    PreviewCanvas canvas_;
    std::int64_t rows_read_ = 0;
    std::int64_t last_row_drawn_ = 0;
    bool asked_rows_ = false;
    std::shared_ptr<const std::vector<Person>> people_;
    std::int64_t chosen_ = 0;
    QLabel* legend_ = nullptr;
    QLabel* zoom_ = nullptr;
    QToolButton* zoom_out_ = nullptr;
    QToolButton* zoom_in_ = nullptr;
    QPushButton* fit_width_ = nullptr;
    QPushButton* previous_ = nullptr;
    QPushButton* next_ = nullptr;
    QWidget* people_box_ = nullptr;
    QLineEdit* search_ = nullptr;
    QListWidget* list_ = nullptr;
    CanvasView* view_ = nullptr;
    QScrollBar* across_ = nullptr;
    QScrollBar* down_ = nullptr;
};

}  // namespace app
