// The folder choice for photos and videos: the folder picker, then checks
// that the folder is usable and not the root of a file system.
#pragma once
#include <QString>
#include <functional>
#include <string>

#include "platform/win/types.h"

class QWidget;

// Every system this runs on has the folder picker of today's desktops.
inline bool IsNewerThanXP() { return true; }

// The picker: the chosen folder, or empty when the user cancelled.
using FolderPicker = std::function<QString(QWidget* owner, const QString& initial_folder)>;
// Replaces the picker (tests); an empty function restores the desktop's.
void SetFolderPicker(FolderPicker picker);

// "/" or a folder on which a file system is mounted.
bool IsFileSystemRoot(const std::u16string& folder);

// 1 with *path the chosen folder ending in "/"; 0 when the user gave up.
// The picker's window is titled `title`.
int ChooseStoragePath(std::u16string* path, const std::u16string& initial_folder, HWND owner, const QString& title);
