#include "platform/ui/skin_window.h"

#include <algorithm>
#include <utility>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QCloseEvent>
#include <QDir>
#include <QComboBox>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QMovie>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTextEdit>
#include <QTimerEvent>
#include <QUiLoader>
#include <QVBoxLayout>

#include "platform/ui/container_ui.h"
#include "platform/ui/language.h"
#include "platform/ui/skin_image.h"
#include "platform/ui/window_move.h"

namespace platform::ui {

// Lets the window build the layout's own classes before Qt's.
class SkinLoader : public QUiLoader {
public:
    explicit SkinLoader(WindowImplBase* owner) : owner_(owner) {}

    QWidget* createWidget(const QString& class_name, QWidget* parent, const QString& name) override {
        if (QWidget* control = owner_->CreateControl(class_name, parent)) {
            control->setObjectName(name);
            return control;
        }
        return QUiLoader::createWidget(class_name, parent, name);
    }

private:
    WindowImplBase* owner_;
};

WindowImplBase::WindowImplBase() : window_(this) {
    window_.set_handler([this](UINT msg, WPARAM w, LPARAM l) { return HandleMessage(msg, w, l); });
}

WindowImplBase::~WindowImplBase() {
    window_.close_window();
    // The controls leave their option groups and timers while those exist.
    delete form_;
}

HWND WindowImplBase::Create(HWND parent, const QString& name, DWORD style, DWORD, int x, int y, int cx, int cy) {
    // A parent that has gone away leaves the window on its own.
    parent_ = parent;
    QWidget* parent_widget = nullptr;
    if (QtWindow* owner = IsWindow(parent) ? QtWindow::from(parent) : nullptr)
        parent_widget = owner->widget();
    if (style & WS_CHILD)
        setParent(parent_widget);
    else
        setParent(parent_widget, Qt::Dialog | Qt::FramelessWindowHint);

    const QString skin = GetSkinFile();
    QFile file(QDir::isAbsolutePath(skin) ? skin : SkinFolder() + QStringLiteral("layout/") + skin);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    SkinLoader loader(this);
    loader.setWorkingDirectory(QDir(SkinFolder()));
    form_ = loader.load(&file, this);
    if (!form_)
        return nullptr;
    TranslateWidgets(form_);
    // The title the window manager shows (taskbar, window switcher) is the
    // layout's own, in the loaded language, where it gives one.
    setWindowTitle(form_->windowTitle().isEmpty() ? name : form_->windowTitle());
    caption_height_ = form_->property("caption").toInt();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form_);
    resize(cx != CW_USEDEFAULT && cx > 0 ? cx : form_->width(), cy != CW_USEDEFAULT && cy > 0 ? cy : form_->height());
    layout_height_ = placed_height_ = height();
    if (x != CW_USEDEFAULT && y != CW_USEDEFAULT)
        move(x, y);
    else if (!(style & WS_CHILD))
        CenterWindow();  // a window with no place of its own opens over its owner
    WireControls();
    created_ = true;
    InitWindow();
    if (style & WS_VISIBLE) {
        if (style & WS_CHILD)
            show();
        else
            PostFirstShow();
    }
    return &window_;
}

// A window of its own created visible shows once its creator has gone back
// to the event loop, so that a ShowModal right after Create shows it once,
// already modal. Shown at once, it would have to be withdrawn and shown again
// to become modal, before the window system had even mapped it: a window
// manager that meets the withdrawal after the first map request may leave
// it unmapped while it blocks every other window of the program.
void WindowImplBase::PostFirstShow() {
    first_show_pending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (std::exchange(first_show_pending_, false) && !finished_)
                show();
        },
        Qt::QueuedConnection);
}

UINT WindowImplBase::ShowModal() {
    if (!created_)
        return IDCANCEL;
    first_show_pending_ = false;
    if (!finished_) {
        // Modality takes effect as the window is shown: one shown already
        // must be shown again.
        if (windowModality() != Qt::ApplicationModal) {
            reshowing_ = true;
            hide();
            setWindowModality(Qt::ApplicationModal);
        }
        show();
        reshowing_ = false;
        raise();
        QEventLoop loop;
        modal_loop_ = &loop;
        loop.exec(QEventLoop::DialogExec);
        modal_loop_ = nullptr;
    }
    return result_;
}

void WindowImplBase::ShowWindow(bool show) {
    first_show_pending_ = false;
    setVisible(show);
}

void WindowImplBase::Close(UINT result) {
    if (closing_)
        return;
    closing_ = true;
    result_ = result;
    window_.post(WM_CLOSE, result, 0);
}

// Over the window it belongs to, else over the screen, and never past the
// screen's usable area, so that a window larger than its owner or an owner
// near an edge still shows whole.
void WindowImplBase::CenterWindow() {
    const QWidget* over = parentWidget() ? parentWidget()->window() : nullptr;
    QRect area;
    if (over && over->isVisible())
        area = over->frameGeometry();
    else if (QScreen* screen = this->screen())
        area = screen->availableGeometry();
    if (!area.isValid())
        return;
    move(area.center() - QPoint(width() / 2, height() / 2));
    KeepOnScreen();
}

