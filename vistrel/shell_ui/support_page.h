// The maker's support page, opened in the desktop's browser.
#pragma once
#include <QString>
#include <functional>

inline constexpr char kSupportPageUrl[] = "https://www.vistrel.net/support";

void OpenSupportPage();
// Replaces how pages open (tests); an empty function restores the desktop's.
void SetUrlOpener(std::function<void(const QString&)> opener);
