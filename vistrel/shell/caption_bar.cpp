/*
 * Draws a window caption and turns mouse input on it into window moves and state changes. The
 * buttons are child widgets that take their own clicks, so the mouse handlers see only presses on
 * the rest of the bar. A drag runs through `drag_`: the press records where the window was
 * grabbed, the first move far enough away hands over to the window system or falls back to moving
 * the window here, and the release ends it. Every action goes to window(), the top-level window
 * that holds the bar.
 */
#include "vistrel/shell/caption_bar.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

#include "platform/ui/window_move.h"

namespace {

constexpr int kButtonWidth = 24;
constexpr int kButtonGap = 4;
const QColor kCaption(23, 27, 35);

enum class Button { close, maximize, restore, minimize, settings, update };

void DrawGear(QPainter& p, const QPointF& c) {
    p.drawEllipse(c, 2.5, 2.5);
    for (int i = 0; i < 8; ++i) {
        // Saved and restored for each tooth, or the shift and the rotation would add up from one
        // pass to the next.
        p.save();
        p.translate(c);
        p.rotate(i * 45.0);
        p.drawLine(QPointF(0, -4.5), QPointF(0, -6.5));
        p.restore();
    }
    p.drawEllipse(c, 4.5, 4.5);
}

// Draws on a pixmap the size of the whole button, so shapes are placed around its centre, (12,
// 15).
QIcon ButtonIcon(Button button) {
    QPixmap pixmap(kButtonWidth, CaptionBar::kHeight);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(225, 230, 238), 1.5));
    const QPointF c(kButtonWidth / 2.0, CaptionBar::kHeight / 2.0);
    switch (button) {
    case Button::close:
        p.drawLine(c + QPointF(-5, -5), c + QPointF(5, 5));
        p.drawLine(c + QPointF(-5, 5), c + QPointF(5, -5));
        break;
    case Button::maximize:
        p.drawRect(QRectF(c.x() - 5, c.y() - 5, 10, 10));
        break;
    case Button::restore:
        // The front window covers (7, 13) to (14, 20). The one behind is an open line from (10,
        // 13) round to (14, 17), leaving out the edges the front one hides.
        p.drawRect(QRectF(c.x() - 5, c.y() - 2, 7, 7));
        p.drawPolyline(QPolygonF({c + QPointF(-2, -2), c + QPointF(-2, -5), c + QPointF(5, -5), c + QPointF(5, 2),
                                  c + QPointF(2, 2)}));
        break;
    case Button::minimize:
        p.drawLine(c + QPointF(-5, 4), c + QPointF(5, 4));
        break;
    case Button::settings:
        DrawGear(p, c);
        break;
    case Button::update:
        DrawGear(p, c);
        // A newer version waits: a red dot on the gear.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(229, 72, 77));
        p.drawEllipse(c + QPointF(5.5, -5.5), 3, 3);
        break;
    }
    return QIcon(pixmap);
}

}  // namespace

CaptionBar::CaptionBar(const QString& title, QWidget* parent)
    : QWidget(parent),
      title_(title),
      close_(new QToolButton(this)),
      maximize_(new QToolButton(this)),
      minimize_(new QToolButton(this)),
      settings_(new QToolButton(this)) {
    setStyleSheet(QStringLiteral("QToolButton { border: 0; background: transparent; }"
                                 "QToolButton:hover { background: rgb(58, 65, 79); }"
                                 "QToolButton#close:hover { background: rgb(229, 72, 77); }"));
    // The #close rule in the style sheet matches this name; without it the button would get the
    // grey hover of the others.
    close_->setObjectName("close");
    close_->setIcon(ButtonIcon(Button::close));
    maximize_->setIcon(ButtonIcon(Button::maximize));
    minimize_->setIcon(ButtonIcon(Button::minimize));
    settings_->setIcon(ButtonIcon(Button::settings));
    for (QToolButton* button : {close_, maximize_, minimize_, settings_})
        button->setIconSize(QSize(kButtonWidth, kHeight));
    connect(close_, &QToolButton::clicked, this, [this] { window()->close(); });
    connect(maximize_, &QToolButton::clicked, this, [this] { ToggleMaximized(); });
    connect(minimize_, &QToolButton::clicked, this, [this] { window()->showMinimized(); });
    // The action is looked up at the click, so it can be set or replaced after construction; while
    // it is empty a click does nothing.
    connect(settings_, &QToolButton::clicked, this, [this] {
        if (settings_action_)
            settings_action_();
    });
}