void WindowImplBase::KeepOnScreen() {
    const QWidget* over = parentWidget() ? parentWidget()->window() : nullptr;
    QScreen* screen = over && over->isVisible() ? over->screen() : this->screen();
    if (!isWindow() || !screen)
        return;
    const QRect usable = screen->availableGeometry();
    const QRect frame = frameGeometry();
    const int x = std::max(usable.left(), std::min(frame.left(), usable.right() + 1 - frame.width()));
    const int y = std::max(usable.top(), std::min(frame.top(), usable.bottom() + 1 - frame.height()));
    move(pos() + QPoint(x - frame.left(), y - frame.top()));
}

QWidget* WindowImplBase::FindControl(const QString& name) const {
    if (!form_)
        return nullptr;
    if (form_->objectName() == name)
        return form_;
    return form_->findChild<QWidget*>(name);
}

bool WindowImplBase::SetTimer(QWidget* control, UINT id, UINT period_ms) {
    KillTimer(control, id);
    const int qt_id = startTimer(int(period_ms));
    if (qt_id == 0)
        return false;
    timers_[qt_id] = {control, id};
    return true;
}

bool WindowImplBase::KillTimer(QWidget* control, UINT id) {
    for (auto it = timers_.begin(); it != timers_.end(); ++it)
        if (it->second.control == control && it->second.id == id) {
            killTimer(it->first);
            timers_.erase(it);
            return true;
        }
    return false;
}

void WindowImplBase::timerEvent(QTimerEvent* e) {
    auto it = timers_.find(e->timerId());
    if (it == timers_.end())
        return QWidget::timerEvent(e);
    if (!it->second.control) {
        killTimer(it->first);
        timers_.erase(it);
        return;
    }
    SendNotify(it->second.control, QStringLiteral("timer"), it->second.id);
}

void WindowImplBase::SendNotify(QWidget* control, const QString& type, WPARAM wparam, LPARAM lparam) {
    TNotifyUI msg{type, control, wparam, lparam};
    Notify(msg);
}

void WindowImplBase::Notify(TNotifyUI& msg) {
    if (msg.sType != u"click")
        return;
    const QString name = msg.SenderName();
    if (name == u"closebtn")
        Close();
    else if (name == u"minbtn")
        showMinimized();
    else if (name == u"maxbtn")
        showMaximized();
    else if (name == u"restorebtn")
        showNormal();
}

LRESULT WindowImplBase::HandleCustomMessage(UINT, WPARAM, LPARAM, BOOL& handled) {
    handled = FALSE;
    return 0;
}

QWidget* WindowImplBase::CreateControl(const QString&, QWidget*) { return nullptr; }

void WindowImplBase::AddOptionGroup(const QString& group, QWidget* control) {
    auto& members = option_groups_[group];
    if (!members.contains(control))
        members.append(control);
}

void WindowImplBase::RemoveOptionGroup(const QString& group, QWidget* control) {
    auto it = option_groups_.find(group);
    if (it == option_groups_.end())
        return;
    it->removeAll(control);
    if (it->isEmpty())
        option_groups_.erase(it);
}

QList<QWidget*> WindowImplBase::GetOptionGroup(const QString& group) const { return option_groups_.value(group); }

LRESULT WindowImplBase::HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_CLOSE) {
        OnCloseMessage(wparam, lparam);
        return 0;
    }
    BOOL handled = FALSE;
    return HandleCustomMessage(msg, wparam, lparam, handled);
}

// A window closes when a WM_CLOSE goes unhandled: the one Close posts, or one
// from the window manager or another window, which ends it with IDCANCEL
// unless the window chose a result of its own meanwhile.
void WindowImplBase::OnCloseMessage(WPARAM wparam, LPARAM lparam) {
    if (finished_)
        return;
    BOOL handled = FALSE;
    HandleCustomMessage(WM_CLOSE, wparam, lparam, handled);
    if (handled) {
        closing_ = false;
        return;
    }
    if (!closing_) {
        closing_ = true;
        result_ = IDCANCEL;
    }
    Finish();
}

void WindowImplBase::Finish() {
    finished_ = true;
    hide();
    if (modal_loop_)
        modal_loop_->quit();
}

void WindowImplBase::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (!form_)
        return;
    if (!initialized_) {
        initialized_ = true;
        SendNotify(form_, QStringLiteral("windowinit"));
    }
    FitHeight();
}

