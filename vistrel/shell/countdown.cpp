#include "vistrel/shell/countdown.h"

#include <QPainter>
#include <QScreen>

namespace {

bool g_manual_clock = false;

// Black at 20 % behind, white at 50 % for the track, white at 70 % for the
// part counted down.
const QColor kDisc(0, 0, 0, 51);
const QColor kTrack(255, 255, 255, 128);
const QColor kDone(255, 255, 255, 179);

}  // namespace

// A part of the owner's window rather than a window of its own: the owner
// draws it over the preview, translucent where the disc is and clear around
// it, where a window of its own would need a compositing desktop to be
// anything but a black square.
CountdownIndicator::CountdownIndicator(QWidget* owner) : QWidget(owner) {
    setAttribute(Qt::WA_TranslucentBackground);
    const qreal scale = owner && owner->screen() ? owner->screen()->logicalDotsPerInch() / 96.0 : 1.0;
    const int side = int(kSize * scale + 0.5);
    resize(side, side);
}

void CountdownIndicator::SetProgress(int total, int remaining) {
    total_ = total > 0 ? total : 1;
    remaining_ = remaining;
    update();
}

void CountdownIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(width(), height());
    const qreal ring = side / 2 * 0.2;  // a fifth of the radius
    const QRectF disc(0, 0, side, side);
    p.setPen(Qt::NoPen);
    p.setBrush(kDisc);
    p.drawEllipse(disc);
    const QRectF arc = disc.adjusted(ring, ring, -ring, -ring);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kTrack, ring, Qt::SolidLine, Qt::FlatCap));
    p.drawEllipse(arc);
    const int span = -360 * 16 * (total_ - remaining_) / total_;
    p.setPen(QPen(kDone, ring, Qt::SolidLine, Qt::FlatCap));
    p.drawArc(arc, 90 * 16, span);
    QFont font(QStringLiteral("Microsoft YaHei UI"));
    font.setPixelSize(int(side * 0.3));
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(disc, Qt::AlignCenter, Label());
}

void Countdown::UseManualClock(bool manual) { g_manual_clock = manual; }

void Countdown::Start(int seconds, QWidget* owner, const QRect& over, std::function<void()> done) {
    Cancel();
    total_ = remaining_ = seconds;
    done_ = std::move(done);
    indicator_ = new CountdownIndicator(owner);
    indicator_->SetProgress(total_, remaining_);
    CentreOn(over);
    indicator_->raise();
    indicator_->show();
    timer_.setInterval(1000);
    timer_.callOnTimeout([this] { Tick(); });
    if (!g_manual_clock)
        timer_.start();
}

void Countdown::Cancel() {
    timer_.stop();
    timer_.disconnect();
    delete indicator_;
    indicator_ = nullptr;
    done_ = nullptr;
}

void Countdown::CentreOn(const QRect& over) {
    if (indicator_)
        indicator_->move(over.center() - indicator_->rect().center());
}

void Countdown::Tick() {
    if (!indicator_)
        return;
    if (--remaining_ > 0) {
        indicator_->SetProgress(total_, remaining_);
        return;
    }
    // What was waiting may start another countdown: it runs last.
    std::function<void()> done = std::move(done_);
    Cancel();
    if (done)
        done();
}
