// preview_pane.cpp: the Qt preview's controls, handing every input to the shared canvas.
#include "preview_pane.h"

#include "people.h"
#include "texts.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace app {

namespace {

// Turns wheel, key, scroll bar and button input into calls on one PreviewCanvas, then makes the
// widgets mirror what that canvas reports. CanvasView paints the canvas's picture, or a text in
// its place, and reports changes through `changed`; PreviewPane builds the controls around it and
// leads that callback, the bars and the zoom buttons to follow_canvas(). There the bars, the zoom
// label and the buttons are set and more source rows are asked for, so the methods that show
// something new end with it. Signal blockers keep those updates from coming back as user input.
QString qtext(const std::string& text)
{
    return QString::fromStdString(text);
}

}  // namespace

// Keeps only a reference: the canvas must live as long as this view handles events. The canvas
// learns its size from resizeEvent(), not here.
CanvasView::CanvasView(QWidget* parent, PreviewCanvas& canvas) : QWidget(parent), canvas_(canvas)
{
    // Focus by Tab as well as by click; without a focus policy no key would reach keyPressEvent().
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(160, 80);
}

void CanvasView::show_text(const QString& text)
{
    // Kept even while a picture is drawn: paintEvent() prefers the picture, so the text shows only
    // once the canvas has none.
    text_ = text;
    update();
}