// A wrapped text given after the layout loaded may need more lines than the
// layout's height holds, or fewer than an earlier text: the window takes what
// its content needs now (never less than the layout's own height), about the
// centre it was placed with. That centre is not the window's present one:
// as it first shows, Qt grows it downwards to hold every control of the
// layout, those that "windowinit" hides again included. Every layout inside
// is measured afresh, as controls shown or hidden since the last pass have
// not been laid out yet.
void WindowImplBase::FitHeight() {
    if (!isWindow() || !layout())
        return;
    for (QLayout* inner : findChildren<QLayout*>())
        inner->invalidate();
    layout()->invalidate();
    layout()->activate();
    const int needed = std::max(layout_height_, layout()->hasHeightForWidth()
                                                    ? layout()->totalHeightForWidth(width())
                                                    : layout()->totalMinimumSize().height());
    if (needed == height() && needed == placed_height_)
        return;
    move(x(), y() - (needed - placed_height_) / 2);
    resize(width(), needed);
    placed_height_ = needed;
    KeepOnScreen();
}

void WindowImplBase::closeEvent(QCloseEvent* e) {
    e->ignore();
    OnCloseMessage(0, 0);
}

void WindowImplBase::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && !isActiveWindow() && created_ && !reshowing_)
        HandleMessage(WM_KILLFOCUS, 0, 0);
}

// A skinned caption has no double click, so the move starts at the press.
void WindowImplBase::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        system_move_ = e->position().y() < caption_height_ && isWindow() &&
                       StartSystemMove(e->globalPosition().toPoint());
    QWidget::mousePressEvent(e);
}

bool WindowImplBase::StartSystemMove(QPoint grab) { return StartWindowMove(this, grab); }

void WindowImplBase::EndSystemMove() { EndWindowMove(this); }

// A release the window still hears of went up before the window system took
// the pointer, which would otherwise follow it until the next click.
void WindowImplBase::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && std::exchange(system_move_, false))
        EndSystemMove();
    QWidget::mouseReleaseEvent(e);
}

bool WindowImplBase::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) {
        auto* control = static_cast<QWidget*>(watched);
        SendNotify(control, e->type() == QEvent::FocusIn ? QStringLiteral("setfocus") : QStringLiteral("killfocus"));
    }
    return QWidget::eventFilter(watched, e);
}

// A label whose "movie" names an animation plays it in a loop.
void WindowImplBase::PlayMovie(QLabel* label) {
    const QString file = label->property("movie").toString();
    if (file.isEmpty())
        return;
    auto* movie = new QMovie(QDir::isAbsolutePath(file) ? file : SkinFolder() + file, QByteArray(), label);
    label->setMovie(movie);
    movie->start();
}

// Turns the layout's widget signals into notifications by control name.
void WindowImplBase::WireControls() {
    for (QWidget* w : form_->findChildren<QWidget*>()) {
        if (auto* container = dynamic_cast<CContainerUI*>(w)) {
            container->SetManager(this);
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            connect(button, &QAbstractButton::clicked, this, [this, button] { SendNotify(button, "click"); });
            if (button->isCheckable())
                connect(button, &QAbstractButton::toggled, this,
                        [this, button](bool on) { SendNotify(button, "selectchanged", on); });
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            // The style's own menu-like rows ignore the skin's item rules:
            // the list would stay grey with a faint frame on the current row.
            combo->setItemDelegate(new QStyledItemDelegate(combo));
            auto previous = std::make_shared<int>(combo->currentIndex());
            connect(combo, &QComboBox::currentIndexChanged, this, [this, combo, previous](int index) {
                const int old = std::exchange(*previous, index);
                SendNotify(combo, "itemselect", WPARAM(index), LPARAM(old));
            });
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            connect(edit, &QLineEdit::textChanged, this, [this, edit] { SendNotify(edit, "textchanged"); });
            connect(edit, &QLineEdit::returnPressed, this, [this, edit] { SendNotify(edit, "return"); });
            edit->installEventFilter(this);
        } else if (auto* text = qobject_cast<QTextEdit*>(w)) {
            connect(text, &QTextEdit::textChanged, this, [this, text] { SendNotify(text, "textchanged"); });
            text->installEventFilter(this);
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
            connect(plain, &QPlainTextEdit::textChanged, this, [this, plain] { SendNotify(plain, "textchanged"); });
            plain->installEventFilter(this);
        } else if (auto* slider = qobject_cast<QAbstractSlider*>(w)) {
            connect(slider, &QAbstractSlider::valueChanged, this,
                    [this, slider](int value) { SendNotify(slider, "valuechanged", WPARAM(value)); });
            connect(slider, &QAbstractSlider::sliderMoved, this,
                    [this, slider](int value) { SendNotify(slider, "movevaluechanged", WPARAM(value)); });
        } else if (auto* list = qobject_cast<QListWidget*>(w)) {
            connect(list, &QListWidget::itemClicked, this,
                    [this, list](QListWidgetItem* item) { SendNotify(list, "itemclick", WPARAM(list->row(item))); });
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            connect(label, &QLabel::linkActivated, this, [this, label] { SendNotify(label, "link"); });
            PlayMovie(label);
        }
    }
}

}  // namespace platform::ui
