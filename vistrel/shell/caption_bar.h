// The main window's own caption: the title centred on the caption colour,
// buttons at the right edge, and a drag anywhere else moves the window.
// A double click maximises or restores it.
#pragma once
#include <QWidget>
#include <functional>

class QToolButton;

class CaptionBar : public QWidget {
public:
    static constexpr int kHeight = 30;

    CaptionBar(const QString& title, QWidget* parent);

    // What the settings button opens.
    void SetSettingsAction(std::function<void()> action) { settings_action_ = std::move(action); }
    // The settings button tells of a newer version.
    void SetUpdateAvailable(bool available);
    // The maximise button shows restore while the window is maximised.
    void FollowWindowState();
    QToolButton* SettingsButton() const { return settings_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    // Hands the drag to the window system's move, which keeps `grab` (on the
    // screen) under the pointer; false where it cannot move the window (a
    // test seam as well).
    virtual bool StartSystemMove(QPoint grab);

private:
    void ToggleMaximized();

    QString title_;
    QToolButton* close_;
    QToolButton* maximize_;
    QToolButton* minimize_;
    QToolButton* settings_;
    std::function<void()> settings_action_;
    // A press may become a drag: the window system's move or, where it has
    // none, the caption's own.
    enum class Drag { none, pressed, system, own };
    Drag drag_ = Drag::none;
    QPoint press_;        // where the button went down, on the screen
    QPoint drag_offset_;  // from the window's corner to the pointer
};
