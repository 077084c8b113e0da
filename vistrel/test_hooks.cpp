#include "vistrel/test_hooks.h"

#include <QApplication>
#include <QTimer>

#include <cstdlib>
#include <functional>

#include "vistrel/shell/vistrel_dlg.h"

namespace {

CVistrelDlg* ShownMainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dlg = dynamic_cast<CVistrelDlg*>(w); dlg && dlg->isVisible())
            return dlg;
    return nullptr;
}

[[gnu::noinline]] void Crash() {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}

void WhenShown(const std::function<void(CVistrelDlg*)>& act) {
    auto* timer = new QTimer;
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (CVistrelDlg* dlg = ShownMainWindow()) {
            timer->stop();
            timer->deleteLater();
            // Let the first paint happen.
            QTimer::singleShot(300, dlg, [dlg, act] { act(dlg); });
        }
    });
    timer->start();
}

}  // namespace

void InstallTestHooks() {
    if (const char* crash = std::getenv("VISTREL_TEST_CRASH"); crash && *crash == '1')
        WhenShown([](CVistrelDlg*) { Crash(); });
    if (const char* file = std::getenv("VISTREL_TEST_SCREENSHOT"); file && *file) {
        const QString path = QString::fromLocal8Bit(file);
        WhenShown([path](CVistrelDlg* dlg) {
            dlg->grab().save(path);
            dlg->PrepareClose(FALSE);
        });
    }
}
