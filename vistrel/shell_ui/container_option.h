// A container button that is selected or not, alone or as one of an exclusive
// group of its window (skin class "ContainerOption"); it notifies
// "selectchanged".
#pragma once
#include "vistrel/shell_ui/container_button.h"

class CContainerOption : public CContainerButton {
public:
    explicit CContainerOption(QWidget* parent = nullptr);
    ~CContainerOption() override;

    QString GetClass() const override { return QStringLiteral("CContainerOptionUI"); }
    // Answers "ContainerOption" with itself, other names as the button does.
    void* GetInterface(const QString& name) override;

    void SetAttribute(const QString& name, const QString& value) override;
    void SetManager(platform::ui::WindowImplBase* manager) override;
    // The button's activation; then selects a grouped option, toggles another.
    bool Activate() override;
    void SetEnabled(bool enable) override;

    virtual void Selected(bool selected);
    bool IsSelected() const { return selected_; }
    // Leaves the old group and joins the new one; an empty name joins none.
    void SetGroup(const QString& group);
    const QString& GetGroup() const { return group_; }

protected:
    void PaintStatusImage(QPainter& painter) override;
    void PaintBorder(QPainter& painter) override;

private:
    bool selected_ = false;
    QString group_;
    uint32_t selected_bk_color_ = 0;
    uint32_t selected_text_color_ = 0;
    QString selected_image_;
    QString selected_hot_image_;
    QString selected_fore_image_;
    uint32_t selected_border_color_ = 0;
};
