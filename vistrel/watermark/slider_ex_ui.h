// A slider that shows its value in a small bubble above the thumb while the
// user holds the thumb, and for a while after each change (skin class
// "SliderEx"). Attributes, as dynamic properties of the layout or through
// SetAttribute: "shownumber", "numberfontID" (not negative: the bubble takes
// the slider's own font), "numberfontColor" ("#AARRGGBB") and "numbertimeout"
// (milliseconds, at least 500).
#pragma once
#include <QPointer>
#include <QSlider>
#include <QTimer>
#include <cstdint>
#include <functional>

class QLabel;

class CSliderExUI : public QSlider {
public:
    // Milliseconds that only ever grow but may wrap, as GetTickCount's.
    using TickSource = std::function<uint32_t()>;

    static constexpr int kBubbleTimerMs = 200;
    static constexpr int kMinNumberTimeout = 500;

    explicit CSliderExUI(QWidget* parent = nullptr);
    ~CSliderExUI() override;

    QString GetClass() const { return QStringLiteral("SliderEx"); }
    // Itself for "SliderEx" (or its base's "Slider"), any case; else null.
    void* GetInterface(const QString& name);
    void SetAttribute(const QString& name, const QString& value);

    // Sets the value; with bubble the bubble shows it from now for the timeout.
    void SetValue(int value, bool bubble);

    // Makes the bubble in the root of the slider's window; done on first show.
    void DoInit();

    bool IsShowNumber() const { return show_number_; }
    int GetNumberFontId() const { return number_font_id_; }
    const QString& GetNumberFontColor() const { return number_font_color_; }
    int GetNumberTimeout() const { return number_timeout_; }
    QLabel* GetBubble() const { return bubble_; }

    // The clock of the bubble's timeout; tests give their own.
    void SetTickSource(TickSource ticks) { ticks_ = std::move(ticks); }

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void MarkChange();
    void UpdateBubble();
    void OnBubbleTimer();

    bool show_number_ = true;
    int number_font_id_ = -1;
    QString number_font_color_;
    int number_timeout_ = kMinNumberTimeout;
    uint32_t last_change_ = 0;  // 0: no change yet
    QPointer<QLabel> bubble_;   // owned by the slider, placed in the window's root
    QTimer* bubble_timer_;      // a child of the slider
    TickSource ticks_;
};