void CanvasView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    // The pointer lives through the whole if statement, which matters because the QImage below
    // borrows the pixels without copying them.
    if (const std::shared_ptr<const render::Image> picture = canvas_.picture()) {
        // cairo's premultiplied ARGB in native byte order is Qt's ARGB32_Premultiplied.
        QImage image(picture->pixels.data(), picture->width, picture->height, picture->stride,
                     QImage::Format_ARGB32_Premultiplied);
        // Makes the image count in device pixels: at a ratio of 2, one 800 pixels wide covers 400
        // widget units instead of 800.
        image.setDevicePixelRatio(devicePixelRatioF());
        painter.drawImage(QPointF(0, 0), image);
    } else if (!text_.isEmpty()) {
        painter.setPen(palette().color(QPalette::Disabled, QPalette::WindowText));
        painter.drawText(rect().adjusted(16, 16, -16, -16), Qt::AlignCenter | Qt::TextWordWrap, text_);
    }
    if (hasFocus()) {
        painter.setPen(QColor(0x5B, 0x9B, 0xD5));
        // A one-pixel outline reaches one past the width and height given to drawRect, so without
        // the -1 the right and bottom edges would be cut off.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void CanvasView::resizeEvent(QResizeEvent*)
{
    canvas_.resize(width(), height(), devicePixelRatioF());
    if (changed)
        changed();
}

void CanvasView::wheelEvent(QWheelEvent* event)
{
    const QPoint angle = event->angleDelta();
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    // A sideways wheel, or Shift with the usual one, moves across.
    const bool across = (event->modifiers() & Qt::ShiftModifier) || (angle.y() == 0 && angle.x() != 0);
    // The vertical angle wins when there is one: (0, 120) gives 120 and goes across only with
    // Shift, (120, 0) gives 120 and goes across by itself. The canvas call stands first in the
    // condition, so it runs even when `changed` is not set.
    if (canvas_.wheel(angle.y() != 0 ? angle.y() : angle.x(), across, ctrl) && changed)
        changed();
    // Accepted even when nothing moved, so that a wheel turn at the edge of the drawing does not
    // go on to a parent widget.
    event->accept();
}

void CanvasView::keyPressEvent(QKeyEvent* event)
{
    using Key = PreviewCanvas::Key;
    std::optional<Key> key;
    switch (event->key()) {
    case Qt::Key_Left: key = Key::left; break;
    case Qt::Key_Right: key = Key::right; break;
    case Qt::Key_Up: key = Key::up; break;
    case Qt::Key_Down: key = Key::down; break;
    case Qt::Key_PageUp: key = Key::page_up; break;
    case Qt::Key_PageDown: key = Key::page_down; break;
    case Qt::Key_Home: key = Key::home; break;
    case Qt::Key_End: key = Key::end; break;
    // On many keyboards + is Shift with the = key, so taking both zooms in without Shift.
    case Qt::Key_Plus:
    case Qt::Key_Equal: key = Key::zoom_in; break;
    case Qt::Key_Minus: key = Key::zoom_out; break;
    default: break;
    }
    if (!key) {
        // A key with no meaning here goes to the base class, which leaves it to the parent
        // widgets.
        QWidget::keyPressEvent(event);
        return;
    }
    canvas_.key(*key);
    // End may ask for rows without moving yet: the pane hears of it either way.
    if (changed)
        changed();
}

void CanvasView::mousePressEvent(QMouseEvent*)
{
    setFocus(Qt::MouseFocusReason);
}

// Builds the bar, the people list and the drawing first and connects signals last, because the
// handlers lead to follow_canvas(), which uses nearly all of these widgets.
PreviewPane::PreviewPane(QWidget* parent) : QWidget(parent)
{
    // Small enough that the window fits a 1366×768 screen at 150 %: the preview gives way first.
    setMinimumSize(320, 120);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto* column = new QVBoxLayout(this);
    // The window's own margins, as the rows above keep them.
    column->setContentsMargins(10, 0, 10, 10);
    column->setSpacing(4);
    auto* bar = new QHBoxLayout;
    legend_ = new QLabel(this);
    legend_->setObjectName(QStringLiteral("preview_legend"));
    // Wraps rather than widening the window.
    legend_->setWordWrap(true);
    bar->addWidget(legend_, 1);
    const auto small_button = [this, bar](const char* text, const char* name, const char* tip) {
        auto* button = new QPushButton(QString::fromUtf8(text), this);
        button->setObjectName(QString::fromUtf8(name));
        button->setToolTip(QString::fromUtf8(tip));
        // Reached by Tab but not by a click, so pressing a button leaves the keyboard with the
        // drawing if it was there.
        button->setFocusPolicy(Qt::TabFocus);
        bar->addWidget(button);
        return button;
    };
    previous_ = small_button(text::previous_person, "previous_person", "上一个人的文件（Alt+P）");
    next_ = small_button(text::next_person, "next_person", "下一个人的文件（Alt+N）");
    const auto tool_button = [this, bar](const char* text, const char* name, const char* tip) {
        auto* button = new QToolButton(this);
        button->setText(QString::fromUtf8(text));
        button->setObjectName(QString::fromUtf8(name));
        button->setToolTip(QString::fromUtf8(tip));
        button->setFocusPolicy(Qt::TabFocus);
        bar->addWidget(button);
        return button;
    };
    zoom_out_ = tool_button("−", "zoom_out", "缩小（Ctrl+滚轮向下，或 −）");
    zoom_ = new QLabel(this);
    zoom_->setObjectName(QStringLiteral("zoom"));
    // Room for four characters from the start, so that the buttons beside it do not shift when 90%
    // becomes 100%.
    zoom_->setMinimumWidth(zoom_->fontMetrics().horizontalAdvance(QStringLiteral("400%")) + 4);
    zoom_->setAlignment(Qt::AlignCenter);
    bar->addWidget(zoom_);
    zoom_in_ = tool_button("+", "zoom_in", "放大（Ctrl+滚轮向上，或 +）");
    fit_width_ = small_button(text::fit_pane_width, "fit_pane_width", "缩放到正好占满预览的宽度");
    column->addLayout(bar);

    auto* body = new QHBoxLayout;
    body->setSpacing(6);
    people_box_ = new QWidget(this);
    auto* people = new QVBoxLayout(people_box_);
    people->setContentsMargins(0, 0, 0, 0);
    search_ = new QLineEdit(people_box_);
    search_->setObjectName(QStringLiteral("people_search"));
    search_->setPlaceholderText(QString::fromUtf8("找人：姓名或序号"));
    search_->setClearButtonEnabled(true);
    people->addWidget(search_);
    list_ = new QListWidget(people_box_);
    list_->setObjectName(QStringLiteral("people"));
    list_->setToolTip(QString::fromUtf8("每块一人：序号和姓名。选一个人，右边就显示他的文件；重名、空名已标出。"));
    people->addWidget(list_, 1);
    // Measured from a long sample line in the pane's own font, so the list's width follows the
    // font size and not the names in it.
    people_box_->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("00000  欧阳某某某（重名）")) + 24);
    people_box_->hide();
    body->addWidget(people_box_);

    auto* area = new QGridLayout;
    area->setSpacing(0);
    view_ = new CanvasView(this, canvas_);
    view_->setObjectName(QStringLiteral("preview_canvas"));
    view_->setToolTip(QString::fromUtf8("滚轮上下移动，Shift+滚轮左右移动，Ctrl+滚轮缩放；点一下后也可用方向键和 PageUp/PageDown。"));
    view_->changed = [this] { follow_canvas(); };
    down_ = new QScrollBar(Qt::Vertical, this);
    down_->setObjectName(QStringLiteral("preview_down"));
    across_ = new QScrollBar(Qt::Horizontal, this);
    across_->setObjectName(QStringLiteral("preview_across"));
    area->addWidget(view_, 0, 0);
    area->addWidget(down_, 0, 1);
    area->addWidget(across_, 1, 0);
    body->addLayout(area, 1);
    column->addLayout(body, 1);

    // The other axis is taken from the canvas, not from its bar, so that moving one bar changes
    // one coordinate. follow_canvas() blocks the bars' signals, which keeps this from calling
    // itself.
    connect(down_, &QScrollBar::valueChanged, this, [this](int y) {
        if (canvas_.scroll_to(canvas_.horizontal().position, y))
            follow_canvas();
    });
    connect(across_, &QScrollBar::valueChanged, this, [this](int x) {
        if (canvas_.scroll_to(x, canvas_.vertical().position))
            follow_canvas();
    });
    connect(zoom_in_, &QToolButton::clicked, this, [this] {
        canvas_.zoom_in();
        follow_canvas();
    });
    connect(zoom_out_, &QToolButton::clicked, this, [this] {
        canvas_.zoom_out();
        follow_canvas();
    });
    connect(fit_width_, &QPushButton::clicked, this, [this] {
        canvas_.fit_width();
        follow_canvas();
    });
    connect(previous_, &QPushButton::clicked, this, [this] { step_person(-1); });
    connect(next_, &QPushButton::clicked, this, [this] { step_person(+1); });
    connect(search_, &QLineEdit::textChanged, this, [this] { fill_list(); });
    // Enter in the search shows the first person found.
    connect(search_, &QLineEdit::returnPressed, this, [this] {
        if (list_->count() > 0)
            choose_row(0);
    });
    // Row -1 means that no item is current, which is not a choice of a person.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            choose_row(row);
    });
    follow_canvas();
}

