#include "vistrel/shell_ui/control_wnd.h"

#include "vistrel/shell_core/display_ratio.h"

// Presents again whenever it is resized or exposed, but not for the repaint
// that a present itself asks for, which would never end.
class CControlWnd::Child : public platform::ui::RenderView {
public:
    Child(CControlWnd* owner) : RenderView(owner), owner_(owner) { setObjectName(QStringLiteral("CControlWnd")); }

protected:
    void resizeEvent(QResizeEvent* e) override {
        owner_->UpdateTarget();
        RenderView::resizeEvent(e);
    }
    void paintEvent(QPaintEvent* e) override {
        if (window().present_count() == seen_)
            owner_->UpdateTarget();
        seen_ = window().present_count();
        RenderView::paintEvent(e);
    }

private:
    CControlWnd* owner_;
    int seen_ = -1;
};

CControlWnd::CControlWnd(QWidget* parent) : QWidget(parent), child_(new Child(this)) {
    child_->setGeometry(0, 0, 0, 0);
    child_->show();
}

HWND CControlWnd::GetHWND() { return child_->hwnd(); }

QWidget* CControlWnd::ChildWindow() const { return child_; }

void CControlWnd::SetRenderTarget(const RenderTarget* target) {
    target_ = target;
    if (target_) {
        PlaceChild();
        UpdateTarget();
    }
}

void CControlWnd::UpdateTarget() {
    if (target_)
        JGL_Update(target_->renderer, target_->camera + 20, false);
}

void CControlWnd::resizeEvent(QResizeEvent* e) {
    PlaceChild();
    QWidget::resizeEvent(e);
}

void CControlWnd::paintEvent(QPaintEvent* e) {
    UpdateTarget();
    QWidget::paintEvent(e);
}

// The preview's 16:9 and 8:9 aspect pairs and straight pictures keep their
// ratio; a quarter turn swaps it. A picture without a size keeps the child
// where it is rather than dividing by zero.
void CControlWnd::PlaceChild() {
    if (!target_ || target_->width <= 0 || target_->height <= 0)
        return;
    const int w = target_->width, h = target_->height;
    const bool quarter_turn = (target_->rotation % 180) != 0;
    const int ratio = (w == 16 || w == 8 || !quarter_turn) ? w * 100 / h : h * 100 / w;
    int fit_width = width(), fit_height = height();
    FindRatio(ratio, width(), height(), &fit_width, &fit_height);
    child_->setGeometry((width() - fit_width) / 2, (height() - fit_height) / 2, fit_width, fit_height);
}
