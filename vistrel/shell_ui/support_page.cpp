/*
 * Opens the support page through the replacement opener if one is set, otherwise through the
 * desktop. The opener is a function's static, so it exists from its first use on.
 */
#include "vistrel/shell_ui/support_page.h"

#include <QDesktopServices>
#include <QUrl>

namespace {

std::function<void(const QString&)>& opener() {
    static std::function<void(const QString&)> current;
    return current;
}

}  // namespace

void SetUrlOpener(std::function<void(const QString&)> replacement) { opener() = std::move(replacement); }

void OpenSupportPage() {
    const QString url = QString::fromLatin1(kSupportPageUrl);
    if (opener())
        opener()(url);
    else
        QDesktopServices::openUrl(QUrl(url));
}
