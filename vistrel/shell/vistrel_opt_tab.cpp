#include "vistrel/shell/vistrel_opt_tab.h"

#include <QTabBar>

namespace {

// Flat tabs on the panel colour, the current one marked in the indicator
// colour 0xFF0000, a COLORREF (0x00BBGGRR): pure blue.
const char kStyle[] = R"(
QTabWidget { background: rgb(45, 51, 63); }
QTabWidget::pane { border: 0; }
QTabWidget > QStackedWidget { background: rgb(58, 65, 79); }
QTabBar { background: rgb(45, 51, 63); }
QTabBar::tab {
    background: rgb(45, 51, 63); color: rgb(170, 178, 192);
    padding: 7px 14px; border: 0; border-bottom: 2px solid transparent; min-width: 72px;
}
QTabBar::tab:hover { color: rgb(225, 230, 238); }
QTabBar::tab:selected { background: rgb(58, 65, 79); color: white; border-bottom: 2px solid rgb(0, 0, 255); }
QTabBar::close-button { image: url(skin:images/tab_close.png); subcontrol-position: right; }
QTabBar::close-button:hover { image: url(skin:images/tab_close_hot.png); }
QTabBar QToolButton { background: rgb(45, 51, 63); border: 0; width: 18px; }
QTabBar QToolButton:hover { background: rgb(58, 65, 79); }
QTabBar QToolButton::left-arrow { image: url(skin:images/tab_left.png); }
QTabBar QToolButton::right-arrow { image: url(skin:images/tab_right.png); }
QTabBar QToolButton:disabled { background: rgb(45, 51, 63); }
)";

}  // namespace

CVistrelOptTab::CVistrelOptTab(QWidget* parent) : QTabWidget(parent) {
    setDocumentMode(true);
    setTabsClosable(true);
    tabBar()->setDrawBase(false);
    // Camera names can be long: each tab gives up part of its name, ending in
    // an ellipsis, before the bar has to scroll.
    tabBar()->setElideMode(Qt::ElideRight);
    setStyleSheet(QString::fromLatin1(kStyle));
    connect(this, &QTabWidget::tabCloseRequested, this, [this](int index) { removeTab(index); });
}