const QString& PreviewPane::text() const
{
    return view_->text();
}

void PreviewPane::show_sheet(std::shared_ptr<const render::Layout> layout, bool more_rows, std::int64_t rows_read)
{
    // Both are set before follow_canvas(), which may at once ask for more rows if this drawing
    // still ends too near the visible part.
    rows_read_ = rows_read;
    asked_rows_ = false;
    // Read here because the layout is moved away two steps below.
    last_row_drawn_ = layout->rows.empty() ? 0 : layout->rows.back();
    view_->show_text({});
    canvas_.show(sheet_content(std::move(layout)), more_rows, false);
    follow_canvas();
}

void PreviewPane::show_page(std::shared_ptr<const CanvasContent> page)
{
    view_->show_text({});
    canvas_.show(std::move(page), false, true);
    follow_canvas();
}

void PreviewPane::show_text(const QString& text)
{
    last_row_drawn_ = 0;
    // The picture has to go, since paintEvent() would draw it in place of the text.
    canvas_.clear();
    view_->show_text(text);
    follow_canvas();
}

void PreviewPane::set_legend(const QString& text)
{
    legend_->setText(text);
    legend_->setToolTip(text);
}

void PreviewPane::set_people(std::shared_ptr<const std::vector<Person>> people, std::int64_t chosen)
{
    // Compares the contents, not the pointers, and before people_ is replaced: an equal list in a
    // new vector need not be rebuilt, which would lose the list's scroll position.
    const bool same = people_ && people && *people_ == *people;
    people_ = std::move(people);
    chosen_ = chosen;
    people_box_->setVisible(people_ && !people_->empty());
    // An equal list is still refilled when its current item is not the chosen block, for example
    // when the list stands on block 3 and `chosen` is 5.
    if (!same)
        fill_list();
    else if (list_->currentItem() == nullptr || list_->currentItem()->data(Qt::UserRole).toLongLong() != chosen_)
        fill_list();
    follow_canvas();
}

