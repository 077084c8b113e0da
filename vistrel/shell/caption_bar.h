// The main window's own caption: the title centred on the caption colour,
// buttons at the right edge, and a drag anywhere else moves the window.
#pragma once
#include <QWidget>

class QToolButton;

class CaptionBar : public QWidget {
public:
    static constexpr int kHeight = 30;

    CaptionBar(const QString& title, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    void ToggleMaximized();

    QString title_;
    QToolButton* close_;
    QToolButton* maximize_;
    QToolButton* minimize_;
    QPoint drag_offset_;
};
