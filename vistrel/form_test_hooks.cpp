// The test copy's hook that quits while a form is being posted (see
// test_hooks.h).
#include <QAbstractButton>
#include <QLineEdit>
#include <QTimer>

#include "vistrel/shell/vistrel_dlg.h"
#include "vistrel/shell_ui/email_input.h"
#include "vistrel/shell_ui/purchase_channel.h"
#include "vistrel/test_hooks.h"

namespace {

void Click(platform::ui::WindowImplBase* window, const char* name) {
    window->FindControl<QAbstractButton>(name)->click();
}

// Back from the e-mail step, the questionnaire closed, then the main window.
void LeaveEverything(CVistrelDlg* dlg, CEmailInput* email) {
    Click(email, "btnBack");
    Poll([dlg] {
        auto* questionnaire = ShownWindow<CPurchaseChannel>();
        if (!questionnaire || ShownWindow<CEmailInput>())
            return false;
        Click(questionnaire, "closebtn");
        Poll([dlg] {
            if (ShownWindow<CPurchaseChannel>())
                return false;
            dlg->PrepareClose(FALSE);
            return true;
        });
        return true;
    });
}

bool PostTheEmailStep(CVistrelDlg* dlg) {
    auto* email = ShownWindow<CEmailInput>();
    if (!email)
        return false;
    email->FindControl<QLineEdit>("edtEmail")->setText(QStringLiteral("q@w.io"));
    Click(email, "btnOk");
    // Time for the post to reach the service, which never answers.
    QTimer::singleShot(500, email, [dlg, email] { LeaveEverything(dlg, email); });
    return true;
}

}  // namespace

void InstallFormTestHook(CVistrelDlg* dlg) {
    Poll([dlg] {
        auto* questionnaire = ShownWindow<CPurchaseChannel>();
        if (!questionnaire)
            return false;
        Click(questionnaire, "channel_amz");
        Poll([dlg] { return PostTheEmailStep(dlg); });
        // The e-mail step is modal: it must not run inside this poll.
        QTimer::singleShot(0, questionnaire, [questionnaire] { Click(questionnaire, "btnNext"); });
        return true;
    });
}
