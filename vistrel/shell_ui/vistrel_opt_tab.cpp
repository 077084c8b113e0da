#include "vistrel/shell_ui/vistrel_opt_tab.h"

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
    padding: 7px 6px; border: 0; border-bottom: 2px solid transparent;
}
QTabBar::tab:hover { color: rgb(225, 230, 238); }
QTabBar::tab:selected { background: rgb(58, 65, 79); color: white; border-bottom: 2px solid rgb(0, 0, 255); }
QTabBar::close-button { image: url(skin:images/tab_close.png); subcontrol-position: right; }
QTabBar::close-button:hover { image: url(skin:images/tab_close_hot.png); }
)";

}  // namespace

CVistrelOptTab::CVistrelOptTab(QWidget* parent) : QTabWidget(parent) {
    setDocumentMode(true);
    setTabsClosable(true);
    tabBar()->setDrawBase(false);
    // The tabs share the bar, so that every open camera's tab stays in view:
    // a scrolled bar would hide the first ones.
    tabBar()->setExpanding(true);
    tabBar()->setUsesScrollButtons(false);
    tabBar()->setElideMode(Qt::ElideRight);
    setStyleSheet(QString::fromLatin1(kStyle));
    connect(this, &QTabWidget::tabCloseRequested, this, [this](int index) { removeTab(index); });
}
