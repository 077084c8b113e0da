/*
 * Checks once per process for an existing Qt application and builds one if there is none; later
 * calls do nothing.
 */
#include "platform/gdi/gui_application.h"

#include <QGuiApplication>
#include <mutex>

namespace platform {

void ensure_gui_application() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (QCoreApplication::instance())
            return;
        // QGuiApplication keeps references to argc and argv, so they are static.
        static int argc = 1;
        static char name[] = "pentrel";
        static char* argv[] = {name, nullptr};
        static QGuiApplication* application = new QGuiApplication(argc, argv);  // lives as long as the process
        (void)application;
    });
}

}  // namespace platform
