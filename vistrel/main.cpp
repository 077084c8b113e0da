// The main program: the application object's start-up runs the main dialog.
#include <QApplication>

#include "vistrel/shell/vistrel_app.h"

#ifdef VISTREL_TEST_HOOKS
#include "vistrel/test_hooks.h"
#endif

int main(int argc, char** argv) {
    QApplication app(argc, argv);
#ifdef VISTREL_TEST_HOOKS
    if (!InstallTestHooks())
        return TestHooksExitCode(0);
#endif
    CVistrelApp theApp;
    theApp.InitInstance();
#ifdef VISTREL_TEST_HOOKS
    return TestHooksExitCode(theApp.ExitInstance());
#else
    return theApp.ExitInstance();
#endif
}
