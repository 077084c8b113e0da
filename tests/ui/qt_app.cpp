/*
 * Starts one QApplication before the first test and deletes it after the last, and gives tests
 * ways to run its event loop and press buttons by name.
 */
#include "tests/ui/qt_app.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QThread>

namespace uitest {
namespace {

class QtEnvironment : public testing::Environment {
public:
    void SetUp() override {
        // QApplication keeps a reference to argc and uses argv for its whole life, so both must
        // outlive SetUp.
        static int argc = 1;
        static char name[] = "ui_tests";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
    }

private:
    QApplication* app_ = nullptr;
};

const auto* registered = testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

bool PumpUntil(const std::function<bool()>& done, int limit_ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        // Checked after done(), so a condition that already holds succeeds even with a limit of 0.
        if (clock.elapsed() > limit_ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

void Pump() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

void Click(platform::ui::WindowImplBase* window, const char* name) {
    auto* button = window->FindControl<QAbstractButton>(name);
    ASSERT_NE(button, nullptr) << name;
    button->click();
}

}  // namespace uitest
