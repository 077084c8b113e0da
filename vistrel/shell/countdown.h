// The countdown before a photo or a recording: a round indicator shown over
// the preview and a one-second timer on the user-interface thread that
// counts it down and then runs what was waiting for it.
#pragma once
#include <QTimer>
#include <QWidget>
#include <functional>

class CountdownIndicator : public QWidget {
public:
    static constexpr int kSize = 208;  // at 96 dpi

    explicit CountdownIndicator(QWidget* owner);
    void SetProgress(int total, int remaining);
    QString Label() const { return QString::number(remaining_); }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int total_ = 1;
    int remaining_ = 0;
};

class Countdown {
public:
    Countdown() = default;
    Countdown(const Countdown&) = delete;
    Countdown& operator=(const Countdown&) = delete;
    ~Countdown() { Cancel(); }

    // Shows the indicator in `owner`, centred on `over` (in the owner's
    // coordinates), with the seconds, and runs `done` once they have all
    // passed.
    void Start(int seconds, QWidget* owner, const QRect& over, std::function<void()> done);
    // Closes the indicator; `done` is not run.
    void Cancel();
    bool Running() const { return indicator_ != nullptr; }
    // Keeps the indicator centred on `over` as the owner's layout changes.
    void CentreOn(const QRect& over);
    const CountdownIndicator* Indicator() const { return indicator_; }

    // Tests step the seconds themselves.
    static void UseManualClock(bool manual);
    void Tick();

private:
    QTimer timer_;
    CountdownIndicator* indicator_ = nullptr;
    int total_ = 0;
    int remaining_ = 0;
    std::function<void()> done_;
};
