// A container that behaves as a button: it holds other controls and paints
// per-state images, colours and borders (skin class "ContainerButton").
#pragma once
#include "platform/ui/container_ui.h"

class CContainerButton : public platform::ui::CContainerUI {
public:
    explicit CContainerButton(QWidget* parent = nullptr);

    virtual QString GetClass() const { return QStringLiteral("ContainerButtonUI"); }
    // Answers "ContainerButton" with itself.
    virtual void* GetInterface(const QString& name);

    void SetAttribute(const QString& name, const QString& value) override;
    void DoEvent(platform::ui::TEventUI& event) override;
    // The base activation, then "click".
    bool Activate() override;
    void SetEnabled(bool enable) override;

    UINT GetButtonState() const { return state_; }

protected:
    void PaintStatusImage(QPainter& painter) override;
    void PaintBorder(QPainter& painter) override;

    UINT state_ = 0;
    uint32_t hot_bk_color_ = 0;
    uint32_t hot_text_color_ = 0;
    uint32_t pushed_text_color_ = 0;
    uint32_t focused_text_color_ = 0;
    uint32_t hot_border_color_ = 0;
    uint32_t pushed_border_color_ = 0;
    QString normal_image_;
    QString hot_image_;
    QString hot_fore_image_;
    QString pushed_image_;
    QString pushed_fore_image_;
    QString focused_image_;
    QString disabled_image_;

private:
    bool Contains(const QPoint& window_point) const { return GetPos().contains(window_point); }
    // The state's own fore image when set, else the fore image.
    void DrawFore(QPainter& painter, QString& own_fore);
};
