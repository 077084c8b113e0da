// Driving the main dialog's modal windows and reading its camera list.
#pragma once
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <functional>

#include <gtest/gtest.h>

#include "platform/ui/skin_window.h"
#include "tests/support/test_env.h"
#include "vistrel/shell_core/lang_string.h"
#include "vistrel/shared/web_request.h"
#include "vistrel/shell/vistrel_dlg.h"

// Runs act on each visible window of type T that a modal call shows, until
// act returns false.
template <class T>
void WhileShown(std::function<bool(T*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* window = dynamic_cast<T*>(w); window && window->isVisible() && !window->IsClosing())
                if (!act(window)) {
                    timer->stop();
                    timer->deleteLater();
                }
    });
    timer->start();
}

inline QString LabelText(platform::ui::WindowImplBase* window, const char* name) {
    auto* label = window->FindControl<QLabel>(name);
    return label ? label->text() : QString("<missing>");
}

inline void Click(platform::ui::WindowImplBase* window, const char* name) {
    auto* button = window->FindControl<QAbstractButton>(name);
    ASSERT_NE(button, nullptr) << name;
    button->click();
}

inline QStringList ListTexts(const CVistrelDlg& dlg) {
    QStringList texts;
    for (int i = 0; i < dlg.CameraList()->count(); ++i)
        texts << dlg.CameraList()->item(i)->text();
    return texts;
}

// English, the update service on a closed port, this test's home, and a
// hot-plug watch that lists devices only when the test ticks it.
inline void PrepareMainDialogRun() {
    LangType = 2;
    DeviceWatch::UseManualClock(true);
    WebServiceConfig config = GetWebServiceConfig();
    config.base_url = "https://127.0.0.1:1";
    SetWebServiceConfig(config);
    setenv("XDG_RUNTIME_DIR", testenv::home().c_str(), 1);
}
