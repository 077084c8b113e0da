// The test copy's hook that quits while a form is being posted (see
// test_hooks.h).
#include <QLineEdit>
#include <QTimer>

#include "vistrel/shell/vistrel_dlg.h"
#include "vistrel/shell_ui/email_input.h"
#include "vistrel/shell_ui/purchase_channel.h"
#include "vistrel/test_hook_support.h"
#include "vistrel/test_hooks.h"

namespace {

const char kQuestionnaire[] = "the questionnaire";
const char kEmailStep[] = "the e-mail step";

void CloseQuestionnaire(CVistrelDlg* dlg, CPurchaseChannel* questionnaire) {
    if (!ClickControl(questionnaire, "closebtn", kQuestionnaire))
        return;
    WaitFor("the questionnaire did not close", [dlg] {
        if (ShownWindow<CPurchaseChannel>())
            return false;
        dlg->PrepareClose(FALSE);
        return true;
    });
}

// Back from the e-mail step, the questionnaire closed, then the main window.
void LeaveEverything(CVistrelDlg* dlg, CEmailInput* email) {
    if (!ClickControl(email, "btnBack", kEmailStep))
        return;
    WaitFor("the questionnaire did not come back", [dlg] {
        auto* questionnaire = ShownWindow<CPurchaseChannel>();
        if (!questionnaire || ShownWindow<CEmailInput>())
            return false;
        CloseQuestionnaire(dlg, questionnaire);
        return true;
    });
}

bool PostTheEmailStep(CVistrelDlg* dlg) {
    auto* email = ShownWindow<CEmailInput>();
    if (!email)
        return false;
    auto* address = email->FindControl<QLineEdit>(QStringLiteral("edtEmail"));
    if (!CanUse(address, std::string(kEmailStep) + "'s edtEmail"))
        return true;
    address->setText(QStringLiteral("q@w.io"));
    if (!ClickControl(email, "btnOk", kEmailStep))
        return true;
    // Time for the post to reach the service, which never answers.
    QTimer::singleShot(500, email, [dlg, email] {
        if (!Refused())
            LeaveEverything(dlg, email);
    });
    return true;
}

}  // namespace

void InstallFormTestHook(CVistrelDlg* dlg) {
    WaitFor("no questionnaire came up", [dlg] {
        auto* questionnaire = ShownWindow<CPurchaseChannel>();
        if (!questionnaire)
            return false;
        if (!ClickControl(questionnaire, "channel_amz", kQuestionnaire))
            return true;
        WaitFor("the e-mail step did not come up", [dlg] { return PostTheEmailStep(dlg); });
        // The e-mail step is modal: it must not run inside this wait.
        QTimer::singleShot(0, questionnaire, [questionnaire] {
            if (!Refused())
                ClickControl(questionnaire, "btnNext", kQuestionnaire);
        });
        return true;
    });
}
