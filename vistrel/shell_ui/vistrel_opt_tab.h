// The tab control that holds one options page per open camera; a tab's close
// button removes that tab (the page stays its owner's).
#pragma once
#include <QTabWidget>

class CVistrelOptTab : public QTabWidget {
public:
    explicit CVistrelOptTab(QWidget* parent = nullptr);
};
