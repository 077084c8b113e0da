// The program's own skin classes, for the windows' CreateControl:
// "ContainerButton", "ContainerOption" and "WndMediaDisplay"; null for others.
#pragma once
#include <QString>

class QWidget;

QWidget* CreateSkinControl(const QString& class_name, QWidget* parent);