void PreviewPane::fill_list()
{
    // Clearing and selecting would otherwise emit currentRowChanged and ask for a person's page
    // that nobody picked.
    const QSignalBlocker quiet(list_);
    list_->clear();
    if (!people_)
        return;
    // When no one has a name, an empty name is nothing special and is not coloured; with at least
    // one name, each empty one is.
    const bool named = std::any_of(people_->begin(), people_->end(), [](const Person& p) { return !p.name.empty(); });
    for (const std::size_t i : find_people(*people_, search_->text().toStdString())) {
        const Person& person = (*people_)[i];
        auto* item = new QListWidgetItem(qtext(person_line(person, named)), list_);
        // The search changes the rows, so the block travels with the item: row 0 may hold block
        // 57.
        item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(person.block));
        if (person.repeated || (named && person.name.empty()))
            item->setForeground(QColor(0xC0, 0x50, 0x00));
        // If the search filters the chosen block out, no item becomes current, yet chosen_ keeps
        // its value.
        if (person.block == chosen_)
            list_->setCurrentItem(item);
    }
}

// The common end of a click, Enter in the search and the two step buttons. A row outside the list
// gives no item and does nothing.
void PreviewPane::choose_row(int row)
{
    QListWidgetItem* item = list_->item(row);
    if (!item)
        return;
    {
        const QSignalBlocker quiet(list_);
        list_->setCurrentItem(item);
    }
    const std::int64_t block = item->data(Qt::UserRole).toLongLong();
    // Choosing the shown block again, as Enter pressed twice does, asks for no new page.
    if (block == chosen_)
        return;
    // Stored before wants_person runs, so that a set_people() called from it already compares with
    // the new block.
    chosen_ = block;
    follow_canvas();
    if (wants_person)
        wants_person(block);
}

void PreviewPane::step_person(int step)
{
    if (list_->count() == 0)
        return;
    // Without a current row either direction starts at the first one. At the ends the row stays:
    // in a list of 3, row 2 plus 1 is clamped to 2, and choose_row() then finds the same block.
    const int row = list_->currentRow() < 0 ? 0 : std::clamp(list_->currentRow() + step, 0, list_->count() - 1);
    choose_row(row);
}

void PreviewPane::follow_canvas()
{
    const auto follow = [](QScrollBar* bar, const PreviewCanvas::ScrollBar& state) {
        // setRange() may move the value by itself, and that signal would scroll the canvas back
        // while it is being followed.
        const QSignalBlocker quiet(bar);
        // The canvas gives the whole extent, Qt wants the last position: 1000 with a page of 300
        // gives 0 to 700, and an extent shorter than the page gives 0.
        bar->setRange(0, std::max(0, state.maximum - state.page));
        bar->setPageStep(state.page);
        bar->setSingleStep(40);
        bar->setValue(state.position);
        bar->setEnabled(state.needed());
    };
    follow(down_, canvas_.vertical());
    follow(across_, canvas_.horizontal());
    const bool drawn = !canvas_.empty();
    zoom_->setText(drawn ? QString::number(canvas_.zoom_percent()) + QLatin1Char('%') : QString());
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{zoom_in_, zoom_out_, fit_width_})
        button->setEnabled(drawn);
    const bool listed = people_ && !people_->empty();
    previous_->setVisible(listed);
    next_->setVisible(listed);
    // With no current row (-1) this stays disabled, while the next button is enabled since -1 + 1
    // is below the count; it then picks the first row.
    previous_->setEnabled(listed && list_->currentRow() > 0);
    next_->setEnabled(listed && list_->currentRow() + 1 < list_->count());
    view_->update();
    if (wants_rows && !asked_rows_)
        if (const std::optional<std::int64_t> rows = canvas_.rows_wanted(rows_read_)) {
            // Asked once until the next drawing comes, which says how far it got.
            asked_rows_ = true;
            // Called after the flag is set, so a handler that leads back into this method does not
            // ask a second time.
            wants_rows(*rows);
        }
}

}  // namespace app
