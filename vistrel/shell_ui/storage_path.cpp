/*
 * Asks for a folder until one passes two checks or the user gives up: a trial file name in it must
 * be writable, and it must not be the root of a file system. The picking goes through a
 * replaceable function kept in one static, so a picker set once serves each later choice.
 */
#include "vistrel/shell_ui/storage_path.h"

#include <sys/stat.h>

#include <QFileDialog>

#include "common/utf_text.h"
#include "platform/ui/language.h"
#include "platform/ui/qt_window.h"
#include "vistrel/shared/app_folders.h"
#include "vistrel/shared/dui_message_wnd.h"

namespace {

FolderPicker& picker() {
    static FolderPicker current;
    return current;
}

QString pick(QWidget* owner, const QString& initial, const QString& title) {
    if (picker())
        return picker()(owner, initial);
    return QFileDialog::getExistingDirectory(owner, title, initial);
}

int tell(HWND owner, const char* key) {
    const std::u16string text = platform::ui::GetText(key).toStdU16String();
    return ShowMessageWnd(owner, nullptr, text.c_str(), nullptr, false);
}

}  // namespace

void SetFolderPicker(FolderPicker replacement) { picker() = std::move(replacement); }

bool IsFileSystemRoot(const std::u16string& folder) {
    const std::string path = to_utf8(folder);
    struct stat own {}, parent {};
    // A folder that stat cannot read, or whose parent it cannot read, counts as no root.
    if (stat(path.c_str(), &own) != 0 || stat((path + "/..").c_str(), &parent) != 0)
        return false;
    // The root is its own parent; a mount point lies on another device than its parent.
    return own.st_dev != parent.st_dev || own.st_ino == parent.st_ino;
}

int ChooseStoragePath(std::u16string* path, const std::u16string& initial_folder, HWND owner, const QString& title) {
    platform::ui::QtWindow* window = platform::ui::QtWindow::from(owner);
    for (;;) {
        QString picked = pick(window ? window->widget() : nullptr, QString::fromStdU16String(initial_folder), title);
        if (picked.isEmpty())
            return 0;
        // Trailing slashes go so that the "/" added to the result is the only one: "/media/a//"
        // becomes "/media/a" here and "/media/a/" in *path. The size test keeps a bare "/" from
        // becoming empty.
        while (picked.size() > 1 && picked.endsWith(u'/'))
            picked.chop(1);
        const std::u16string chosen = picked.toStdU16String();
        if (!IsPathWritable(chosen + (chosen == u"/" ? u"" : u"/") + u"tempFileforTest.tmp")) {
            tell(owner, "lbl_unavailable_path");
            continue;
        }
        if (IsFileSystemRoot(chosen)) {
            // OK leads back to the picker; any other answer gives up and leaves *path untouched.
            if (tell(owner, "lbl_forbid_rootpath") == IDOK)
                continue;
            return 0;
        }
        *path = chosen + u"/";
        return 1;
    }
}
