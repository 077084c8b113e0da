// The popup from which the user picks where a watermark part sits: one of the
// nine cells of a 3x3 grid, or tiled over the whole picture. The choice goes
// to the parent window as WM_MSG_WMPOSITION (wParam the part tag, lParam the
// position); any click, or losing the focus, closes the popup with 1.
#pragma once
#include <QAbstractButton>
#include <array>

#include "platform/ui/skin_window.h"

constexpr UINT WM_MSG_WMPOSITION = WM_USER + 129;

class CVistrelWMPos : public platform::ui::WindowImplBase {
public:
    explicit CVistrelWMPos(const QString& skin_file);  // "WaterMarkPos.xml"

    // Selects the option of the position (1-10, label_position) and keeps the
    // part tag (1 text, 2 picture, 3 time); another position selects none.
    void SetPosition(int tag, int position);

protected:
    QString GetSkinFile() override { return skin_file_; }
    QString GetWindowClassName() const override { return QStringLiteral("VistrelWMPos"); }
    void InitWindow() override;
    void Notify(platform::ui::TNotifyUI& msg) override;
    LRESULT HandleCustomMessage(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) override;

private:
    QString skin_file_;
    std::array<QAbstractButton*, 10> options_{};  // by position - 1
    int tag_ = 0;
};
