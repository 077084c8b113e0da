// The application: start-up before the main dialog, the single-instance
// guard, the language, and the run of the main dialog.
#pragma once
#include <memory>

#include "platform/win/types.h"

class CVistrelDlg;
namespace platform::ui {
class InstanceServer;
}

class CVistrelApp {
public:
    CVistrelApp();
    ~CVistrelApp();

    // All start-up work, then the main dialog runs modally. Always FALSE:
    // the program ends after it.
    BOOL InitInstance();
    int ExitInstance() { return 0; }

    // Takes the single-instance lock; false when another copy runs, which
    // was then asked to show and raise its window.
    bool TakeSingleInstance();
    // Later copies that find the lock taken show and raise dlg.
    void ListenForLaterCopies(CVistrelDlg* dlg);

private:
    std::unique_ptr<platform::ui::InstanceServer> server_;
};
