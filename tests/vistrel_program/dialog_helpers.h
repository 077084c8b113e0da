// Driving the main dialog's modal windows and reading its camera list.
#pragma once
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/ui/skin_window.h"
#include "tests/support/test_env.h"
#include "tests/ui/qt_app.h"
#include "vistrel/camera/vistrel_opt_dlg.h"
#include "vistrel/shell_core/lang_string.h"
#include "vistrel/shared/web_request.h"
#include "vistrel/shell/vistrel_dlg.h"
#include "vistrel/shell_ui/vistrel_opt_tab.h"

// Runs act on each visible window of type T that a modal call shows, until
// act returns false.
template <class T>
void WhileShown(std::function<bool(T*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* window = dynamic_cast<T*>(w); window && window->isVisible() && !window->IsClosing())
                if (!act(window)) {
                    timer->stop();
                    timer->deleteLater();
                }
    });
    timer->start();
}

// A main window of kind Dlg on a screen whose work area the test gives.
template <class Dlg>
class OnScreen : public Dlg {
public:
    explicit OnScreen(const QRect& work) : work_(work) {}

protected:
    QRect ScreenWorkArea() const override { return work_; }

private:
    QRect work_;
};

// "x,y wxh", as the geometry tables of the tests write it.
inline std::string Geometry(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

// "wxh".
inline std::string Size(const QSize& s) { return std::to_string(s.width()) + "x" + std::to_string(s.height()); }

inline QString LabelText(platform::ui::WindowImplBase* window, const char* name) {
    auto* label = window->FindControl<QLabel>(name);
    return label ? label->text() : QString("<missing>");
}

inline void Click(platform::ui::WindowImplBase* window, const char* name) {
    auto* button = window->FindControl<QAbstractButton>(name);
    ASSERT_NE(button, nullptr) << name;
    button->click();
}

inline QStringList ListTexts(const CVistrelDlg& dlg) {
    QStringList texts;
    for (int i = 0; i < dlg.CameraList()->count(); ++i)
        texts << dlg.CameraList()->item(i)->text();
    return texts;
}

// The camera list's row of camera id.
inline QListWidgetItem* Item(const CVistrelDlg& dlg, int id) {
    for (int i = 0; i < dlg.CameraList()->count(); ++i)
        if (dlg.CameraList()->item(i)->text().startsWith(QString::number(id) + " : "))
            return dlg.CameraList()->item(i);
    return nullptr;
}

// Checks or unchecks a camera as the user does and waits for it to open or
// close.
inline void SetChecked(CVistrelDlg& dlg, int id, bool checked) {
    QListWidgetItem* item = Item(dlg, id);
    ASSERT_NE(item, nullptr) << id;
    const int open = dlg.OpenCount();
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    ASSERT_TRUE(uitest::PumpUntil([&] { return dlg.OpenCount() == open + (checked ? 1 : -1); })) << id;
}

// Clicks camera id's name in the camera list, right of its check box.
inline void ClickCameraName(CVistrelDlg& dlg, int id) {
    QListWidgetItem* item = Item(dlg, id);
    ASSERT_NE(item, nullptr) << id;
    QListWidget* list = dlg.CameraList();
    const QRect row = list->visualItemRect(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(row.right() - row.width() / 3, row.center().y()));
    uitest::Pump();
}

// Clicks the close button of the option tab labelled with camera id.
inline void ClickTabClose(CVistrelDlg& dlg, int id) {
    QTabBar* bar = dlg.OptionTabs()->tabBar();
    for (int i = 0; i < bar->count(); ++i)
        if (bar->tabText(i) == QString::number(id)) {
            QWidget* button = bar->tabButton(i, QTabBar::RightSide);
            ASSERT_NE(button, nullptr) << id;
            QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
            uitest::Pump();
            return;
        }
    FAIL() << "no tab labelled " << id;
}

// What the option tabs show, in order and apart by spaces: each tab's label
// when the page under it is the options page of that camera, else
// "label/camera of the page".
inline std::string TabPages(const CVistrelDlg& dlg) {
    std::string tabs;
    for (int i = 0; i < dlg.OptionTabs()->count(); ++i) {
        int owner = 0;
        for (const auto& entry : dlg.Entries())
            if (entry->page && entry->page == dlg.OptionTabs()->widget(i))
                owner = entry->id;
        const std::string label = dlg.OptionTabs()->tabText(i).toStdString();
        tabs += (tabs.empty() ? "" : " ") + label + (label == std::to_string(owner) ? "" : "/" + std::to_string(owner));
    }
    return tabs;
}

// Opens the one camera the dialog lists and gives its options page; null,
// with the test failed, when there is no such page.
inline CVistrelOptDlg* OpenTheOnlyCamera(CVistrelDlg& dlg) {
    EXPECT_EQ(dlg.Entries().size(), 1u);
    if (dlg.Entries().size() != 1 || dlg.OpenCamera(dlg.Entries()[0]->path) != 0)
        return nullptr;
    auto* page = dynamic_cast<CVistrelOptDlg*>(dlg.Entries()[0]->page);
    EXPECT_NE(page, nullptr);
    return page;
}

// English, the update service on a closed port, this test's home, and a
// hot-plug watch that lists devices only when the test ticks it.
inline void PrepareMainDialogRun() {
    LangType = 2;
    DeviceWatch::UseManualClock(true);
    WebServiceConfig config = GetWebServiceConfig();
    config.base_url = "https://127.0.0.1:1";
    SetWebServiceConfig(config);
    setenv("XDG_RUNTIME_DIR", testenv::home().c_str(), 1);
}
