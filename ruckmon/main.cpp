// Ruckmon, the crash reporter: started by Vistrel after a crash, with no
// arguments; it works only on the information folder and its settings file.
#include <QApplication>

#include "platform/ui/language.h"
#include "ruckmon/crash_report_wnd.h"
#include "ruckmon/report_state.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    InitReportPaths();
    const ReportLanguage language = ReadReportLanguage();
    CCrashReportWnd window(QString::fromUtf16(language.layout));
    platform::ui::LoadLanguage(QCoreApplication::applicationDirPath() + "/" + QString::fromUtf16(language.lang_file));
    if (window.Create(nullptr, QStringLiteral("CrashReport"), 0x10CF0000, WS_EX_WINDOWEDGE)) {
        window.CenterWindow();
        app.exec();
    }
    return 0;
}
