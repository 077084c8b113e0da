#include "vistrel/test_hooks.h"

#include <QApplication>
#include <QTimer>

#include <cstdlib>
#include <functional>

#include "vistrel/shell/vistrel_dlg.h"

// Owned by the application: a copy that ends before its window shows (a
// second instance) must not leave the timer behind.
void Poll(const std::function<bool()>& act) {
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (act()) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

namespace {

// The pointer is read at run time, so the compiler cannot drop the write.
int* volatile g_nowhere = nullptr;

void Crash() { *g_nowhere = 1; }

void WhenShown(const std::function<void(CVistrelDlg*)>& act, int delay_ms = 0) {
    Poll([act, delay_ms] {
        CVistrelDlg* dlg = ShownWindow<CVistrelDlg>();
        if (dlg)
            QTimer::singleShot(delay_ms, dlg, [dlg, act] { act(dlg); });
        return dlg != nullptr;
    });
}

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value == '1';
}

}  // namespace

void InstallTestHooks() {
    WhenShown(InstallCameraTestHooks, 300);
    WhenShown(InstallLanguageTestHook);
    if (Set("VISTREL_TEST_CRASH"))
        WhenShown([](CVistrelDlg*) { Crash(); });
    if (Set("VISTREL_TEST_RESTART"))
        WhenShown([](CVistrelDlg* dlg) {
            setenv("VISTREL_TEST_RESTART", "0", 1);
            setenv("VISTREL_TEST_CLOSE", "1", 1);
            dlg->RestartSelf(FALSE);
        });
    if (Set("VISTREL_TEST_FORM_QUIT"))
        WhenShown(InstallFormTestHook);
    if (Set("VISTREL_TEST_CLOSE"))
        WhenShown([](CVistrelDlg* dlg) { dlg->PrepareClose(FALSE); });
    if (const char* file = std::getenv("VISTREL_TEST_SCREENSHOT"); file && *file) {
        const QString path = QString::fromLocal8Bit(file);
        WhenShown([path](CVistrelDlg* dlg) {
            dlg->grab().save(path);
            dlg->PrepareClose(FALSE);
        }, 300);  // after the first paints
    }
}
