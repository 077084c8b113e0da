// The MFC-style dialog base.
#include <gtest/gtest.h>

#include <QTimer>

#include "platform/ui/dialog.h"
#include "tests/ui/qt_app.h"

using platform::ui::CDialogBase;

namespace {

constexpr UINT WM_MSG_DONE = WM_USER + 107;
constexpr UINT WM_MSG_OTHER = WM_USER + 108;

class TestDialog : public CDialogBase {
public:
    int inits = 0;
    int timers = 0;
    QSize last_size;

    // Only WM_MSG_DONE gets an entry; WM_MSG_OTHER stays out of the table so that the test can see
    // what an unmapped message returns.
    TestDialog() { OnMessage(WM_MSG_DONE, &TestDialog::OnDone); }

protected:
    BOOL OnInitDialog() override {
        ++inits;
        return TRUE;
    }
    void OnTimer(UINT_PTR id) override {
        // The second tick stops the timer and posts 9, which OnDone passes to EndDialog, so
        // DoModal returning 9 proves the whole chain from timer to message table to result.
        if (id == 3 && ++timers == 2) {
            KillTimer(3);
            PostMessage(WM_MSG_DONE, 9);
        }
    }
    void OnSize(UINT, int cx, int cy) override { last_size = QSize(cx, cy); }
    LRESULT OnDone(WPARAM w, LPARAM) {
        EndDialog(int(w));
        return 0;
    }
};

}  // namespace

TEST(DialogBase, MessageTableTimersAndModalResult) {
    TestDialog dialog;
    // DoModal blocks, so these steps are queued first and run inside its event loop.
    QTimer::singleShot(0, &dialog, [&] {
        EXPECT_EQ(dialog.SendMessage(WM_MSG_OTHER), 0);  // no entry: default handling
        dialog.resize(200, 120);
        dialog.SetTimer(3, 10);
    });
    EXPECT_EQ(dialog.DoModal(), 9);
    EXPECT_EQ(dialog.inits, 1);
    EXPECT_EQ(dialog.timers, 2);
    EXPECT_EQ(dialog.last_size, QSize(200, 120));
    // Showing the dialog again after its modal run must not initialise it a second time.
    dialog.show();
    EXPECT_EQ(dialog.inits, 1);
}

TEST(DialogBase, ClosingTheDialogIsCancel) {
    TestDialog dialog;
    QTimer::singleShot(0, &dialog, [&] { dialog.close(); });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}
