#include "vistrel/test_hooks.h"

#include <QTimer>

#include <string>

#include "vistrel/shell/vistrel_dlg.h"
#include "vistrel/test_hook_support.h"

namespace {

// The pointer is read at run time, so the compiler cannot drop the write.
int* volatile g_nowhere = nullptr;

void Crash() { *g_nowhere = 1; }

struct ProgramRequest {
    bool crash = false;
    bool restart = false;
    bool form_quit = false;
    bool close = false;
    std::string screenshot;
};

bool ReadProgramRequest(ProgramRequest* request) {
    request->screenshot = HookValue("VISTREL_TEST_SCREENSHOT");
    return ReadFlag("VISTREL_TEST_CRASH", &request->crash) && ReadFlag("VISTREL_TEST_RESTART", &request->restart) &&
           ReadFlag("VISTREL_TEST_FORM_QUIT", &request->form_quit) && ReadFlag("VISTREL_TEST_CLOSE", &request->close);
}

void InstallProgramHooks(const ProgramRequest& request) {
    if (request.crash)
        WhenShown([](CVistrelDlg*) { Crash(); });
    if (request.restart)
        WhenShown([](CVistrelDlg* dlg) {
            setenv("VISTREL_TEST_RESTART", "0", 1);
            setenv("VISTREL_TEST_CLOSE", "1", 1);
            dlg->RestartSelf(FALSE);
        });
    if (request.form_quit)
        WhenShown(InstallFormTestHook);
    if (request.close)
        WhenShown([](CVistrelDlg* dlg) { dlg->PrepareClose(FALSE); });
    if (!request.screenshot.empty())
        WhenShown([file = request.screenshot](CVistrelDlg* dlg) {
            if (SaveScreenshot(dlg, file))
                dlg->PrepareClose(FALSE);
        }, 300);  // after the first paints
}

}  // namespace

void WhenShown(const std::function<void(CVistrelDlg*)>& act, int delay_ms) {
    WaitFor("the main window did not show", [act, delay_ms] {
        CVistrelDlg* dlg = ShownWindow<CVistrelDlg>();
        if (dlg)
            QTimer::singleShot(delay_ms, dlg, [dlg, act] {
                if (!Refused())
                    act(dlg);
            });
        return dlg != nullptr;
    });
}

bool InstallTestHooks() {
    ProgramRequest request;
    if (!ReadPatience() || !ReadProgramRequest(&request) || !InstallCameraTestHooks() || !InstallLanguageTestHook())
        return false;
    InstallProgramHooks(request);
    return true;
}
