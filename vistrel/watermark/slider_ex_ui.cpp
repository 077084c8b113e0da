/*
 * Adds a value bubble to a plain slider. DoInit makes the bubble, a label in the window's layout
 * root, when the slider is first shown. A wheel step, a released thumb or SetValue with bubble
 * leads to MarkChange, which notes the time and starts the timer. Painting then calls
 * UpdateBubble, which alone places and shows the bubble; the timer hides it once the timeout is
 * over. Outside a skinned window no bubble is made.
 */
#include "vistrel/watermark/slider_ex_ui.h"

#include <QDynamicPropertyChangeEvent>
#include <algorithm>
#include <QLabel>
#include <QStyleOptionSlider>
#include <QWheelEvent>

#include "platform/ui/skin_image.h"
#include "platform/ui/skin_window.h"
#include "platform/win/clock.h"

namespace {

constexpr int kBubbleHeight = 20;
constexpr int kBubbleMargin = 10;

// The layout's root, the control that sits directly in the skinned window, so
// that the skin's style reaches the bubble too; null outside such a window.
QWidget* LayoutRoot(QWidget* control) {
    for (QWidget* w = control; w->parentWidget(); w = w->parentWidget())
        if (dynamic_cast<platform::ui::WindowImplBase*>(w->parentWidget()))
            return w;
    return nullptr;
}

}  // namespace

CSliderExUI::CSliderExUI(QWidget* parent)
    : QSlider(Qt::Horizontal, parent),
      bubble_timer_(new QTimer(this)),
      ticks_([] { return uint32_t(platform::monotonic_ms()); }) {
    bubble_timer_->setInterval(kBubbleTimerMs);
    connect(bubble_timer_, &QTimer::timeout, this, &CSliderExUI::OnBubbleTimer);
    // Letting go of the thumb starts the bubble's timeout.
    connect(this, &QAbstractSlider::sliderReleased, this, &CSliderExUI::MarkChange);
}

// The bubble lives in the window's root, not under the slider.
CSliderExUI::~CSliderExUI() { delete bubble_; }

void* CSliderExUI::GetInterface(const QString& name) {
    if (name.compare(u"SliderEx", Qt::CaseInsensitive) == 0 || name.compare(u"Slider", Qt::CaseInsensitive) == 0)
        return this;
    return nullptr;
}

// Names it does not know are ignored, since event passes on every dynamic property. A timeout of
// "300", or one that is no number and so reads as 0, becomes 500.
void CSliderExUI::SetAttribute(const QString& name, const QString& value) {
    if (name.compare(u"shownumber", Qt::CaseInsensitive) == 0)
        show_number_ = value.compare(u"true", Qt::CaseInsensitive) == 0;
    else if (name.compare(u"numberfontID", Qt::CaseInsensitive) == 0)
        number_font_id_ = value.toInt();
    else if (name.compare(u"numberfontColor", Qt::CaseInsensitive) == 0)
        number_font_color_ = value;
    else if (name.compare(u"numbertimeout", Qt::CaseInsensitive) == 0)
        number_timeout_ = std::max(value.toInt(), kMinNumberTimeout);
}

void CSliderExUI::SetValue(int value, bool bubble) {
    setValue(value);
    if (bubble)
        MarkChange();
    update();
}

void CSliderExUI::MarkChange() {
    last_change_ = ticks_();
    bubble_timer_->start();
    update();
}

void CSliderExUI::DoInit() {
    QWidget* root = LayoutRoot(this);
    // bubble_ turns null by itself when the window's root destroys the label, so a later show can
    // make a new one.
    if (bubble_ || !root)
        return;
    bubble_ = new QLabel(root);
    bubble_->setObjectName(QStringLiteral("sliderBubble"));
    bubble_->hide();
    bubble_->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    bubble_->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (number_font_id_ >= 0)
        bubble_->setFont(font());
    if (!number_font_color_.isEmpty())
        bubble_->setStyleSheet(QStringLiteral("color: %1;").arg(
            platform::ui::ToQColor(platform::ui::ParseColor(number_font_color_)).name(QColor::HexArgb)));
}

bool CSliderExUI::event(QEvent* e) {
    if (e->type() == QEvent::DynamicPropertyChange) {
        const QByteArray name = static_cast<QDynamicPropertyChangeEvent*>(e)->propertyName();
        SetAttribute(QString::fromUtf8(name), property(name.constData()).toString());
        return true;
    }
    return QSlider::event(e);
}

void CSliderExUI::showEvent(QShowEvent* e) {
    QSlider::showEvent(e);
    DoInit();
}

void CSliderExUI::paintEvent(QPaintEvent* e) {
    QSlider::paintEvent(e);
    UpdateBubble();
}

// Shown while the thumb is held and until the timeout after the last change.
void CSliderExUI::UpdateBubble() {
    if (!bubble_ || !isEnabled())
        return;
    // The unsigned difference stays right when the clock wraps: from 0xFFFFFF00 to 0x100 it is
    // 0x200, or 512 ms.
    if (!isSliderDown() && (last_change_ == 0 || ticks_() - last_change_ >= uint32_t(number_timeout_))) {
        bubble_->hide();
        return;
    }
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect thumb = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const QPoint top_left = mapTo(bubble_->parentWidget(), thumb.topLeft());
    // A thumb at (100, 50), 12 wide, gets a bubble at (90, 30), 32 wide and 20 high, whose lower
    // edge meets the thumb's top.
    bubble_->setGeometry(top_left.x() - kBubbleMargin, top_left.y() - kBubbleHeight,
                         thumb.width() + 2 * kBubbleMargin, kBubbleHeight);
    bubble_->setText(QString::number(value()));
    bubble_->show();
    bubble_->raise();
}

void CSliderExUI::OnBubbleTimer() {
    // With a timeout of 500 the ticks at 200 and 400 ms keep the bubble and the one at 600 ms
    // hides it. If the thumb is still held, the repaint asked for below shows it again.
    if (ticks_() - last_change_ > uint32_t(number_timeout_)) {
        if (bubble_)
            bubble_->hide();
        bubble_timer_->stop();
    }
    update();
}

void CSliderExUI::wheelEvent(QWheelEvent* e) {
    const int delta = e->angleDelta().y();
    if (!isEnabled() || delta == 0)
        return QSlider::wheelEvent(e);
    // One step for each wheel event, whatever the size of its delta; setValue keeps the result
    // within the slider's range.
    SetValue(value() + (delta > 0 ? singleStep() : -singleStep()), true);
    e->accept();
}