void CaptionBar::SetUpdateAvailable(bool available) {
    settings_->setIcon(ButtonIcon(available ? Button::update : Button::settings));
}

// Nothing in the bar calls this, not even ToggleMaximized: it has to be called when the window's
// state changes, or the icon goes stale.
void CaptionBar::FollowWindowState() {
    maximize_->setIcon(ButtonIcon(window()->isMaximized() ? Button::restore : Button::maximize));
}

void CaptionBar::resizeEvent(QResizeEvent*) {
    int x = width() - kButtonWidth;
    // Placed from right to left: at a width of 400 they start at 376, 348, 320 and 292. settings_
    // has to stay last, as paintEvent ends the title's area at its left edge.
    for (QToolButton* button : {close_, maximize_, minimize_, settings_}) {
        button->setGeometry(x, 0, kButtonWidth, kHeight);
        x -= kButtonWidth + kButtonGap;
    }
}

void CaptionBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kCaption);
    QFont font(QStringLiteral("微软雅黑"));
    font.setPointSize(16);
    p.setFont(font);
    p.setPen(Qt::white);
    // Centred between the left edge and the buttons.
    p.drawText(QRect(0, 0, settings_->x(), kHeight), Qt::AlignCenter, title_);
}

void CaptionBar::ToggleMaximized() {
    QWidget* top = window();
    if (top->isMaximized())
        top->showNormal();
    else
        top->showMaximized();
}

// Only a press that moves on becomes a drag: a window system's move grabs
// the pointer, and a move started at the press would swallow the second
// click of a double click.
void CaptionBar::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || window()->isMaximized())
        return;
    drag_ = Drag::pressed;
    press_ = e->globalPosition().toPoint();
    // Measured from the frame's corner because move() places the frame: a press at (500, 110) on a
    // window at (300, 100) gives (200, 10), and a pointer at (530, 120) then puts the window at
    // (330, 110).
    drag_offset_ = press_ - window()->frameGeometry().topLeft();
}

bool CaptionBar::StartSystemMove(QPoint grab) {
    return platform::ui::StartWindowMove(window(), grab);
}

void CaptionBar::mouseMoveEvent(QMouseEvent* e) {
    // A move event names no button of its own, so the held ones are asked for.
    if (!(e->buttons() & Qt::LeftButton) || window()->isMaximized())
        return;
    const QPoint at = e->globalPosition().toPoint();
    if (drag_ == Drag::pressed) {
        if ((at - press_).manhattanLength() < QApplication::startDragDistance())
            return;
        // The window first catches up with the pointer, motion the events
        // have not told of yet included, so that a window manager that
        // starts its move from where the pointer is, rather than from the
        // point it is told, keeps the grab point too.
        const QPoint pointer = QCursor::pos();
        window()->move(pointer - drag_offset_);
        // Under a system move later move events change nothing here; when it is refused, they move
        // the window through the branch below.
        drag_ = StartSystemMove(pointer) ? Drag::system : Drag::own;
    } else if (drag_ == Drag::own) {
        window()->move(at - drag_offset_);
    }
}

void CaptionBar::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    if (drag_ == Drag::system)
        platform::ui::EndWindowMove(window());
    drag_ = Drag::none;
}

void CaptionBar::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    // The second press arrives here instead of in mousePressEvent. With no drag pending, moving on
    // with the button held does not pull the window along.
    drag_ = Drag::none;
    ToggleMaximized();
}
